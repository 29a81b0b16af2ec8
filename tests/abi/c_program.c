/* The whole interface from C11: every public header, calls into each family. */
#include <quorlan/quorlan.h>
#include <stdio.h>
#include <string.h>

static int failures;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(int argc, char** argv) {
  char value[QUORLAN_CONF_VALUE_MAX];
  char key[128] = "system->group*->user*->username";
  char digits[10];
  if (argc != 2) return 2;

  /* Configuration store */
  CHECK(write_conf(argv[1], "a", "1") == 0);
  CHECK(read_conf(argv[1], "a", value) == 0 && strcmp(value, "1") == 0);
  CHECK(remove_conf(argv[1], "a", NULL) == 0);
  CHECK(read_conf(argv[1], "a", value) == -1);
  CHECK(itoa(65535, digits) == 0 && strcmp(digits, "65535") == 0);
  CHECK(append_list_no(key, 3, 0) == 0);

  /* Shared records keep their sizes in C too. */
  CHECK(sizeof(PortConfig) == 464 && sizeof(PortConnection) == 13236);
  CHECK(sizeof(LogArea) == QUORLAN_RT_SHM_SIZE);

  if (failures) return 1;
  puts("C interface: ok");
  return 0;
}
