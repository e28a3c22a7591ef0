// Turns the repository's scripts and assembly texts into seeds for the byte-level harnesses:
//   seed_files IMAGE_DIR CONTAINER_DIR FILE...
// Each FILE ending in .s or .asm is assembled and its image written to IMAGE_DIR; each other
// FILE is a script text ("#script" lines start the next script of the same call) whose
// container, when the call delivers one, is written to CONTAINER_DIR together with its image.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"

using namespace morvane;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> split_scripts(const std::string& source) {
    std::vector<std::string> scripts(1);
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (line == "#script")
            scripts.emplace_back();
        else
            scripts.back() += line + "\n";
    }
    return scripts;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: seed_files IMAGE_DIR CONTAINER_DIR FILE...\n";
        return 2;
    }
    const fs::path images = argv[1];
    const fs::path containers = argv[2];
    capture_sink sink; // the messages of faulty fixtures are not wanted here
    for (int i = 3; i < argc; ++i) {
        const fs::path file = argv[i];
        const std::string stem = file.parent_path().filename().string() + "-" + file.filename().string();
        const std::string text = read_file(file);
        if (file.extension() == ".s" || file.extension() == ".asm") {
            std::string image;
            asm_assemble(text, &image, sink);
            if (!image.empty())
                write_file(images / stem, image);
            continue;
        }
        const std::vector<std::string> owned = split_scripts(text);
        const std::vector<std::string_view> scripts(owned.begin(), owned.end());
        compile_scripts(scripts, 0, sink, [&](std::string_view container) {
            write_file(containers / stem, container);
            std::string error;
            if (auto contents = read_container(container, error); contents && !contents->image.empty())
                write_file(images / stem, contents->image);
            return true;
        });
    }
    return 0;
}
