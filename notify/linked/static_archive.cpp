// The archive of the library's objects is linked into the build tree's
// tests and tools only: their private directory is the build tree's.
namespace quorlan::notify {
extern const char* const kLinkedPrivateDir;
const char* const kLinkedPrivateDir = QUORLAN_BUILD_PRIVATE_DIR;
}  // namespace quorlan::notify
