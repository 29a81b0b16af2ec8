// The power-cut checker: replays a log-writes log onto a fresh image and, at
// every flush and FUA point after the driver's first step, recovers a copy
// of the image (e2fsck -fy, then e2fsck -fn must find nothing) and reads the
// driver's files from it (debugfs). Each file must be the state of the last
// step marked before the point or of the next step; files of one operation
// must agree, except for the disagreement the marks allow (see driver.cpp).
//
//   powercut_check LOG BYTE_OFFSET IMAGE_BYTES WORKDIR [JOBS]
//
// Prints the bad points and "powercut_check: P points, I images, S split,
// B bad" (S: points where the files were found at different steps);
// exits 0 when nothing was bad, 1 when something was, 2 when the log or the
// tools failed the harness itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/io.h"
#include "base/unique_fd.h"
#include "tests/powercut/digest.h"
#include "tests/powercut/log_replay.h"

extern char** environ;

namespace {

using quorlan::base::unique_fd;

[[noreturn]] void harness_error(const std::string& what) {
  std::fprintf(stderr, "powercut_check: %s\n", what.c_str());
  std::exit(2);
}

// The fields of a mark, which the driver joins by commas.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; std::getline(in, w, ',');) out.push_back(w);
  return out;
}

struct Step {
  std::string mix;
  std::vector<std::string> digests;
};

// What a recovered image held.
struct Recovered {
  std::string fsck_error;            // "" when both e2fsck runs were clean
  std::vector<std::string> digests;  // per tracked file
};

// Runs `argv` with its output appended to `log`; returns the exit status,
// or -1 when it did not exit normally.
int run(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) harness_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) harness_error("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Recovers the image copy in `dir` and reads the files from it.
Recovered recover(const std::string& dir, const std::vector<std::string>& files) {
  const std::string image = dir + "/image", log = dir + "/tools.log";
  ::unlink(log.c_str());
  Recovered out;
  // 0: clean; 1: fixed (the free counts after the journal's replay).
  int rc = run({"e2fsck", "-fy", image}, log);
  if (rc != 0 && rc != 1) out.fsck_error = "e2fsck -fy exited " + std::to_string(rc);
  if (out.fsck_error.empty() && (rc = run({"e2fsck", "-fn", image}, log)) != 0)
    out.fsck_error = "e2fsck -fn after the repair exited " + std::to_string(rc);
  if (!out.fsck_error.empty()) {
    std::optional<std::string> text = quorlan::base::read_file(log.c_str());
    if (text) out.fsck_error += "\n" + text->substr(text->size() > 2000 ? text->size() - 2000 : 0);
    return out;
  }
  // One debugfs for all files; a file it cannot find leaves no dump.
  std::string commands;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string dump = dir + "/file" + std::to_string(i);
    ::unlink(dump.c_str());
    commands += "dump \"" + files[i] + "\" \"" + dump + "\"\n";
  }
  const std::string script = dir + "/commands";
  {
    unique_fd fd(quorlan::base::open_cloexec(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd || !quorlan::base::write_all(fd.get(), commands)) harness_error("write " + script);
  }
  if (run({"debugfs", "-f", script, image}, log) != 0) harness_error("debugfs failed on " + image);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string dump = dir + "/file" + std::to_string(i);
    std::optional<std::string> text = quorlan::base::read_file(dump.c_str());
    out.digests.push_back(text ? powercut::digest(*text) : "absent");
  }
  return out;
}

// A pool of workers, each with a directory of its own for its image copy.
class Pool {
 public:
  Pool(const std::string& workdir, int jobs, std::vector<std::string> files)
      : files_(std::move(files)) {
    for (int i = 0; i < jobs; ++i) {
      std::string dir = workdir + "/slot" + std::to_string(i);
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) harness_error("mkdir " + dir);
      free_.push_back(dir);
    }
  }

  // Copies `image` into a free slot and recovers it in the background; the
  // result lands in results[id].
  void submit(int image_fd, off_t bytes, size_t id, std::vector<Recovered>& results) {
    std::string dir;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !free_.empty(); });
      dir = free_.front();
      free_.pop_front();
    }
    copy_image(image_fd, bytes, dir + "/image");
    threads_.emplace_back([this, dir, id, &results] {
      Recovered r = recover(dir, files_);
      std::lock_guard lock(mutex_);
      results[id] = std::move(r);
      free_.push_back(dir);
      ready_.notify_one();
    });
  }

  void wait() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  // Copies the written extents only: most of a fresh file system was never
  // written, and the replay image keeps those parts as holes.
  static void copy_image(int from, off_t bytes, const std::string& to) {
    unique_fd out(quorlan::base::open_cloexec(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!out || ::ftruncate(out.get(), bytes) != 0) harness_error("create " + to);
    std::vector<char> buf(1 << 20);
    for (off_t at = 0; at < bytes;) {
      const off_t data = ::lseek(from, at, SEEK_DATA);
      if (data < 0) break;  // ENXIO: no data after `at`
      const off_t hole = std::min(::lseek(from, data, SEEK_HOLE), bytes);
      for (at = data; at < hole;) {
        const size_t n =
            static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buf.size())));
        if (!quorlan::base::pread_exact(from, buf.data(), n, at) ||
            !quorlan::base::pwrite_all(out.get(), buf.data(), n, at))
          harness_error("copy the image to " + to);
        at += static_cast<off_t>(n);
      }
    }
  }

  std::vector<std::string> files_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> free_;
  std::vector<std::thread> threads_;
};

