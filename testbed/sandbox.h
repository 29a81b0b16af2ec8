// The private world every test process runs in: new mount, IPC, UTS and
// network namespaces (and a user namespace when not root), with overlays
// over the fixed directories the library writes, so the tests use the
// library's real paths and nothing they do reaches the machine.
#pragma once

namespace qtest {

// Enters the sandbox; must run before any thread exists. `stage_dir` is an
// empty directory outside /tmp that holds the overlays' upper layers (a
// private tmpfs is mounted on it). On failure prints one clear message on
// standard error and exits with status 1: the suite never passes by
// skipping.
void enter_sandbox(const char* stage_dir);

}  // namespace qtest
