// morvane asm and morvane disasm: the assembler and the disassembler over files, for people who
// write or generate assembly text by hand.
#include <filesystem>
#include <iostream>

#include "assembler/assembler.hpp"
#include "assembler/disassembler.hpp"
#include "formats/output_container.hpp"
#include "tools/command_line.hpp"
#include "tools/file_diagnostics.hpp"
#include "tools/file_io.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {
namespace {

const char* const asm_help =
    "Usage: morvane asm [OPTION]... FILE\n"
    "Assemble the assembly text FILE into a bytecode image.\n"
    "\n"
    "  -o, --output=OUT   write the image to OUT (default: FILE with the extension\n"
    "                     .img; '-' writes to standard output)\n"
    "      --raw          print the assembler's messages unchanged\n"
    "  -h, --help         show this help\n"
    "\n"
    "A FILE of '-' reads standard input; the text is read up to its first 0 byte.\n"
    "Exit status: 0 success, 1 the text has errors, 2 bad usage or a file that\n"
    "cannot be read or written.\n";

const char* const disasm_help =
    "Usage: morvane disasm [OPTION]... FILE\n"
    "Print the assembly text of a bytecode image, or of the image inside an output\n"
    "container. Assembling the text gives the same image byte for byte.\n"
    "\n"
    "  -o, --output=OUT   write the text to OUT instead of standard output\n"
    "  -h, --help         show this help\n"
    "\n"
    "A FILE of '-' reads standard input. Exit status: 0 success, 1 the file is not\n"
    "an image that some assembly text gives, 2 bad usage or a file that cannot be\n"
    "read or written.\n";

} // namespace

// Checks the command line first, then the size of the text, then reads, assembles and writes. The
// image is written last, so a text with errors leaves an existing OUT as it was.
int run_asm(const arguments& args) {
    // Each entry gives the short letter, the long name and whether a value follows; 0 means there
    // is no short letter.
    auto options = parse_options(args, {{'o', "output", true}, {0, "raw", false}, {'h', "help", false}});
    // Comes before the help check, so a bad option is reported even beside --help.
    if (!options.error.empty())
        return complain("asm", options.error + " (try 'morvane asm --help')", exit_usage);
    if (options.has("help")) {
        std::cout << asm_help;
        return exit_ok;
    }
    if (options.operands.size() != 1)
        return complain("asm", "expects one assembly file (try 'morvane asm --help')", exit_usage);
    const std::string& path = options.operands.front();
    std::string output;
    // Without -o the name comes from FILE: boot.txt gives boot.img. Standard input has no name to
    // derive one from, so there -o is required.
    if (auto given = options.value("output"))
        output = *given;
    else if (path == "-")
        return complain("asm", "give -o OUT when the text is read from standard input", exit_usage);
    else
        output = std::filesystem::path(path).replace_extension(".img").string();
    // Also catches a derived name: an input called boot.img would otherwise be its own output.
    if (same_file(path, output))
        return complain("asm", "the output '" + output + "' would overwrite the input", exit_usage);

    // The assembler's line numbers count the lines of FILE, so they read as FILE:LINE.
    file_diagnostics diagnostics({display_name(path)}, options.has("raw"), output == "-" ? std::cerr : std::cout,
                                 std::cerr);
    // Must precede the size check, which already reports through diagnostics. Index 0 is the
    // single name given above. When the image goes to standard output, the messages go to standard
    // error, which keeps them out of the image bytes.
    diagnostics.begin_script(0);
    // A text too long to assemble is refused from its size, before seconds of reading it.
    if (auto size = regular_file_size(path); size && *size > asm_longest_text) {
        asm_refuse_long_text(diagnostics);
        // Counts as an error in the text, status 1, while a file that can't be read gives 2.
        return exit_input_errors;
    }
    std::string error;
    auto text = read_file(path, error);
    if (!text)
        return complain("asm", error, exit_usage);
    // Set before assembling, because messages are reported while asm_assemble runs.
    diagnostics.set_sources({*text});
    std::string image;
    asm_assemble(*text, &image, diagnostics);
    // Pushes out buffered messages before the image is written or a failed write is reported.
    std::cout.flush();
    // An empty image is the sign that assembling failed; the reasons have already gone to
    // diagnostics.
    if (image.empty())
        return exit_input_errors;
    if (!write_file(output, image, error))
        return complain("asm", error, exit_usage);
    return exit_ok;
}

// Accepts a bare image or a container, reduces both to the image bytes and disassembles those. OUT
// is written only after that succeeds.
int run_disasm(const arguments& args) {
    auto options = parse_options(args, {{'o', "output", true}, {'h', "help", false}});
    if (!options.error.empty())
        return complain("disasm", options.error + " (try 'morvane disasm --help')", exit_usage);
    if (options.has("help")) {
        std::cout << disasm_help;
        return exit_ok;
    }
    if (options.operands.size() != 1)
        return complain("disasm", "expects one image file (try 'morvane disasm --help')", exit_usage);
    const std::string& path = options.operands.front();
    // Unlike asm, the default is standard output, since the result is text.
    const std::string output = options.value("output").value_or("-");
    if (same_file(path, output))
        return complain("disasm", "the output '" + output + "' would overwrite the input", exit_usage);
    std::string error;
    auto bytes = read_file(path, error);
    if (!bytes)
        return complain("disasm", error, exit_usage);
    const std::string shown = display_name(path);

    std::string image = std::move(*bytes);
    // The two markers differ only in their first character: the digit 1 begins a container, the
    // letter l a bare image. A file shorter than four bytes matches neither and is refused here.
    if (!image.starts_with("1oaf") && !image.starts_with("loaf"))
        return complain("disasm", shown + ": neither a bytecode image nor an output container", exit_input_errors);
    if (image.starts_with("1oaf")) {
        auto contents = read_container(image, error);
        if (!contents)
            return complain("disasm", shown + ": " + error, exit_input_errors);
        // Such a container reads without error, so it needs its own message instead of one from
        // the disassembler.
        if (contents->image.empty())
            return complain("disasm", shown + ": the container holds no image (the assembler rejected its text)",
                            exit_input_errors);
        // From here on image holds a bare image, whichever kind of file was read.
        image = std::move(contents->image);
    }
    disassembly result = asm_disassemble(image);
    if (!result.ok())
        return complain("disasm", shown + ": " + result.error, exit_input_errors);
    if (!write_file(output, result.text, error))
        return complain("disasm", error, exit_usage);
    return exit_ok;
}

} // namespace morvane::tools
