/* The program whose start the start-up benchmark times: it does nothing
 * but exit. Built unlinked (QUORLAN_PROBE_UNLINKED) and linked to each
 * variant of the library, which a reference to one of its functions keeps
 * in the program's needed list. With --dirty it prints its private dirty
 * memory in kB first. */
#include <stdio.h>
#include <string.h>

#ifndef QUORLAN_PROBE_UNLINKED
#include <quorlan/conf.h>
int (*volatile quorlan_probe_keep)(const char*, const char*, char*) = read_conf;
#endif

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--dirty") == 0) {
    FILE* f = fopen("/proc/self/smaps_rollup", "re");
    char line[256];
    long kb = -1;
    while (f && fgets(line, sizeof line, f))
      if (sscanf(line, "Private_Dirty: %ld kB", &kb) == 1) break;
    if (f) fclose(f);
    printf("%ld\n", kb);
  }
  return 0;
}
