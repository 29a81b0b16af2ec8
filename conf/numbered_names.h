// The one builder of the store's numbered names: numbered keys
// ("...->user_name3"), list entries filled in after a "*" ("system->group*2
// ->user*0->username") and numbered files ("/ports/port7.cnf"). The numbers
// are written as itoa writes them.
#pragma once

#include <string>
#include <string_view>

namespace quorlan::conf {

// `key` followed by the decimal `number`.
std::string numbered(std::string_view key, int number);

// `key` with the decimal `number` (0..99) filled in after its `marker`-th
// "*" (see append_list_no); "" when it cannot be.
std::string filled(std::string_view key, int number, int marker);

// The path of a numbered file: root + prefix + number + ".cnf".
std::string numbered_file(std::string_view root, std::string_view prefix, int number);

}  // namespace quorlan::conf
