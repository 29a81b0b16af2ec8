// quorlan log: show and prune the stored event log of the running unit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tools/command.h"

namespace quorlan::tool {
namespace {

constexpr const char* kHelp =
    "usage: quorlan log show\n"
    "       quorlan log rm INDEX...\n"
    "       quorlan log clear\n"
    "\n"
    "show   prints every stored event, oldest slot first, as\n"
    "       INDEX TAB TIME TAB CAUSE TAB VALUE TAB TEXT\n"
    "rm     removes the events at the given indexes (as 'show' numbers them)\n"
    "clear  empties the event log\n"
    "The shared database must exist (exit 2 otherwise).\n";

bool parse_index(const char* text, int& out) {
  return parse_number(text, QUORLAN_LOG_SLOTS - 1, out);
}

void show() {
  for (int i = 0;; ++i) {
    const LogFileEntry* e = GetLogFileEntry(i);
    if (!e) break;
    char when[QUORLAN_TIME_TEXT_SIZE], why[QUORLAN_CAUSE_TEXT_SIZE], what[QUORLAN_VALUE_TEXT_SIZE];
    format_time_for_display(when, e->time);
    GetLogFileCause(why, e->cause);
    GetLogFileValue(what, e->cause, e->value);
    // The stored text is another program's: never read past its field.
    std::printf("%d\t%s\t%s\t%s\t%.*s\n", i, when, why, what,
                static_cast<int>(strnlen(e->text, sizeof e->text)), e->text);
  }
}

int run(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  std::string verb = argv[1];
  std::vector<int> indexes;
  if (verb == "rm") {
    if (argc < 3) return fail(kUsage, "rm needs at least one index");
    for (int i = 2; i < argc; ++i) {
      int v = 0;
      if (!parse_index(argv[i], v)) return fail(kUsage, std::string("bad index '") + argv[i] + "'");
      indexes.push_back(v);
    }
    // In increasing order, without repeats, the indexes name exactly the
    // entries 'show' printed under them.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  } else if ((verb != "show" && verb != "clear") || argc != 2) {
    return fail(kUsage, "unknown or malformed 'log' command; see 'quorlan log --help'");
  }
  if (shm_init(-1) < 0) return fail(kUsage, "cannot attach the shared database");
  if (verb == "show") {
    show();
  } else if (verb == "clear") {
    RemoveAllLogFileEntries();
  } else {
    RemoveBulkLogFileEntries(indexes.data(), static_cast<int>(indexes.size()));
  }
  return kOk;
}

Register reg({"log", "show and prune the stored event log", run});

}  // namespace
}  // namespace quorlan::tool
