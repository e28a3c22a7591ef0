// Times one call of the loaded library, as a host makes it:  morvane_scaling_host LIBRARY SCRIPTS
// SCRIPTS holds the texts, each ended by a 0 byte (morvane_scaling_scripts writes them). Prints the
// wall time of the call, whether a container came and its size, and the number of message
// bytes is left to the caller: the library prints them to this process's streams.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "morvane.h"

namespace {

extern "C" std::uint8_t take(void* userdata, const std::uint8_t*, std::uint32_t length) {
    *static_cast<std::int64_t*>(userdata) = length;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvane_scaling_host LIBRARY SCRIPTS\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto* entry = library != nullptr ? reinterpret_cast<decltype(&ext_symops)>(dlsym(library, "ext_symops")) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "morvane_scaling_host: %s\n", dlerror());
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::string texts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<const char*> scripts;
    for (std::size_t start = 0; start < texts.size();) {
        scripts.push_back(texts.data() + start);
        start = texts.find('\0', start);
        start = start == std::string::npos ? texts.size() : start + 1;
    }
    std::int64_t container = -1;
    auto begin = std::chrono::steady_clock::now();
    entry(static_cast<std::int32_t>(scripts.size()), scripts.data(), &container, 0, &take);
    auto end = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%zu scripts, %zu bytes: %.1f ms, container %lld bytes\n", scripts.size(), texts.size(),
                 std::chrono::duration<double, std::milli>(end - begin).count(), static_cast<long long>(container));
    dlclose(library);
    return 0;
}
