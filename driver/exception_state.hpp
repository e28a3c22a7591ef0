// Readiness of a thread to throw: every thread that runs a part of a call (the host's and the
// call's own) makes its C++ exception state exist before the call's work can throw on it.
#pragma once

namespace morvane {

// Makes the calling thread's exception state exist, if there is room for it; false when there is
// not, and nothing of the call may then run on this thread. The runtime keeps that state in
// thread-local storage which, in a host that loaded the library at run time, each thread is given
// only at its first use: a first throw for want of memory would then end the host's process
// instead of the call. Never throws.
[[nodiscard]] bool prepare_exception_state() noexcept;

// What the call's own threads run first: prepare_exception_state, or in tests one that refuses,
// to show that the call's work then stays on the caller's thread.
using thread_preparation = bool (*)() noexcept;

} // namespace morvane
