#include "tools/conf_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace quorlan::tool {
namespace {

// Standard output on /dev/null while the object lives; what the library
// printed in the meantime goes there too.
class OutputAside {
 public:
  OutputAside() {
    std::fflush(stdout);
    saved_.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    base::unique_fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (saved_ && null) ::dup2(null.get(), STDOUT_FILENO);
  }
  ~OutputAside() {
    const int error = errno;
    std::fflush(stdout);
    if (saved_) ::dup2(saved_.get(), STDOUT_FILENO);
    errno = error;
  }
  OutputAside(const OutputAside&) = delete;
  OutputAside& operator=(const OutputAside&) = delete;

 private:
  base::unique_fd saved_;
};

std::string dir_of(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return file.substr(0, slash ? slash : 1);
}

// The cause when the library left none: what keeps us from the directory
// or the file.
std::string cause_of(const std::string& file) {
  if (::faccessat(AT_FDCWD, dir_of(file).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::strerror(errno);
  if (::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return std::strerror(errno);
  return "the library gave no reason";
}

}  // namespace

std::optional<std::string> change_file(const std::string& file,
                                       const std::function<int()>& change) {
  int result = 0;
  int error = 0;
  {
    OutputAside aside;
    errno = 0;
    result = change();
    error = errno;
  }
  if (result == 0) return std::nullopt;
  return "cannot write " + file + ": " + (error ? std::strerror(error) : cause_of(file));
}

}  // namespace quorlan::tool
