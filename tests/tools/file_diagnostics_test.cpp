// file_diagnostics over a table of message sequences as the library writes them.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/file_diagnostics.hpp"

namespace morvane::tools {
namespace {

// One call on the sink: a write to a channel, or the start of script N (N >= 0) or of the
// assembler (N = -1).
struct event {
    int script;
    channel where;
    std::string text;
};

event script(int index) { return {index, channel::out, ""}; }
event assembly() { return {-1, channel::out, ""}; }
event out(std::string text) { return {-2, channel::out, std::move(text)}; }
event err(std::string text) { return {-2, channel::err, std::move(text)}; }

struct diagnostics_case {
    const char* what;
    bool raw;
    std::vector<event> events;
    std::string expected_out;
    std::string expected_err;
};

TEST(file_diagnostics, table_of_message_sequences) {
    const diagnostics_case cases[] = {
        {"parser message on the error stream",
         false,
         {script(0), err("line 3: syntax error\n")},
         "",
         "a.mv:3: syntax error\n"},
        {"lexer message loses its 'at line' and keeps its stream",
         false,
         {script(1), out("Unexpected character \"#\" at line 12\n"), err("line 12: syntax error\n")},
         "b.mv:12: Unexpected character \"#\"\n",
         "b.mv:12: syntax error\n"},
        {"an unprintable byte in the lexer message is shown as a number",
         false,
         {script(0), out("Unexpected character \"\x01\" at line 2\n"), out("Unexpected character \"\xc3\" at line 4\n")},
         "a.mv:2: Unexpected character \"\\x01\"\na.mv:4: Unexpected character \"\\xc3\"\n",
         ""},
        {"a compile error takes the line of its near-line entry, continuation lines included",
         false,
         {script(0), out("error: calling f with the wrong types passed in\n"), out("  received integer\n"),
          out("  expected string\n"), out("  near line 7\n")},
         "a.mv:7: error: calling f with the wrong types passed in\n  received integer\n  expected string\n",
         ""},
        {"an error without a line entry is printed with the file alone when the next one starts",
         false,
         {script(1), out("error: failed to find symbol g (2)\n"), out("compiler error: odd\n"), out("  near line 2\n")},
         "b.mv: error: failed to find symbol g (2)\nb.mv:2: compiler error: odd\n",
         ""},
        {"an error still waiting at the end is printed by finish",
         false,
         {script(0), out("error: last one\n")},
         "a.mv: error: last one\n",
         ""},
        {"a refusal of the symbol table names the file",
         false,
         {script(1), out("<variable> Symbol \"x\" already exists\n")},
         "b.mv: <variable> Symbol \"x\" already exists\n",
         ""},
        {"an error waiting for its line is printed with its own file when the next script starts",
         false,
         {script(0), out("error: a\n"), script(1), err("line 1: syntax error\n")},
         "a.mv: error: a\n",
         "b.mv:1: syntax error\n"},
        {"a parser-like text on the output stream is not taken for a parser message",
         false,
         {script(0), out("line 3: syntax error\n")},
         "a.mv: line 3: syntax error\n",
         ""},
        {"the assembler's messages are about the assembly text",
         false,
         {script(0), assembly(), err("line 40: syntax error\n"), out("Error(s) during parsing\n")},
         "assembly text: Error(s) during parsing\n",
         "assembly text: line 40: syntax error\n"},
        {"a message before any script names the tool",
         false,
         {out("something\n")},
         "morvane: something\n",
         ""},
        {"raw mode passes every text unchanged, to its own stream",
         true,
         {script(1), out("error: x\n"), out("  near line 2\n"), err("line 3: syntax error\n"),
          out("Unexpected character \"\x01\" at line 1\n")},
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
            else
                sink.write(e.where, e.text);
        }
        sink.finish();
        EXPECT_EQ(out_stream.str(), c.expected_out) << c.what;
        EXPECT_EQ(err_stream.str(), c.expected_err) << c.what;
    }
}

} // namespace
} // namespace morvane::tools
