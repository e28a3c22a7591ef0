// Test-only: what the golden-file tests share. Each keeps its inputs and expected outputs side
// by side in one folder; MORVANE_UPDATE_GOLDENS=1 rewrites the expectations from what the code
// does now, for review as a diff.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::testing {

inline std::string read_golden(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_golden(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The names (without extension) of the files in `folder` that end in `extension`, sorted.
inline std::vector<std::string> golden_cases(const std::filesystem::path& folder, const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A case's name as a test name: gtest allows no '-' there.
struct golden_test_name {
    template <class ParamInfo> std::string operator()(const ParamInfo& info) const {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }
};

inline bool updating_goldens() {
    const char* update = std::getenv("MORVANE_UPDATE_GOLDENS");
    return update != nullptr && *update == '1';
}

} // namespace morvane::testing
