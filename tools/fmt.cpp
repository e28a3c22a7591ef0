// morvane fmt: rewrites scripts in the one layout of the source printer. A file is written only
// when its layout changes, and never when it does not parse. --check and --diff write nothing:
// they are for CI and for review.
#include <dtl/dtl.hpp>

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/compile_driver.hpp"
#include "symops/source_format.hpp"
#include "tools/command_line.hpp"
#include "tools/file_io.hpp"
#include "tools/file_diagnostics.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {
namespace {

// Formats each file in memory, compares the result with what was read, and then rewrites the file,
// names it or prints a diff, as the options say. A file that fails is reported and the loop goes
// on to the next, so one bad script does not stop the others. The exit status only gets worse
// along the way: an input error replaces success, a read or write failure replaces both, and
// nothing sets it back.
const char* const fmt_help =
    "Usage: morvane fmt [OPTION]... FILE...\n"
    "Rewrite each script FILE in place in the canonical layout. Comments, single blank\n"
    "lines and the file's line ends are kept; the script compiles to the same image.\n"
    "A file that does not parse is left as it is and its error reported.\n"
    "\n"
    "  -c, --check        write nothing; name each file whose layout would change\n"
    "  -d, --diff         write nothing; print a unified diff of each change\n"
    "  -i, --indent=N     indent by N spaces per level (default 4; 0 indents with tabs)\n"
    "  -h, --help         show this help\n"
    "\n"
    "A FILE of '-' formats standard input to standard output.\n"
    "Exit status: 0 success, 1 a script does not parse or (with --check) would change,\n"
    "2 bad usage or unreadable or unwritable files.\n";

// The lines of `text`, each with its "\n" when it has one.
std::vector<std::string> diff_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // "a\nb" gives "a\n" and "b", while "a\n" gives one line with no empty one after it.
        // Keeping the newline in the element lets the diff see a last line that only gained or
        // lost its newline as changed.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

void print_diff_line(std::ostream& out, char mark, const std::string& line) {
    out << mark << line;
    // The first newline ends the unfinished line, so that the marker and whatever follows start on
    // lines of their own.
    if (line.empty() || line.back() != '\n')
        out << "\n\\ No newline at end of file\n";
}

// A unified diff with three lines of context, as `diff -u` prints it, naming `name` on both
// sides so that `patch -p0` applies it.
void print_unified_diff(std::ostream& out, const std::string& name, std::string_view before, std::string_view after) {
    dtl::Diff<std::string> diff(diff_lines(before), diff_lines(after));
    // The hunks are built from the edit script that compose() computes, so it has to run first.
    diff.compose();
    diff.composeUnifiedHunks();
    out << "--- " << name << "\n+++ " << name << "\n";
    for (const auto& hunk : diff.getUniHunks()) {
        out << "@@ -" << hunk.a << "," << hunk.b << " +" << hunk.c << "," << hunk.d << " @@\n";
        // Leading context, changed part, trailing context, in the order a patch needs. The mark is
        // taken from each line's own type, so an unchanged line within the middle part still gets
        // a space.
        for (const auto* part : {&hunk.common[0], &hunk.change, &hunk.common[1]}) {
            for (const auto& [line, info] : *part) {
                const char mark = info.type == dtl::SES_ADD ? '+' : info.type == dtl::SES_DELETE ? '-' : ' ';
                print_diff_line(out, mark, line);
            }
        }
    }
}

} // namespace

int run_fmt(const arguments& args) {
    auto options = parse_options(args, {{'c', "check", false},
                                        {'d', "diff", false},
                                        {'i', "indent", true},
                                        {'h', "help", false}});
    if (!options.error.empty())
        return complain("fmt", options.error + " (try 'morvane fmt --help')", exit_usage);
    if (options.has("help")) {
        std::cout << fmt_help;
        return exit_ok;
    }
    if (options.operands.empty())
        return complain("fmt", "expects at least one script file (try 'morvane fmt --help')", exit_usage);
    format_options layout;
    if (auto given = options.value("indent")) {
        int width = -1;
        const auto [end, fault] = std::from_chars(given->data(), given->data() + given->size(), width);
        if (fault != std::errc() || end != given->data() + given->size() || width < 0 || width > 16)
            return complain("fmt", "--indent takes a number of spaces from 0 to 16, not '" + *given + "'",
                            exit_usage);
        layout.indent_width = width;
    }
    const bool check = options.has("check");
    const bool diff = options.has("diff");

    int status = exit_ok;
    for (const std::string& path : options.operands) {
        const std::string shown = display_name(path);
        // Reading a file of gigabytes only to refuse it costs seconds and its size in memory.
        if (auto size = regular_file_size(path); size && *size > longest_script) {
            file_diagnostics diagnostics({shown}, false, std::cerr, std::cerr);
            diagnostics.begin_script(0);
            refuse_long_script(diagnostics);
            if (status == exit_ok)
                status = exit_input_errors;
            continue;
        }
        std::string error;
        auto text = read_file(path, error);
        if (!text) {
            complain("fmt", error, exit_usage);
            status = exit_usage;
            continue;
        }
        // The script is formatted after its byte order mark, which the written file keeps.
        const bool marked = remove_byte_order_mark(*text);
        // A script that does not parse is explained as check explains it.
        file_diagnostics diagnostics({shown}, diagnostic_style{}, std::cerr, std::cerr);
        // Shown up to a 0 byte, as the compile reads it.
        diagnostics.set_sources({std::string_view(*text).substr(0, text->find('\0'))});
        diagnostics.begin_script(0);
        auto formatted = format_script(*text, layout, diagnostics);
        if (!formatted) {
            if (status == exit_ok)
                status = exit_input_errors;
            continue;
        }
        const bool changed = *formatted != *text;
        if (marked) {
            text->insert(0, utf8_byte_order_mark);
            formatted->insert(0, utf8_byte_order_mark);
        }
        if (check || diff) {
            if (changed && check) {
                std::cout << shown << "\n";
                if (status == exit_ok)
                    status = exit_input_errors;
            }
            if (changed && diff)
                print_unified_diff(std::cout, shown, *text, *formatted);
            continue;
        }
        if (path != "-" && !changed)
            continue;
        if (!write_file(path, *formatted, error)) {
            complain("fmt", error, exit_usage);
            status = exit_usage;
        }
    }
    return status;
}

} // namespace morvane::tools
