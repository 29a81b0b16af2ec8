/*
 * Builds one variant of a small library: CHANGE 1 adds a function, 2 alters a parameter type, 3
 * drops a function.
 */
#include "fixture.h"

int fixture_calls;
#if CHANGE == 2
int scale(long value) { return (int)(value * 3); }
#else
int scale(int value) { return value * 3; }
#endif
int sum(const Record* record) { return record->first + record->second; }
#if CHANGE != 3
int twice(int value) { return value * 2; }
#endif
#if CHANGE == 1
int added(int value) { return value + 1; }
#endif
