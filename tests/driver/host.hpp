// Test-only host: loads the built shared library as a real host does and calls ext_symops,
// recording every callback and what the library printed.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morvane.h"

namespace morvane::testing {

class library {
public:
    library() {
        handle_ = dlopen(MORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            entry = reinterpret_cast<decltype(&::ext_symops)>(dlsym(handle_, "ext_symops"));
    }
    ~library() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    decltype(&::ext_symops) entry = nullptr;

private:
    void* handle_ = nullptr;
};

inline library& shared_library() {
    static library lib;
    return lib;
}

// One offer the callback received.
struct offer {
    void* userdata;
    const std::uint8_t* data;
    std::uint32_t length;
    std::string bytes;
};

struct call_result {
    std::vector<offer> offers;
    std::string out;
    std::string err;
    // The container of the accepted offer, empty when none was made.
    std::string container() const { return offers.empty() ? std::string() : offers.back().bytes; }
};

struct callback_state {
    std::vector<offer>* offers;
    int refusals = 0; // offers to decline before accepting
};

extern "C" inline std::uint8_t record_offer(void* userdata, const std::uint8_t* data, std::uint32_t length) {
    auto* state = static_cast<callback_state*>(userdata);
    state->offers->push_back({userdata, data, length, std::string(reinterpret_cast<const char*>(data), length)});
    if (state->refusals > 0) {
        --state->refusals;
        return 0;
    }
    return 2; // any non-zero byte means taken
}

// Calls ext_symops with `scripts` (entries may be null: they must never be read).
inline call_result call(const std::vector<const char*>& scripts, std::int32_t mode = 0, int refusals = 0,
                        std::int32_t count_override = -1000) {
    call_result result;
    callback_state state{&result.offers, refusals};
    auto entry = shared_library().entry;
    EXPECT_NE(entry, nullptr) << dlerror();
    if (entry == nullptr)
        return result;
    const std::int32_t count = count_override != -1000 ? count_override : static_cast<std::int32_t>(scripts.size());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    entry(count, scripts.empty() ? nullptr : scripts.data(), &state, mode, &record_offer);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

} // namespace morvane::testing
