// Whole-file replacement that never leaves a short, empty or mixed file,
// and the one lock every writer of the library takes around its
// read-modify-write cycle.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace quorlan::base {

std::string dir_of(std::string_view path);   // "." for a bare name
std::string name_of(std::string_view path);  // the last component

// The name of the lock file every writer of a directory locks (see
// LockedDir). Tree copies and listings pass over it.
inline constexpr char kLockFileName[] = ".lock";

// An exclusive flock held for one read-modify-write cycle of files in a
// directory; closing the descriptors releases it. It is not the directory
// that is locked (anyone who may open the directory could hold that lock and
// stall every writer) but the directory's lock file kLockFileName, made by
// its first writer with mode 0600. A group or others who may write a
// directory that is not sticky (and so could replace its files anyway) get
// read access to it, which is all flock needs; nobody else can open it. The
// lock works for files that do not exist yet; a lock on the file itself
// would die with the inode that rename replaces. Everything the cycle does
// goes through the directory's descriptor (openat, renameat), so the files
// are those of the directory that is locked, at any path length.
//
// Whether a replacement in the directory must survive a power cut (and so
// fsyncs the directory after the rename) follows from the directory's file
// system, asked once per lock: every one but those that keep nothing across
// a power cut anyway (tmpfs, ramfs: the working tree below /tmp, which the
// appliance fills anew at every start). A disk mounted below /tmp is synced
// like /etc.
class LockedDir {
 public:
  enum class Wait { yes, no };
  // false with errno set: the directory or its lock file cannot be opened,
  // or (Wait::no) another writer holds the lock (EWOULDBLOCK).
  bool lock(const char* dir, Wait wait = Wait::yes) noexcept;
  // The same for a directory the caller has open already.
  bool lock(unique_fd dir, Wait wait = Wait::yes) noexcept;
  int fd() const noexcept { return fd_.get(); }
  bool durable() const noexcept { return durable_; }
  // After a failed lock(): the directory could be opened, and its lock
  // file could have been made, but the lock was not taken (the lock file
  // cannot be opened, or another writer holds it). False when the directory
  // cannot be opened or nothing can be created in it.
  bool refused() const noexcept { return refused_; }

 private:
  unique_fd fd_;
  unique_fd lock_;
  bool durable_ = true;
  bool refused_ = false;
};

// The status of regular file `name` of the locked directory, for
// replace_at; null when there is none (a link counts as none: it is
// replaced by a file of its own).
const struct stat* old_file_at(const LockedDir& dir, const char* name, struct stat& st) noexcept;

// The write bits that a file the library creates never gets, whatever the
// umask: only its owner may change it.
inline constexpr mode_t kNeverCreatedWritable = S_IWGRP | S_IWOTH;

struct ReplaceOptions {
  // Mode of a file that does not exist yet, less kNeverCreatedWritable; the
  // process umask applies too.
  mode_t new_mode = 0666;
};

// Replaces file `name` of the locked directory with the concatenation of
// `pieces`: written to the temporary file "<name>+" beside it (created
// O_EXCL, never through a link; there is one per file, and since a writer
// holds the lock while it exists, one that the next writer finds was left
// by a writer that died, and is removed), given the owner, group and mode
// of the old file `old` (null: the file is new), fsynced and renamed over
// `name`; then the directory is fsynced when it is durable, so that the
// rename survives a power cut. On failure returns false with errno set,
// removes the temporary file and leaves `name` as it was; except when only
// that last directory fsync failed: `name` then holds the new content,
// which may not survive a power cut.
bool replace_at(const LockedDir& dir, const char* name, std::span<const std::string_view> pieces,
                const struct stat* old, const ReplaceOptions& options = {}) noexcept;
inline bool replace_at(const LockedDir& dir, const char* name, std::string_view content,
                       const struct stat* old, const ReplaceOptions& options = {}) noexcept {
  return replace_at(dir, name, std::span<const std::string_view>(&content, 1), old, options);
}

}  // namespace quorlan::base
