// Stand-in for the syslog front end until it is merged into this branch.
#pragma once

extern "C" void nsyslog(int priority, const char* format, ...) noexcept;
