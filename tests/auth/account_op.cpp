// One account operation in a process of its own, for the fault injector:
//   account_op add NAME | del NAME | passwd NAME PASSWORD
// Exits 0 when the operation reports success, 2 when it reports failure.
#include <cstdio>
#include <cstring>

#include "quorlan/auth.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "add") == 0)
    return add_user(argv[2], "", "1", "0") == 0 ? 0 : 2;
  if (argc == 3 && std::strcmp(argv[1], "del") == 0) return del_user(argv[2]) == 0 ? 0 : 2;
  if (argc == 4 && std::strcmp(argv[1], "passwd") == 0)
    return update_pwd(argv[2], argv[3]) == 0 ? 0 : 2;
  std::fputs("usage: account_op add NAME | del NAME | passwd NAME PASSWORD\n", stderr);
  return 64;
}