// Which of the step's states `got` is: 1 old, 2 new, 3 both (equal states).
int matches(const std::string& got, const Step& old_step, const Step* new_step, size_t file) {
  int m = got == old_step.digests[file] ? 1 : 0;
  if (new_step && got == new_step->digests[file]) m |= 2;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: powercut_check LOG BYTE_OFFSET IMAGE_BYTES WORKDIR [JOBS]\n");
    return 2;
  }
  const std::string workdir = argv[4];
  const off_t base = std::strtoll(argv[2], nullptr, 10);
  const off_t bytes = std::strtoll(argv[3], nullptr, 10);
  const int jobs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 2;
  unique_fd log(quorlan::base::open_cloexec(argv[1], O_RDONLY));
  if (!log) harness_error(std::string("open ") + argv[1]);

  // First pass: the files and the steps, from the marks.
  std::vector<std::string> files;
  std::vector<Step> steps;
  std::string error = powercut::replay_log(log.get(), base, -1, [&](const powercut::LogEntry& e) {
    if (!(e.flags & powercut::kMark)) return;
    std::vector<std::string> w = fields(e.mark);
    if (!w.empty() && w[0] == "pcfiles") files.assign(w.begin() + 1, w.end());
    if (w.size() >= 4 && w[0] == "pcstep") {
      if (std::stoul(w[1]) != steps.size()) harness_error("step marks out of order: " + e.mark);
      if (w.size() != 4 + files.size()) harness_error("mark without a digest per file: " + e.mark);
      steps.push_back({w[3], std::vector<std::string>(w.begin() + 4, w.end())});
    }
  });
  if (!error.empty()) harness_error(error);
  if (files.empty() || steps.size() < 2) harness_error("the log holds no steps of the driver");

  // Second pass: replay, recovering an image copy at each point where the
  // disk changed since the last one.
  const std::string image = workdir + "/replay.img";
  unique_fd img(quorlan::base::open_cloexec(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
  if (!img || ::ftruncate(img.get(), bytes) != 0) harness_error("create " + image);

  struct Point {
    uint64_t entry;
    size_t step;
    size_t image;
  };
  std::vector<Point> points;
  std::vector<Recovered> results;
  results.reserve(1 << 16);  // workers write into it while it is filled
  Pool pool(workdir, jobs, files);
  long step = -1;
  bool changed = true;
  error = powercut::replay_log(log.get(), base, img.get(), [&](const powercut::LogEntry& e) {
    if (e.flags & powercut::kMark) {
      const std::vector<std::string> w = fields(e.mark);
      if (!w.empty() && w[0] == "pcstep") ++step;
      return;
    }
    if (e.nr_sectors > 0) changed = true;
    if (!(e.flags & (powercut::kFlush | powercut::kFua)) || step < 0) return;
    if (changed) {
      if (results.size() == results.capacity()) harness_error("too many points");
      results.emplace_back();
      pool.submit(img.get(), bytes, results.size() - 1, results);
      changed = false;
    }
    points.push_back({e.index, static_cast<size_t>(step), results.size() - 1});
  });
  pool.wait();
  if (!error.empty()) harness_error(error);

  long bad = 0, split = 0;
  for (const Point& p : points) {
    const Recovered& r = results[p.image];
    const Step& old_step = steps[p.step];
    const Step* new_step = p.step + 1 < steps.size() ? &steps[p.step + 1] : nullptr;
    std::string why = r.fsck_error;
    if (why.empty()) {
      int all = 3;
      for (size_t f = 0; f < files.size(); ++f) {
        const int m = matches(r.digests[f], old_step, new_step, f);
        if (m == 0) why += files[f] + " is neither state (" + r.digests[f] + "); ";
        all &= m;
      }
      // "split": files replaced one after the other may be found at
      // different steps (the account files: a name in one file only, which
      // the next call on that name completes).
      if (why.empty() && all == 0) {
        if (new_step && new_step->mix == "split") {
          ++split;
        } else {
          why = "the files disagree";
        }
      }
    }
    if (!why.empty()) {
      ++bad;
      std::printf("bad point at entry %llu after step %zu: %s\n",
                  static_cast<unsigned long long>(p.entry), p.step, why.c_str());
    }
  }
  std::printf("powercut_check: %zu points, %zu images, %ld split, %ld bad\n", points.size(),
              results.size(), split, bad);
  return bad == 0 ? 0 : 1;
}
