// read_conf, write_conf, remove_conf and get_file_element.
//
// Readers load the whole file and scan it; they take no lock, and since
// writers replace files by rename they see the old or the new file, never
// a mix. Writers hold the directory lock across the whole read-modify-write
// cycle, so two processes changing different keys both keep their change.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/atomic_file.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "conf/cnf_file.h"
#include "conf/cnf_text.h"
#include "conf/schema.h"
#include "quorlan/conf.h"

#include <fcntl.h>

namespace quorlan::conf {

namespace {

enum class Load { ok, missing, unreadable };

// A file's bytes. Typical .cnf files are a few KiB: those stay on the stack.
class FileText {
 public:
  // The lookup path of a .cnf file, a regular file: one open and one read.
  // A read from a regular file that returns less than asked has reached
  // the end; only a file that fills the stack buffer needs its size.
  Load lookup(const char* path) noexcept {
    {
      base::unique_fd fd(base::open_cloexec(path, O_RDONLY));
      if (!fd) return errno == ENOENT || errno == ENOTDIR ? Load::missing : Load::unreadable;
      ssize_t n;
      do {
        n = ::read(fd.get(), stack_, sizeof stack_);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Load::unreadable;
      if (static_cast<size_t>(n) < sizeof stack_) {
        text_ = std::string_view(stack_, static_cast<size_t>(n));
        return Load::ok;
      }
    }
    return load(path);
  }

  // Any file, with its status: one open, one fstat and reads to its end.
  Load load(const char* path) noexcept {
    base::unique_fd fd(base::open_cloexec(path, O_RDONLY));
    if (!fd) return errno == ENOENT || errno == ENOTDIR ? Load::missing : Load::unreadable;
    if (::fstat(fd.get(), &st_) != 0 || S_ISDIR(st_.st_mode)) return Load::unreadable;
    // A regular file is read to its size (one byte more shows a file that
    // grew meanwhile); files of the kernel report no size and are read to
    // their end.
    const bool sized = S_ISREG(st_.st_mode) && st_.st_size > 0;
    size_t want = sized ? static_cast<size_t>(st_.st_size) + 1 : sizeof stack_;
    char* buf = stack_;
    size_t cap = sizeof stack_;
    if (want > cap) {
      heap_.reset(new (std::nothrow) char[want]);
      if (!heap_) return Load::unreadable;
      buf = heap_.get();
      cap = want;
    }
    size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd.get(), buf + got, cap - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Load::unreadable;
      }
      got += static_cast<size_t>(n);
      if (n == 0 || (sized && got >= want - 1 && got < cap)) break;
      if (got == cap) {
        if (sized) break;  // grew meanwhile: taken as it was
        size_t bigger = cap * 2;
        std::unique_ptr<char[]> next(new (std::nothrow) char[bigger]);
        if (!next) return Load::unreadable;
        std::memcpy(next.get(), buf, got);
        heap_ = std::move(next);
        buf = heap_.get();
        cap = bigger;
      }
    }
    if (sized && got == want) --got;
    text_ = std::string_view(buf, got);
    return Load::ok;
  }
  std::string_view text() const noexcept { return text_; }
  const struct stat& status() const noexcept { return st_; }

 private:
  char stack_[16384];
  std::unique_ptr<char[]> heap_;
  std::string_view text_;
  struct stat st_ {};
};

void say_error_opening(const char* path) noexcept {
  std::printf("\r\nError opening %s", path);
  std::fflush(stdout);
}

bool copy_out(char* dst, size_t size, std::string_view src) noexcept {
  if (src.size() >= size) {
    if (size) dst[0] = '\0';
    return false;
  }
  base::copy_text(dst, size, src);
  return true;
}

// One locked read-modify-write of `file`: `value` null removes the key.
int change(const char* file, const char* key, const char* value, bool create) noexcept {
  try {
    const std::string path(file);
    const std::string dir = base::dir_of(path);
    base::DirLock lock;
    if (!lock.lock(dir)) {
      if (!create) {
        struct stat st {};
        if (::stat(file, &st) != 0) return 0;  // nothing to remove
      }
      base::say_error_writing_temporary();
      return -1;
    }
    const std::string name = base::name_of(path);
    // Not make_unique: that would zero the 16 KiB buffer on every write.
    std::unique_ptr<FileText> text(new (std::nothrow) FileText);
    if (!text) return -1;
    const Load loaded = text->load(file);
    switch (loaded) {
      case Load::missing:
        if (!create) return 0;
        break;
      case Load::unreadable:
        say_error_opening(file);
        return -1;
      case Load::ok:
        break;
    }
    std::string_view v = base::view(value);
    std::string out = rewrite(text->text(), base::view(key), value ? &v : nullptr);
    const struct stat* old = loaded == Load::ok ? &text->status() : nullptr;
    if (!base::replace_file_in(dir, name, out, old)) {
      base::say_error_writing_temporary();
      return -1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

std::string numbered_file(std::string_view root, std::string_view prefix, int number) {
  char digits[16];
  ::itoa(number, digits);
  std::string path;
  path.reserve(root.size() + prefix.size() + 12);
  path.append(root).append(prefix).append(digits).append(QUORLAN_CNF_EXTENSION);
  return path;
}

int read_conf_sized(const char* file, const char* key, char* value, size_t size) noexcept {
  if (size) value[0] = '\0';
  FileText text;
  if (text.lookup(file) != Load::ok) return -1;
  auto found = find_value(text.text(), base::view(key));
  if (!found) return -1;
  return copy_out(value, size, *found) ? 0 : -1;
}

int get_file_element_sized(const char* file, char* field, size_t size, char sep, int column,
                           int row) noexcept {
  if (size) field[0] = '\0';
  FileText text;
  if (text.load(file) != Load::ok) return -1;
  auto found = find_field(text.text(), sep, column, row);
  if (!found) return -1;
  return copy_out(field, size, *found) ? 0 : -1;
}

std::optional<std::string> read_value(const std::string& file, std::string_view key) {
  FileText text;
  if (text.lookup(file.c_str()) != Load::ok) return std::nullopt;
  auto found = find_value(text.text(), key);
  if (!found) return std::nullopt;
  return std::string(*found);
}

}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int read_conf(const char* file, const char* key, char* value) noexcept {
  // The caller's buffer is sized for the key's schema length.
  return conf::read_conf_sized(file, key, value, conf::schema::value_limit(base::view(key)));
}

int write_conf(const char* file, const char* key, const char* value) noexcept {
  return conf::change(file, key, value ? value : "", true);
}

int remove_conf(const char* file, const char* key, char*) noexcept {
  return conf::change(file, key, nullptr, false);
}

int get_file_element(const char* file, char* field, char sep, int column, int row) noexcept {
  return conf::get_file_element_sized(file, field, QUORLAN_FIELD_MAX, sep, column, row);
}

}  // extern "C"
