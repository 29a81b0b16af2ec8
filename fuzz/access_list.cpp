// The access-list decision on arbitrary texts: the first byte picks a port
// or a sensor list, then the user name, the place's file and the system
// file follow, each ended by a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conf/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool sensor = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto next = [&] {
    const size_t end = rest.find('\0');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
  };
  const std::string_view user = next(), place = next(), system = rest;
  const int result = quorlan::conf::check_user_in_texts(user, sensor, place, system);
  if (result != 0 && result != -1) __builtin_trap();
  if (user == "root" && result != 0) __builtin_trap();
  // Anyone else is let in only by an entry that holds the name itself.
  if (result == 0 && user != "root" && place.find(user) == std::string_view::npos &&
      system.find(user) == std::string_view::npos)
    __builtin_trap();
  if (result == 0 && user != "root" && (user.empty() || user.size() > 99)) __builtin_trap();
  return 0;
}
