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
#include "tools/presence.h"

namespace quorlan::tool {
namespace {

// Reads the whole command line first, then attaches the shared database, then acts on it. A
// malformed command therefore ends with status 2 even when no database exists. show walks the
// slots from 0 until there is no entry, and those slot numbers are the indexes rm takes.
constexpr const char* kUsageLines =
    "quorlan log show\n"
    "quorlan log rm INDEX...\n"
    "quorlan log clear";

constexpr const char* kDetails =
    "show   prints every stored event, oldest slot first, as\n"
    "       INDEX TAB TIME TAB CAUSE TAB VALUE TAB TEXT\n"
    "rm     removes the events at the given indexes (as 'show' numbers them);\n"
    "       when one is not there, none is removed\n"
    "clear  empties the event log\n"
    "\n"
    "Exit status: 0 done; 1 the shared database or an event named is not there;\n"
    "2 usage error, or a database that cannot be opened (the message names the\n"
    "cause).\n";

int usage_error();

void show() {
  // There is no count to ask for: the first null entry marks the end, and an empty log prints
  // nothing.
  for (int i = 0;; ++i) {
    const LogFileEntry* e = GetLogFileEntry(i);
    if (!e) break;
    // The three helpers write into these buffers without being told a size, so each array must
    // keep the constant that belongs to its helper.
    char when[QUORLAN_TIME_TEXT_SIZE], why[QUORLAN_CAUSE_TEXT_SIZE], what[QUORLAN_VALUE_TEXT_SIZE];
    format_time_for_display(when, e->time);
    // The cause is needed twice, for its own text and to decide how the bare value is to be
    // worded.
    GetLogFileCause(why, e->cause);
    GetLogFileValue(what, e->cause, e->value);
    // The stored text is another program's: never read past its field.
    std::printf("%d\t%s\t%s\t%s\t%.*s\n", i, when, why, what,
                static_cast<int>(strnlen(e->text, sizeof e->text)), e->text);
  }
}

int run(int argc, char** argv) {
  if (argc < 2) return usage_error();
  std::string verb = argv[1];
  std::vector<int> indexes;
  if (verb == "rm") {
    if (argc < 3) return fail(kUsage, "rm needs at least one index");
    for (int i = 2; i < argc; ++i) {
      long v = 0;
      if (!parse_number(argv[i], 1000000, v))
        return fail(kUsage, std::string("bad index '") + argv[i] + "'");
      indexes.push_back(static_cast<int>(v));
    }
    // In increasing order, without repeats, the indexes name exactly the
    // entries 'show' printed under them.
    std::sort(indexes.begin(), indexes.end());
    // std::unique drops only neighbouring repeats, so it relies on the sort above: "rm 5 2 5"
    // becomes 2 5 5 and then 2 5.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  } else if ((verb != "show" && verb != "clear") || argc != 2) {
    return usage_error();
  }
  if (auto problem = presence::attach_database()) return presence::refuse(*problem);
  if (verb == "show") {
    show();
  } else if (verb == "clear") {
    RemoveAllLogFileEntries();
  } else {
    // A full pass over the indexes before the removal, so that a wrong index in last place is
    // found while the earlier entries are still there.
    for (int i : indexes)
      if (!GetLogFileEntry(i))
        return fail(kNotFound, "no event at index " + std::to_string(i) +
                                   " ('quorlan log show' lists them); none removed");
    // The list cannot be empty here: rm demands at least one index, and removing repeats leaves at
    // least one.
    RemoveBulkLogFileEntries(indexes.data(), static_cast<int>(indexes.size()));
  }
  return kOk;
}

const Command kLog{"log", "show and prune the stored event log", kUsageLines, kDetails, run};
const Register reg(kLog);

int usage_error() { return print_help(kLog, stderr, kUsage); }

}  // namespace
}  // namespace quorlan::tool
