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

  /* Shared database: nothing is attached in this process. */
  CHECK(db_get_rt() == NULL);
  CHECK(mylog == NULL && eventlog_config == NULL && datalog_config == NULL);

  /* Accounts: an MD5-crypt hash with the given salt. */
  CHECK(strncmp(pw_encrypt("secret1", "$1$abcdefgh$"), "$1$abcdefgh$", 12) == 0);

  /* Sensors and logs: texts of the event log. */
  {
    char cause[64];
    GetLogFileCause(cause, QUORLAN_CAUSE_LOGIN);
    CHECK(strcmp(cause, "Login") == 0);
  }

  /* Notification: the password cipher round-trips. */
  {
    char text[] = "a secret";
    CHECK(enc_dec(text, 0, "abcdefghijklmnopqr") == 0 && strcmp(text, "a secret") != 0);
    CHECK(enc_dec(text, 1, "abcdefghijklmnopqr") == 0 && strcmp(text, "a secret") == 0);
  }

  /* System: address checks. */
  CHECK(check_valid_ip("192.0.2.1") != check_valid_ip("not an address"));

  /* Serial lines: a ring buffer round trip. */
  {
    RingBuffer ring;
    char out[8];
    InitBuffer(&ring);
    PutBlockInBuffer(&ring, "abc", 3);
    CHECK(CharsInBuffer(&ring) == 3);
    GetBlockFromBuffer(out, &ring, 3);
    CHECK(memcmp(out, "abc", 3) == 0 && IsBufferEmpty(&ring));
  }

  /* Shared records keep their sizes in C too. */
  CHECK(sizeof(PortConfig) == 464 && sizeof(PortConnection) == 13236);
  CHECK(sizeof(LogArea) == QUORLAN_RT_SHM_SIZE);

  if (failures) return 1;
  puts("C interface: ok");
  return 0;
}
