// A minimal host for the benchmarks: loads the shared library as a real host does, reads the
// script files, makes one ext_symops call over them and exits. Its whole-process time and
// peak memory are what the benchmark runner measures.
//
//   morvane_bench_host LIBRARY FILE...
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using entry_point = void (*)(std::int32_t, const char* const*, void*, std::int32_t,
                             std::uint8_t (*)(void*, const std::uint8_t*, std::uint32_t));

extern "C" std::uint8_t take(void* userdata, const std::uint8_t*, std::uint32_t length) {
    *static_cast<std::uint32_t*>(userdata) = length;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: morvane_bench_host LIBRARY FILE...\n";
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "morvane_bench_host: " << dlerror() << "\n";
        return 2;
    }
    auto entry = reinterpret_cast<entry_point>(dlsym(library, "ext_symops"));
    // Each file is read into one string of its size: the host's own copy of the scripts is part
    // of the peak memory measured, and a host needs no more than that one.
    std::vector<std::string> texts;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        texts.push_back(std::move(text));
    }
    std::vector<const char*> scripts;
    for (const auto& t : texts)
        scripts.push_back(t.c_str());
    std::uint32_t length = 0;
    entry(static_cast<std::int32_t>(scripts.size()), scripts.data(), &length, 0, &take);
    dlclose(library);
    // A container is at least 8 bytes; nothing delivered means the scripts had errors.
    return length >= 8 ? 0 : 1;
}
