/* An appliance program built against an installed library. */
#include <quorlan/quorlan.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char value[QUORLAN_CONF_VALUE_MAX];
  if (argc != 2) return 2;
  if (write_conf(argv[1], "system->unit->name", "unit-7") != 0) return 1;
  if (read_conf(argv[1], "system->unit->name", value) != 0) return 1;
  if (strcmp(value, "unit-7") != 0) return 1;
  puts(value);
  return 0;
}
