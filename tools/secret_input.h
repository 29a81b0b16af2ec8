// Values given as "-" on the command line: read from standard input, so a
// password or a secret never stands in the process list or in a shell's
// history.
#pragma once

#include <optional>
#include <string>

namespace quorlan::tool::secret_input {

// One line of standard input without its line end. On a terminal it asks
// for `label` on standard error and does not echo what is typed. nullopt,
// with the reason in `error`, when no line could be read.
std::optional<std::string> read_value(const std::string& label, std::string& error);

}  // namespace quorlan::tool::secret_input
