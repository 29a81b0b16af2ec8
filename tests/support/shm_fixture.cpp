// The shared database of one test, through the same creator as the tool.
#include "tests/support/shm_fixture.h"

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/creator/creator.h"

namespace qtest {
namespace {

// The creator run in a forked child that reports through a pipe.
bool create_in_child(const quorlan::creator::Options& c, quorlan::creator::Created& made,
                     std::string& error) {
  // The report is the raw bytes of Created followed by the error text. Created must therefore stay
  // trivially copyable: a string or pointer member would mean nothing in the parent.
  int fds[2];
  if (pipe(fds) != 0) {
    error = "pipe failed";
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    quorlan::creator::Created m;
    std::string e;
    bool ok = quorlan::creator::create(c, m, e);
    std::string msg(reinterpret_cast<const char*>(&m), sizeof m);
    msg += e;
    (void)!write(fds[1], msg.data(), msg.size());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be written twice.
    _exit(ok ? 0 : 1);
  }
  // While the parent held a write end, the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string msg;
  char buf[512];
  ssize_t n;
  // Reads to the end before waiting for the child, so a long error text cannot block it on a full
  // pipe.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) msg.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Fewer bytes than a Created mean the child ended before reporting; `made` then keeps its
  // initial values.
  if (msg.size() >= sizeof made) {
    std::memcpy(&made, msg.data(), sizeof made);
    error = msg.substr(sizeof made);
  } else {
    error = "the creating child died";
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ShmDatabase::ShmDatabase(ShmOptions o) {
  quorlan::creator::Options c;
  c.heap_kb = o.heap_kb;
  c.ports = o.ports;
  c.config_root = o.config_root;
  c.host_name = o.host_name;
  c.unit_address = o.unit_address;
  c.before_magic = o.fill;
  c.write_magic = o.write_magic;
  quorlan::creator::Created made;
  std::string error;
  bool ok = o.in_child ? create_in_child(c, made, error) : quorlan::creator::create(c, made, error);
  config_id_ = made.config_id;
  runtime_id_ = made.runtime_id;
  semaphore_set_ = made.semaphore_set;
  // A fatal assertion expands to a plain return, which would only leave the function around it and
  // is not usable in a constructor. The lambda gives it a void function, and the throw below stops
  // the test body from using a database that is not there.
  [&] { ASSERT_TRUE(ok) << "creating the shared database: " << error; }();
  if (!ok) throw std::runtime_error("shared database not created: " + error);
}

ShmDatabase::~ShmDatabase() {
  std::string error;
  // A negative identifier means nothing was created, so there is nothing to remove.
  if (config_id_ >= 0 && !quorlan::creator::destroy(error))
    ADD_FAILURE() << "removing the shared database: " << error;
}

ConfigSegment& ShmDatabase::cfg() const { return *db_get_cfg(); }

PortConfig& ShmDatabase::port(int p) const { return cfg().ports[p]; }

uint32_t ShmDatabase::segment_size() const { return quorlan::creator::segment_size(); }

void ShmDatabase::finish() const {
  // Attaches on its own instead of going through cfg(), which needs the process to be attached
  // already.
  void* p = shmat(config_id_, nullptr, 0);
  ASSERT_NE(p, reinterpret_cast<void*>(-1));
  quorlan::creator::finish(*static_cast<ConfigSegment*>(p));
  shmdt(p);
}

quorlan_addr_t ShmDatabase::text(const char* t) { return quorlan::creator::heap_text(t); }

// A full heap is a non-fatal failure: the test is marked failed but runs on.
void ShmDatabase::set_text(quorlan_addr_t& field, const char* t) {
  EXPECT_TRUE(quorlan::creator::set_text(field, t)) << "heap full";
}

const char* ShmDatabase::str(quorlan_addr_t a) {
  return a ? static_cast<const char*>(quorlan_ptr(a)) : "";
}

int ShmDatabase::semaphore_value(int n) const { return semctl(semaphore_set_, n, GETVAL); }

std::string ShmDatabase::heap_problems() const {
  // Goes through cfg(), so the process must be attached.
  auto r = quorlan::creator::inspect_heap(cfg(), segment_size());
  std::string all;
  for (const auto& p : r.problems) all += p + "\n";
  return all;
}

}  // namespace qtest
