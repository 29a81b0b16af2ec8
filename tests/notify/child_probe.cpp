// A stand-in for an outside program the library starts (bind-mounted over
// the real one in the test's sandbox): it writes what it inherited into
// /tmp/child-probe/NAME (NAME: the last part of its argv[0]) and ends with
// 0. Lines: "fds N N N" (its open descriptors), the SigBlk and SigIgn lines
// of /proc/self/status, and "PATH=..." from its environment.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int, char** argv) {
  const char* name = strrchr(argv[0], '/') ? strrchr(argv[0], '/') + 1 : argv[0];
  char report[256];
  snprintf(report, sizeof report, "/tmp/child-probe/%s", name);
  // Read a piped or file input to its end, as the real program would (a
  // terminal is left alone).
  struct stat in;
  if (fstat(0, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISREG(in.st_mode)))
    for (char buf[4096]; read(0, buf, sizeof buf) > 0;) {
    }
  char fds[512] = "fds";
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 1;
  for (struct dirent* e; (e = readdir(d));) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
    strncat(fds, " ", sizeof fds - strlen(fds) - 1);
    strncat(fds, e->d_name, sizeof fds - strlen(fds) - 1);
  }
  closedir(d);
  mkdir("/tmp/child-probe", 0755);
  // Written beside the report and renamed over it, so that a report that
  // exists is whole (the test reads it as soon as it appears).
  char part[272];
  snprintf(part, sizeof part, "%s.part", report);
  FILE* out = fopen(part, "we");
  if (!out) return 1;
  fprintf(out, "%s\n", fds);
  FILE* status = fopen("/proc/self/status", "re");
  for (char line[256]; status && fgets(line, sizeof line, status);)
    if (!strncmp(line, "SigBlk:", 7) || !strncmp(line, "SigIgn:", 7)) fputs(line, out);
  if (status) fclose(status);
  const char* path = getenv("PATH");
  fprintf(out, "PATH=%s\n", path ? path : "");
  return fclose(out) == 0 && rename(part, report) == 0 ? 0 : 1;
}
