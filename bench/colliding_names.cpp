// The colliding-names workloads of bench/colliding.sh:
//   morvane_colliding_names names COUNT BITS symbols|assembler OUT
//       COUNT names whose former symbol-table (or assembler) hash has its low BITS bits clear,
//       one a line; BITS 0 gives ordinary names (every candidate, in counting order)
//   morvane_colliding_names script NAMES COUNT SETS OUT
//       one script, ended by a 0 byte: the first COUNT names of the file NAMES declared as
//       integer globals, then a function of SETS `set` statements that assign them in turn
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/colliding_names.hpp"

namespace {

int usage() {
    std::cerr << "usage: morvane_colliding_names names COUNT BITS symbols|assembler OUT\n"
                 "       morvane_colliding_names script NAMES COUNT SETS OUT\n";
    return 2;
}

int write_names(std::size_t count, int bits, const std::string& which, const std::string& out) {
    if (bits < 0 || bits > 32 || (which != "symbols" && which != "assembler"))
        return usage();
    using morvane::colliding::target;
    const auto names = morvane::colliding::colliding_names(
        count, bits, which == "symbols" ? target::symbol_table : target::assembler);
    std::ofstream file(out);
    for (const auto& name : names)
        file << name << '\n';
    return file ? 0 : 1;
}

int write_script(const std::string& names_file, std::size_t count, std::size_t sets, const std::string& out) {
    std::ifstream in(names_file);
    std::vector<std::string> names;
    for (std::string name; names.size() < count && std::getline(in, name);)
        names.push_back(name);
    if (names.size() < count) {
        std::cerr << "morvane_colliding_names: " << names_file << " holds only " << names.size() << " names\n";
        return 1;
    }
    std::string text = "globals\n";
    for (const auto& name : names)
        text += "integer " + name + "\n";
    text += "endglobals\n";
    if (sets > 0) {
        text += "function assign takes nothing returns nothing\n";
        for (std::size_t i = 0; i < sets; ++i)
            text += "set " + names[i % count] + " = 1\n";
        text += "endfunction\n";
    }
    text.push_back('\0');
    std::ofstream file(out, std::ios::binary);
    file << text;
    return file ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "names")
        return write_names(std::strtoull(args[1].c_str(), nullptr, 10), std::atoi(args[2].c_str()), args[3], args[4]);
    if (args.size() == 5 && args[0] == "script")
        return write_script(args[1], std::strtoull(args[2].c_str(), nullptr, 10),
                            std::strtoull(args[3].c_str(), nullptr, 10), args[4]);
    return usage();
}
