// file_diagnostics over a table of diagnostic sequences as the library reports them.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/file_diagnostics.hpp"

namespace morvane::tools {
namespace {

// One call on the sink: a diagnostic, a plain text, or the start of script N (N >= 0) or of
// the assembler (N = -1).
struct event {
    // Values below -1 select neither branch that starts a script or the assembler. The helpers use
    // -2, which sends the test loop on to value and then to text.
    int script;
    // Takes precedence over text: when a diagnostic is present, the loop reports it and ignores
    // text.
    std::optional<diagnostic> value;
    std::string text;
};

event script(int index) { return {index, std::nullopt, ""}; }
event assembly() { return {-1, std::nullopt, ""}; }
// The diagnostic is taken by value and moved in, so a case can build it in place from nested
// helper calls such as report(at(syntax(0, 3), span(3, 5, 9))).
event report(diagnostic d) { return {-2, std::move(d), ""}; }
event text(std::string t) { return {-2, std::nullopt, std::move(t)}; }

// Gives a line but no column. A case that needs a column wraps the result in at(), otherwise the
// place is shown as in "b.mv:12: error:".
diagnostic syntax(std::size_t index, std::uint32_t line) {
    return parse_failure(diagnostic_origin::script, index, {}, line, "syntax error");
}

// The byte may be negative where char is signed, as '\xc3' is. The table expects it as the two
// digits c3, and in raw mode '\x01' comes out as the byte itself.
diagnostic unexpected(std::size_t index, std::uint32_t line, char byte) {
    return unexpected_character(diagnostic_origin::script, index, {}, line, byte);
}

// A line of 0 stands for no known line, and the place then shrinks to the file name. The
// continuation holds further lines of the same message, which text output prints as notes at the
// error's place.
diagnostic compile_error(std::size_t index, diagnostic_code code, std::string message, std::uint32_t line,
                         std::vector<std::string> continuation = {}) {
    diagnostic d = make_diagnostic(code, diagnostic_origin::script, index, {}, line, std::move(message));
    d.continuation = std::move(continuation);
    return d;
}

// With sources left empty the sink has no text to quote, so the expected output holds message
// lines alone. The sources are matched to scripts by position, which is why a case about script 1
// that wants its line quoted also lists script_a.
struct diagnostics_case {
    const char* what;
    bool raw;
    std::vector<event> events;
    std::string expected_out;
    std::string expected_err;
    std::vector<std::string_view> sources = {};
};

diagnostic at(diagnostic d, source_span span) {
    d.span = span;
    return d;
}

// Lines and columns count from 1, columns count bytes, and last is the final byte inside the span,
// so span(7, 10, 16) covers seven bytes.
source_span span(std::uint32_t line, std::uint32_t first, std::uint32_t last) {
    return {{line, first}, {line, last}};
}

diagnostic refusal(std::size_t index, diagnostic_code code, const std::string& name, source_span where = {}) {
    return make_diagnostic(code, diagnostic_origin::script, index, where, 0, "<variable> Symbol \"" + name + "\"",
                           name);
}

// The assembler's refusal of a generated line, as the compile relates it to a construct.
diagnostic refused_line(std::uint32_t line, std::string text, std::optional<related_position> origin) {
    diagnostic d = parse_failure(diagnostic_origin::assembly, 0, {}, line, "syntax error", text);
    d.related = std::move(origin);
    return d;
}

diagnostic assembler_summary() {
    return make_diagnostic(diagnostic_code::assembly_rejected, diagnostic_origin::assembly, 0, {}, 0,
                           "Error(s) during parsing");
}

constexpr std::string_view script_a = "globals\n"
                                      "\tinteger count = 0\n"
                                      "\tinteger count\n"
                                      "endglobals\n"
                                      "// integer count in a comment\n"
                                      "function f takes integer count returns nothing\n"
                                      "\tset s = \"\xc3\xa9t\xc3\xa9\" + k\n"
                                      "endfunction\n";
// Lines end in CR LF, yet the expected quoted lines end in a bare line feed. The name count is
// declared at column 15, and the same words inside the string literal, which opens at column 23,
// must not be taken for a declaration.
constexpr std::string_view script_b = "function g takes nothing returns nothing\r\n"
                                      "\tlocal string count = \"integer count\"\r\n"
                                      "endfunction\r\n";

TEST(file_diagnostics, table_of_message_sequences) {
    const diagnostics_case cases[] = {
        {"parser message on the error stream, at its column",
         false,
         {script(0), report(at(syntax(0, 3), span(3, 5, 9)))},
         "",
         "a.mv:3:5: error: syntax error\n"},
        {"the source line is shown with tabs kept, the caret under the span's first byte and a "
         "UTF-8 sequence taking one column",
         false,
         {script(0), report(at(compile_error(0, diagnostic_code::undefined_name, "failed to find symbol k", 7),
                               span(7, 20, 20)))},
         "a.mv:7:20: error: failed to find symbol k\n"
         "\tset s = \"\xc3\xa9t\xc3\xa9\" + k\n"
         "\t                ^\n",
         "",
         {script_a}},
        {"a span over several bytes is underlined to its last byte",
         false,
         {script(0), report(at(compile_error(0, diagnostic_code::unexpected_type, "unexpected type", 7),
                               span(7, 10, 16)))},
         "a.mv:7:10: error: unexpected type\n"
         "\tset s = \"\xc3\xa9t\xc3\xa9\" + k\n"
         "\t        ^~~~~\n",
         "",
         {script_a}},
        {"lexer message loses its 'at line' and keeps its stream; a line without a column is placed "
         "at its subject",
         false,
         {script(1), report(unexpected(1, 2, '"')), report(syntax(1, 12))},
         "b.mv:2:23: error: unexpected character \"\"\"\n"
         "\tlocal string count = \"integer count\"\n"
         "\t                     ^\n",
         "b.mv:12: error: syntax error\n",
         {script_a, script_b}},
        {"an unprintable byte in the lexer message is shown as a number",
         false,
         {script(0), report(unexpected(0, 2, '\x01')), report(unexpected(0, 4, '\xc3'))},
         "a.mv:2: error: unexpected character \"\\x01\"\na.mv:4: error: unexpected character \"\\xc3\"\n",
         ""},
        {"a compile error's continuation lines become notes at its place",
         false,
         {script(0), report(at(compile_error(0, diagnostic_code::wrong_argument_types,
                                             "calling f with the wrong types passed in", 7,
                                             {"received integer", "expected string"}),
                               span(6, 3, 8)))},
         "a.mv:6:3: error: calling f with the wrong types passed in\n"
         "a.mv:6:3: note: received integer\n"
         "a.mv:6:3: note: expected string\n",
         ""},
        {"an error without a place names the file alone; an internal error keeps its own word",
         false,
         {script(1), report(compile_error(1, diagnostic_code::undefined_function, "failed to find symbol g (2)", 0)),
          report(compile_error(1, diagnostic_code::internal_error, "odd", 2))},
         "b.mv: error: failed to find symbol g (2)\nb.mv:2: error: compiler error: odd\n",
         ""},
        {"a refusal of the symbol table is placed at the name its value carries, and one without a "
         "place names the file, whatever declarations the text shows",
         false,
         {script(0), report(refusal(0, diagnostic_code::variable_exists, "count", span(6, 26, 30))),
          report(refusal(0, diagnostic_code::variable_exists, "count"))},
         "a.mv:6:26: error: <variable> Symbol \"count\"\n"
         "function f takes integer count returns nothing\n"
         "                         ^~~~~\n"
         "a.mv: error: <variable> Symbol \"count\"\n",
         "",
         {script_a}},
        {"a refusal in a later script is placed in that script's text",
         false,
         {script(1), report(refusal(1, diagnostic_code::variable_exists, "count", span(2, 15, 19)))},
         "b.mv:2:15: error: <variable> Symbol \"count\"\n"
         "\tlocal string count = \"integer count\"\n"
         "\t             ^~~~~\n",
         "",
         {script_a, script_b}},
        {"a message names the script it arose in, whatever script was begun last",
         false,
         {script(1), report(compile_error(0, diagnostic_code::undefined_name, "failed to find symbol a", 4))},
         "a.mv:4: error: failed to find symbol a\n",
         ""},
        {"the assembler's refusal in a compile is one message on the error stream, at the construct "
         "the line was generated for, quoting the line; its summary says nothing more",
         false,
         {script(0), assembly(),
          report(refused_line(40, "loadvar integer array , \"k\" , r01",
                              related_position{0, span(7, 20, 20), "why it was refused"})),
          report(assembler_summary())},
         "",
         "a.mv:7:20: error: the assembler rejects the assembly line generated here\n"
         "\tset s = \"\xc3\xa9t\xc3\xa9\" + k\n"
         "\t                ^\n"
         "a.mv:7:20: note: generated line: loadvar integer array , \"k\" , r01\n"
         "a.mv:7:20: note: why it was refused\n",
         {script_a}},
        {"a refused line the compile cannot place is about the call; a bad byte and the syntax error "
         "it causes are one refusal, quoting the line with its control bytes as numbers",
         false,
         {script(1), assembly(),
          report(unexpected_character(diagnostic_origin::assembly, 0, {}, 3, '\x01')),
          report(refused_line(3, "loadliteral string , \"a\tb\x01\", r01", std::nullopt)), report(assembler_summary())},
         "",
         "morvane: error: the assembler rejects a generated assembly line\n"
         "morvane: note: generated line: loadliteral string , \"a\\x09b\\x01\", r01\n"},
        {"the summary alone still says that the text was rejected",
         false,
         {script(1), assembly(), report(assembler_summary())},
         "",
         "morvane: error: the assembler rejects the generated assembly text\n"},
        {"a generated text too long for the assembler is about the call",
         false,
         {script(0), assembly(),
          report(make_diagnostic(diagnostic_code::assembly_too_long, diagnostic_origin::assembly, 0, {}, 0,
                                 "Failed to initialize"))},
         "",
         "morvane: error: the generated assembly text is longer than the assembler takes (2147483645 bytes)\n"},
        {"the assembler's messages about a file of assembly text name that file",
         false,
         {script(0), report(parse_failure(diagnostic_origin::assembly, 0, {}, 5, "syntax error"))},
         "",
         "a.mv:5: error: syntax error\n"},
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
        sink.set_sources(c.sources);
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
        sink.finish();
        EXPECT_EQ(out_stream.str(), c.expected_out) << c.what;
        EXPECT_EQ(err_stream.str(), c.expected_err) << c.what;
    }
}

// What the subcommand does about the assembler's refusal ends its message, in text and in the
// machine formats; raw mode prints the library's texts alone.
TEST(file_diagnostics, the_rejection_note_ends_the_assemblers_refusal) {
    for (diagnostic_format format : {diagnostic_format::text, diagnostic_format::json}) {
        std::ostringstream out_stream, err_stream;
        diagnostic_style style{false, format};
        style.rejection_note = "no container written";
        file_diagnostics sink({"a.mv"}, style, out_stream, err_stream);
        sink.set_sources({script_a});
        sink.begin_script(0);
        sink.begin_assembly();
        sink.report(refused_line(4, "loadvar integer array , \"k\" , r01", related_position{0, span(7, 20, 20), ""}));
        sink.report(assembler_summary());
        sink.finish();
        if (format == diagnostic_format::text) {
            EXPECT_EQ(out_stream.str(), "");
            EXPECT_EQ(err_stream.str(), "a.mv:7:20: error: the assembler rejects the assembly line generated here\n"
                                        "\tset s = \"\xc3\xa9t\xc3\xa9\" + k\n"
                                        "\t                ^\n"
                                        "a.mv:7:20: note: generated line: loadvar integer array , \"k\" , r01\n"
                                        "a.mv:7:20: note: no container written\n");
        } else {
            const auto list = nlohmann::json::parse(out_stream.str())["diagnostics"];
            ASSERT_EQ(list.size(), 1U);
            EXPECT_EQ(list[0]["code"], "assembly-rejected");
            EXPECT_EQ(list[0]["file"], "a.mv");
            EXPECT_EQ(list[0]["range"]["start"]["line"], 6);
            EXPECT_EQ(list[0]["message"], "the assembler rejects the assembly line generated here\n"
                                          "generated line: loadvar integer array , \"k\" , r01\n"
                                          "no container written");
        }
    }
    std::ostringstream out_stream, err_stream;
    diagnostic_style style{true};
    style.rejection_note = "no container written";
    file_diagnostics sink({"a.mv"}, style, out_stream, err_stream);
    sink.begin_script(0);
    sink.begin_assembly();
    sink.report(refused_line(4, "loadvar integer array , \"k\" , r01", related_position{0, span(7, 20, 20), ""}));
    sink.report(assembler_summary());
    EXPECT_EQ(out_stream.str(), "Error(s) during parsing\n");
    EXPECT_EQ(err_stream.str(), "line 4: syntax error\n");
}

TEST(file_diagnostics, colour_marks_the_place_the_severity_and_the_caret) {
    std::ostringstream out_stream, err_stream;
    // The last flag turns colour on. The string streams are no terminal, so the escapes expected
    // below come from the style alone.
    file_diagnostics sink({"a.mv"}, diagnostic_style{false, diagnostic_format::text, false, true}, out_stream,
                          err_stream);
    sink.set_sources({script_a});
    sink.begin_script(0);
    diagnostic d = at(syntax(0, 2), span(2, 2, 8));
    d.continuation = {"more"};
    sink.report(d);
    // The streams are read without a call to finish, so this test also requires text messages to
    // be written as they are reported.
    EXPECT_EQ(out_stream.str(), "");
    // The place is bold, the word error bold red, the underline bold green and the word note bold
    // cyan. Each colour is reset before plain text follows, so the message and the quoted source
    // line stay uncoloured.
    EXPECT_EQ(err_stream.str(), "\033[1ma.mv:2:2: \033[0m\033[1;31merror:\033[0m syntax error\n"
                                "\tinteger count = 0\n"
                                "\t\033[1;32m^~~~~~~\033[0m\n"
                                "\033[1ma.mv:2:2: \033[0m\033[1;36mnote:\033[0m more\n");
}

// The machine formats gather every message, whatever its stream, into one document on the
// stream for standard output.
TEST(file_diagnostics, machine_formats_gather_one_document) {
    // The same three diagnostics go through both formats, so the two branches below can be
    // compared field by field.
    for (diagnostic_format format : {diagnostic_format::json, diagnostic_format::sarif}) {
        std::ostringstream out_stream, err_stream;
        // The space in the name tells a plain file name from a URI, where it has to become %20.
        // Colour is switched on here too, and the result must still parse as JSON.
        file_diagnostics sink({"a b.mv"}, diagnostic_style{false, format, true, true}, out_stream, err_stream);
        sink.set_sources({script_a});
        sink.begin_script(0);
        diagnostic d = at(compile_error(0, diagnostic_code::wrong_argument_types, "calling f", 7,
                                        {"received integer"}),
                          span(7, 10, 16));
        d.related = related_position{0, span(6, 10, 10), "f is declared here"};
        sink.report(d);
        // In text form this parser message would go to the error stream. Here it must join the
        // others in the one document.
        sink.report(at(syntax(0, 3), span(3, 2, 8)));
        // Belongs to the whole call and not to a script, so its entry must come without a file or
        // position.
        sink.report(make_diagnostic(diagnostic_code::container_too_large, diagnostic_origin::call, 0, {}, 0, "big"));
        // A document can be closed only when the last message is known, so nothing may reach the
        // stream before finish.
        EXPECT_EQ(out_stream.str(), "") << "nothing before finish";
        sink.finish();
        EXPECT_EQ(err_stream.str(), "");
        // Malformed output makes parse throw, which fails the test before any field is looked at.
        const auto document = nlohmann::json::parse(out_stream.str());
        if (format == diagnostic_format::json) {
            EXPECT_EQ(document["version"], diagnostics_json_version);
            const auto& list = document["diagnostics"];
            // Stops the test when the count is wrong, since the lines below index the list up to
            // entry 2.
            ASSERT_EQ(list.size(), 3U);
            EXPECT_EQ(list[0]["file"], "a b.mv");
            EXPECT_EQ(list[0]["range"], nlohmann::json::parse(R"({"start": {"line": 6, "character": 9},
                                                                  "end": {"line": 6, "character": 16}})"));
            // The value 1 means an error in the numbering of the Language Server Protocol.
            EXPECT_EQ(list[0]["severity"], 1);
            EXPECT_EQ(list[0]["code"], "wrong-argument-types");
            // Continuation lines are joined to the message with line feeds instead of becoming
            // separate notes as in text output.
            EXPECT_EQ(list[0]["message"], "calling f\nreceived integer");
            EXPECT_EQ(list[0]["relatedInformation"][0]["location"]["uri"], "a%20b.mv");
            EXPECT_EQ(list[0]["relatedInformation"][0]["location"]["range"]["start"]["line"], 5);
            // Entries keep the order of the reports, even though the text forms of the first two
            // belong to different streams.
            EXPECT_EQ(list[1]["code"], "syntax-error");
            EXPECT_FALSE(list[2].contains("file"));
            EXPECT_FALSE(list[2].contains("range"));
        } else {
            EXPECT_EQ(document["version"], "2.1.0");
            const auto& run = document["runs"][0];
            const auto& results = run["results"];
            ASSERT_EQ(results.size(), 3U);
            const auto& rules = run["tool"]["driver"]["rules"];
            // The count is held against the table of diagnostic kinds, not against the three
            // results reported here.
            EXPECT_EQ(rules.size(), diagnostic_kinds().size());
            // Follows the result's index into the rules, which catches an index that has drifted
            // from the order of the table.
            EXPECT_EQ(rules[results[0]["ruleIndex"].get<std::size_t>()]["id"], "wrong-argument-types");
            EXPECT_EQ(results[0]["level"], "error");
            EXPECT_EQ(results[0]["message"]["text"], "calling f\nreceived integer");
            const auto& location = results[0]["locations"][0]["physicalLocation"];
            EXPECT_EQ(location["artifactLocation"]["uri"], "a%20b.mv");
            // SARIF counts lines and columns from 1, so 7 and 10 stay as they are. Its end column
            // is exclusive, which turns the last byte 16 into 17.
            EXPECT_EQ(location["region"], nlohmann::json::parse(R"({"startLine": 7, "startColumn": 10,
                                                                     "endLine": 7, "endColumn": 17})"));
            // Stays 6, where the other format gives 5 for the same related span.
            EXPECT_EQ(results[0]["relatedLocations"][0]["physicalLocation"]["region"]["startLine"], 6);
            // The message about the whole call has no place, so the key itself must be absent, not
            // present with an empty list.
            EXPECT_FALSE(results[2].contains("locations"));
        }
    }
}

} // namespace
} // namespace morvane::tools
