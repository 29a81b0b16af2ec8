// In the shared library the private directory is found beside it.
namespace quorlan::notify {
extern const char* const kLinkedPrivateDir;
const char* const kLinkedPrivateDir = nullptr;
}  // namespace quorlan::notify
