// file_diagnostics over a table of diagnostic sequences as the library reports them.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "tools/file_diagnostics.hpp"

namespace morvane::tools {
namespace {

// One call on the sink: a diagnostic, a plain text, or the start of script N (N >= 0) or of
// the assembler (N = -1).
struct event {
    int script;
    std::optional<diagnostic> value;
    std::string text;
};

event script(int index) { return {index, std::nullopt, ""}; }
event assembly() { return {-1, std::nullopt, ""}; }
event report(diagnostic d) { return {-2, std::move(d), ""}; }
event text(std::string t) { return {-2, std::nullopt, std::move(t)}; }

diagnostic syntax(std::size_t index, std::uint32_t line) {
    return parse_failure(diagnostic_origin::script, index, {}, line, "syntax error");
}

diagnostic unexpected(std::size_t index, std::uint32_t line, char byte) {
    return unexpected_character(diagnostic_origin::script, index, {}, line, byte);
}

diagnostic compile_error(std::size_t index, diagnostic_code code, std::string message, std::uint32_t line,
                         std::vector<std::string> continuation = {}) {
    diagnostic d = make_diagnostic(code, diagnostic_origin::script, index, {}, line, std::move(message));
    d.continuation = std::move(continuation);
    return d;
}

struct diagnostics_case {
    const char* what;
    bool raw;
    std::vector<event> events;
    std::string expected_out;
    std::string expected_err;
};

TEST(file_diagnostics, table_of_message_sequences) {
    const diagnostics_case cases[] = {
        {"parser message on the error stream", false, {script(0), report(syntax(0, 3))}, "", "a.mv:3: syntax error\n"},
        {"lexer message loses its 'at line' and keeps its stream",
         false,
         {script(1), report(unexpected(1, 12, '#')), report(syntax(1, 12))},
         "b.mv:12: Unexpected character \"#\"\n",
         "b.mv:12: syntax error\n"},
        {"an unprintable byte in the lexer message is shown as a number",
         false,
         {script(0), report(unexpected(0, 2, '\x01')), report(unexpected(0, 4, '\xc3'))},
         "a.mv:2: Unexpected character \"\\x01\"\na.mv:4: Unexpected character \"\\xc3\"\n",
         ""},
        {"a compile error takes the line of its near-line entry, continuation lines included",
         false,
         {script(0), report(compile_error(0, diagnostic_code::wrong_argument_types,
                                          "calling f with the wrong types passed in", 7,
                                          {"received integer", "expected string"}))},
         "a.mv:7: error: calling f with the wrong types passed in\n  received integer\n  expected string\n",
         ""},
        {"an error without a line names the file alone; an internal error keeps its own word",
         false,
         {script(1), report(compile_error(1, diagnostic_code::undefined_function, "failed to find symbol g (2)", 0)),
          report(compile_error(1, diagnostic_code::internal_error, "odd", 2))},
         "b.mv: error: failed to find symbol g (2)\nb.mv:2: compiler error: odd\n",
         ""},
        {"a refusal of the symbol table names the file",
         false,
         {script(1), report(make_diagnostic(diagnostic_code::variable_exists, diagnostic_origin::script, 1, {}, 0,
                                            "<variable> Symbol \"x\" already exists", "x"))},
         "b.mv: <variable> Symbol \"x\" already exists\n",
         ""},
        {"a message names the script it arose in, whatever script was begun last",
         false,
         {script(1), report(compile_error(0, diagnostic_code::undefined_name, "failed to find symbol a", 4))},
         "a.mv:4: error: failed to find symbol a\n",
         ""},
        {"the assembler's messages in a compile are about the assembly text",
         false,
         {script(0), assembly(), report(parse_failure(diagnostic_origin::assembly, 0, {}, 40, "syntax error")),
          report(make_diagnostic(diagnostic_code::assembly_rejected, diagnostic_origin::assembly, 0, {}, 0,
                                 "Error(s) during parsing"))},
         "assembly text: Error(s) during parsing\n",
         "assembly text: line 40: syntax error\n"},
        {"the assembler's messages about a file of assembly text name that file",
         false,
         {script(0), report(parse_failure(diagnostic_origin::assembly, 0, {}, 5, "syntax error"))},
         "",
         "a.mv:5: syntax error\n"},
        {"a message about the whole call names the tool",
         false,
         {script(1), assembly(),
          report(make_diagnostic(diagnostic_code::container_too_large, diagnostic_origin::call, 0, {}, 0,
                                 "the output container would be larger than 4 GiB"))},
         "morvane: error: the output container would be larger than 4 GiB\n",
         ""},
        {"a plain text before any script names the tool", false, {text("something\n")}, "morvane: something\n", ""},
        {"raw mode prints every message as the library does, to its own stream",
         true,
         {script(1), report(compile_error(1, diagnostic_code::undefined_name, "x", 2)), report(syntax(1, 3)),
          report(unexpected(1, 1, '\x01'))},
         "error: x\n  near line 2\nUnexpected character \"\x01\" at line 1\n",
         "line 3: syntax error\n"},
    };
    for (const diagnostics_case& c : cases) {
        std::ostringstream out_stream, err_stream;
        file_diagnostics sink({"a.mv", "b.mv"}, c.raw, out_stream, err_stream);
        for (const event& e : c.events) {
            if (e.script >= 0)
                sink.begin_script(static_cast<std::size_t>(e.script));
            else if (e.script == -1)
                sink.begin_assembly();
            else if (e.value)
                sink.report(*e.value);
            else
                sink.write(channel::out, e.text);
        }
        EXPECT_EQ(out_stream.str(), c.expected_out) << c.what;
        EXPECT_EQ(err_stream.str(), c.expected_err) << c.what;
    }
}

} // namespace
} // namespace morvane::tools
