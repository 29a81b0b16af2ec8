// The whole interface as a C++ program built with 64-bit time sees it: the
// redirected declarations must compile (and keep their noexcept).
#include <quorlan/quorlan.h>

static_assert(noexcept(format_time_for_display(nullptr, 0)));
