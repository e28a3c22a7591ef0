// The process's hash key: drawn from the system's random source.
#include "support/name_hash.hpp"

#include <chrono>
#include <random>

namespace morvane {

name_hash_key draw_name_hash_key() {
    const auto join = [](std::uint64_t high, std::uint64_t low) { return high << 32 | low; };
    try {
        std::random_device source;
        name_hash_key key;
        key.k0 = join(source(), source());
        key.k1 = join(source(), source());
        return key;
    } catch (...) {
        // No random source (a sandbox that forbids it): the clock and where this process's
        // stack and code were placed still differ from run to run, and a script cannot read them.
        int on_stack = 0;
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto system = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        const name_hash_key mixed{now ^ reinterpret_cast<std::uintptr_t>(&on_stack),
                                  system ^ reinterpret_cast<std::uintptr_t>(&draw_name_hash_key)};
        return {sip_hash<2, 4>(mixed, "k0"), sip_hash<2, 4>(mixed, "k1")};
    }
}

} // namespace morvane
