// The C edge: every exported function runs its C++ body through c_edge,
// so no exception reaches a C caller and each failure is told one way.
#pragma once

#include <cerrno>
#include <new>
#include <type_traits>
#include <utility>

namespace quorlan::base {

// errno for an exception that is not an allocation failure: the library
// throws none of its own, so it can only be a fault of ours.
inline constexpr int kEdgeFaultErrno = EIO;

// Runs `body` and returns its result. When it throws, returns `failure`,
// the result the function's header documents for a failure, with errno
// ENOMEM for an allocation failure and kEdgeFaultErrno for any other
// exception. `on_failure` (noexcept) runs first, for a function whose
// header also promises an output on failure (a message, a cleared buffer).
// The result type is the body's; `failure` is converted to it.
template <typename Body, typename OnFailure>
std::invoke_result_t<Body&> c_edge(std::invoke_result_t<Body&> failure, Body&& body,
                                   OnFailure&& on_failure) noexcept {
  int error;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  } catch (...) {
    error = kEdgeFaultErrno;
  }
  std::forward<OnFailure>(on_failure)();
  errno = error;
  return failure;
}

template <typename Body>
std::invoke_result_t<Body&> c_edge(std::invoke_result_t<Body&> failure, Body&& body) noexcept {
  return c_edge(failure, body, [] {});
}

}  // namespace quorlan::base
