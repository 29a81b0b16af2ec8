/* A C program of the appliance that logs with times it was given, built
 * twice: with the C library's default time_t and with _TIME_BITS=64.
 *
 *   time_caller TIME...
 *
 * Attaches the shared database, then for each TIME prints the
 * format_time_for_display text on a line of its own, publishes one event
 * (AddLogFileEntry, text "event TIME") and one reading (AddSensorSyslog,
 * text "reading TIME") and stores the reading (AddDataLogFileEntry). The
 * first line is the size of this program's time_t. Exit 2 on a usage
 * error, a time its time_t cannot hold, or no database. */
#include <errno.h>
#include <inttypes.h>
#include <quorlan/sensor.h>
#include <quorlan/shm.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (shm_init(-1) == -1) {
    fprintf(stderr, "no shared database\n");
    return 2;
  }
  printf("%zu\n", sizeof(time_t));
  for (int i = 1; i < argc; ++i) {
    errno = 0;
    char* end = NULL;
    long long wide = strtoll(argv[i], &end, 10);
    time_t t = (time_t)wide;
    if (errno || *end || (long long)t != wide) {
      fprintf(stderr, "%s: not a time of this program\n", argv[i]);
      return 2;
    }
    char when[QUORLAN_TIME_TEXT_SIZE];
    char text[64];
    format_time_for_display(when, t);
    printf("%s\n", when);
    snprintf(text, sizeof text, "event %s", argv[i]);
    AddLogFileEntry(t, QUORLAN_CAUSE_LOGIN, 0.0f, text);
    snprintf(text, sizeof text, "reading %s", argv[i]);
    AddSensorSyslog(1, 0, t, 1, 21.5f, 0, text);
    AddDataLogFileEntry(1, t, 1, 21.5f, 0, text);
  }
  return 0;
}
