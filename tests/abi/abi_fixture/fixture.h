/* A small library whose interface each case of abi_check_test.sh changes
 * in one way (CHANGE names the case). */
#ifndef ABI_FIXTURE_H
#define ABI_FIXTURE_H

typedef struct Record {
  int first;
#if CHANGE == 4
  int inserted; /* moves `second` */
#endif
  int second;
} Record;

#if CHANGE == 2
int scale(long value);
#else
int scale(int value);
#endif
int sum(const Record* record);
#if CHANGE != 3
int twice(int value);
#endif
#if CHANGE == 1
int added(int value);
#endif
extern int fixture_calls;

#endif
