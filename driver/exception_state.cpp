// Making a thread's exception state exist ahead of need: a probe for room first, so that a thread
// without it says so instead of the runtime ending the process.
#include "driver/exception_state.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace morvane {
namespace {

// Room tried for before the thread-local state is asked for: far more than the state takes, so
// that when this much can be had, the state is made from the block just given back, and when it
// cannot, the call has no room to run on this thread anyway.
constexpr std::size_t probe_size = std::size_t{64} << 10;

} // namespace

bool prepare_exception_state() noexcept {
    // Kept in volatile objects, so that the compiler can neither drop the allocation as unused
    // nor the runtime call as having no effect.
    void* volatile probe = std::malloc(probe_size);
    if (probe == nullptr)
        return false;
    std::free(probe);
    // The runtime's own entry to the thread's exception state, which brings it into being.
    abi::__cxa_eh_globals* volatile state = abi::__cxa_get_globals();
    return state != nullptr;
}

} // namespace morvane
