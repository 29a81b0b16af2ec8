// Overflows a signed int from a value the compiler cannot see. In the
// sanitized build UBSan must report it and stop the process there: a report
// that lets the program go on (a recoverable check) hides the fault from a
// test whose outcome does not depend on the wrapped value.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int big = INT_MAX - 1 + argc;  // INT_MAX with no arguments
  int sum = big + argc;
  std::printf("continued after the overflow: %d\n", sum);
  return 0;
}
