// The private world the tests and the demonstration run in: new mount,
// IPC, UTS and network namespaces (and a user namespace when not root),
// with overlays over the fixed directories the library writes, so they use
// the library's real paths and nothing they do reaches the machine.
#pragma once

#include <string>

namespace quorlan::testbed {

// Enters the sandbox; must run before any thread exists. `stage_dir` is an
// existing directory anywhere (even below a directory the sandbox covers):
// a private tmpfs is mounted on it to hold the overlays' layers, so the
// file system it lies on (an overlay root in a container, a home below
// /var) does not matter.
// True when inside. False with `error` naming the step that failed, the
// system's reason and, where it is the usual cause, what to change; the
// process may then be half inside and should report and exit.
bool enter_sandbox(const char* stage_dir, std::string& error);

// Where the stage's tmpfs stands once the sandbox is entered.
inline constexpr const char* kSandboxStage = "/run/.quorlan-stage";

}  // namespace quorlan::testbed
