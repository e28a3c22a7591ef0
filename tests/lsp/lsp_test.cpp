// The editor server in-process: frames and messages that a broken or hostile client sends, the
// conversion between the compiler's byte columns and the editor's UTF-16 characters, and
// documents changed by ranges. Neovim drives the real command in neovim_client.lua.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/diagnostic.hpp"
#include "lsp/diagnostics.hpp"
#include "lsp/framing.hpp"
#include "lsp/server.hpp"
#include "lsp/symbols.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {
namespace {

using nlohmann::json;

std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string request(int id, std::string_view method, const json& params = json::object()) {
    return framed(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}

std::string notification(std::string_view method, const json& params = json::object()) {
    return framed(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}

struct session {
    std::vector<json> messages; // everything the server sent, in order
    int status = -1;
};

// Runs a server over `input` and reads back every frame it wrote.
session serve(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    lsp_server server(out);
    session result;
    result.status = server.run(in);
    std::istringstream written(out.str());
    for (;;) {
        frame f = lsp_read_frame(written);
        if (f.status == frame_status::end)
            break;
        EXPECT_EQ(f.status, frame_status::message) << f.problem;
        result.messages.push_back(json::parse(f.body));
    }
    return result;
}

// "id:code" for an error response, "id:ok" for a result, "publish" for diagnostics.
std::vector<std::string> outline(const session& s) {
    std::vector<std::string> lines;
    for (const auto& m : s.messages) {
        if (m.contains("method")) {
            lines.push_back(m["method"] == "textDocument/publishDiagnostics" ? "publish" : m["method"].dump());
            continue;
        }
        std::string id = m.at("id").dump();
        lines.push_back(m.contains("error") ? id + ":" + m["error"]["code"].dump() : id + ":ok");
    }
    return lines;
}

const std::string initialize = request(1, "initialize") + notification("initialized");
const std::string shutdown_and_exit = request(99, "shutdown") + notification("exit");

struct faulty_input {
    const char* name;
    std::string input;
    std::vector<std::string> answers; // between the initialize's answer and the shutdown's
};

// Each fault is answered as the protocol says, and the session goes on to a clean shutdown.
TEST(lsp_server, answers_faulty_frames_and_messages_and_recovers) {
    const std::vector<faulty_input> cases = {
        {"body not JSON", framed("{x}"), {"null:-32700"}},
        {"invalid UTF-8 in a string", framed("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"\xff\"}"), {"null:-32700"}},
        {"empty body", framed(""), {"null:-32700"}},
        {"a batch", framed("[1,2]"), {"null:-32600"}},
        {"a bare number", framed("7"), {"null:-32600"}},
        {"no jsonrpc member", framed(R"({"id":5,"method":"shutdown"})"), {"5:-32600"}},
        {"wrong jsonrpc version", framed(R"({"jsonrpc":"1.0","id":5,"method":"shutdown"})"), {"5:-32600"}},
        {"method not a string", framed(R"({"jsonrpc":"2.0","id":6,"method":7})"), {"6:-32600"}},
        {"id an object", framed(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})"), {"null:-32600"}},
        {"unknown request", request(7, "textDocument/nothing"), {"7:-32601"}},
        {"string id kept", framed(R"({"jsonrpc":"2.0","id":"x","method":"nothing"})"), {"\"x\":-32601"}},
        {"unknown notification", notification("$/nothing"), {}},
        {"cancellation", notification("$/cancelRequest", {{"id", 1}}), {}},
        {"a response from the client", framed(R"({"jsonrpc":"2.0","id":3,"result":null})"), {}},
        {"no Content-Length", "Content-Type: application/json\r\n\r\n", {"null:-32700"}},
        {"Content-Length not a number", "Content-Length: 12a\r\n\r\n", {"null:-32700"}},
        {"Content-Length negative", "Content-Length: -1\r\n\r\n", {"null:-32700"}},
        {"header without colon", "garbage\r\n\r\n", {"null:-32700"}},
        {"a faulty line beside a length: the body is skipped", "garbage\r\nContent-Length: 2\r\n\r\n{}",
         {"null:-32700"}},
        {"a faulty length, then a good one", "Content-Length: x\r\nContent-Length: 2\r\n\r\n{}", {"null:-32700"}},
        {"header line too long", std::string(5000, 'x') + "\r\n\r\n", {"null:-32700"}},
        {"lower-case header and LF line ends", "content-length: 2\n\n{}", {"null:-32600"}},
        {"deep nesting", framed(std::string(100000, '[') + std::string(100000, ']')), {"null:-32600"}},
        {"second initialize", request(8, "initialize"), {"8:-32600"}},
        {"didOpen without text",
         notification("textDocument/didOpen", {{"textDocument", {{"uri", "file:///a.mv"}, {"version", 1}}}}),
         {}},
        {"didChange of a document not open",
         notification("textDocument/didChange",
                      {{"textDocument", {{"uri", "file:///none.mv"}, {"version", 2}}},
                       {"contentChanges", json::array({{{"text", "x"}}})}}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const session s = serve(initialize + c.input + shutdown_and_exit);
        std::vector<std::string> expected = {"1:ok"};
        expected.insert(expected.end(), c.answers.begin(), c.answers.end());
        expected.push_back("99:ok");
        EXPECT_EQ(outline(s), expected);
        EXPECT_EQ(s.status, 0);
    }
}

TEST(lsp_server, lifecycle_decides_answers_and_exit_status) {
    // Before initialize a request is refused and a notification dropped; exit without a
    // shutdown ends with 1.
    session s = serve(request(2, "shutdown") +
                      notification("textDocument/didOpen",
                                   {{"textDocument", {{"uri", "file:///a.mv"}, {"version", 1}, {"text", "x"}}}}) +
                      notification("exit"));
    EXPECT_EQ(outline(s), std::vector<std::string>({"2:-32002"}));
    EXPECT_EQ(s.status, 1);

    // After shutdown, requests are invalid; exit ends with 0 and nothing after it is read.
    s = serve(initialize + request(2, "shutdown") + request(3, "initialize") + notification("exit") +
              request(4, "shutdown"));
    EXPECT_EQ(outline(s), std::vector<std::string>({"1:ok", "2:ok", "3:-32600"}));
    EXPECT_EQ(s.status, 0);

    // The stream ending inside a frame, without a shutdown: status 1.
    s = serve(initialize + "Content-Length: 50\r\n\r\n{\"jsonrpc\"");
    EXPECT_EQ(outline(s), std::vector<std::string>({"1:ok"}));
    EXPECT_EQ(s.status, 1);
}

TEST(lsp_framing, a_body_past_the_limit_is_skipped_and_the_next_frame_read) {
    std::istringstream in("Content-Length: 11\r\n\r\n{\"a\":12345}" + framed("{}"));
    frame f = lsp_read_frame(in, 10);
    EXPECT_EQ(f.status, frame_status::too_long);
    EXPECT_TRUE(f.body.empty());
    f = lsp_read_frame(in, 10);
    EXPECT_EQ(f.status, frame_status::message);
    EXPECT_EQ(f.body, "{}");
    EXPECT_EQ(lsp_read_frame(in, 10).status, frame_status::end);
}

// é is two bytes and one unit, € three bytes and one unit, 😀 four bytes and two units.
TEST(lsp_text, byte_columns_and_utf16_characters_convert_both_ways) {
    const std::string text = "ab\r\n\xC3\xA9x\xE2\x82\xAC\xF0\x9F\x98\x80y\rlast\nend";
    const line_index lines(text);
    ASSERT_EQ(lines.line_count(), 4u);
    EXPECT_EQ(lines.line(text, 1), "\xC3\xA9x\xE2\x82\xAC\xF0\x9F\x98\x80y");
    EXPECT_EQ(lines.line(text, 2), "last");
    EXPECT_EQ(lines.line(text, 9), "");

    struct conversion {
        std::size_t line, byte_column;
        editor_position editor;
    };
    const conversion table[] = {
        {0, 0, {0, 0}}, {0, 2, {0, 2}}, {0, 9, {0, 2}},   // past the end stays at the end
        {1, 0, {1, 0}}, {1, 1, {1, 1}}, {1, 2, {1, 1}},   // inside é counts it whole
        {1, 3, {1, 2}}, {1, 6, {1, 3}}, {1, 10, {1, 5}},  // after x, after €, after 😀
        {1, 11, {1, 6}}, {3, 3, {3, 3}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.byte_column));
        EXPECT_EQ(lines.to_editor(text, c.line, c.byte_column), c.editor);
    }

    struct offset {
        editor_position editor;
        std::size_t byte;
    };
    const offset offsets[] = {
        {{0, 0}, 0},   {{0, 2}, 2},   {{0, 7}, 2},  // past the line's end: before its CR LF
        {{1, 0}, 4},   {{1, 1}, 6},   {{1, 2}, 7},  {{1, 3}, 10}, {{1, 5}, 14}, {{1, 6}, 15},
        {{1, 4}, 14},  // inside 😀's surrogate pair: after it
        {{2, 0}, 16},  {{3, 3}, 24},  {{4, 0}, 24}, {{40, 2}, 24}, // past the last line: the end
    };
    for (const auto& c : offsets) {
        SCOPED_TRACE(std::to_string(c.editor.line) + ":" + std::to_string(c.editor.character));
        EXPECT_EQ(lines.to_offset(text, c.editor), c.byte);
    }
}

json range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

TEST(lsp_diagnostics, spans_become_ranges_on_utf16_characters) {
    const std::string text = "line one\n  \xF0\x9F\x98\x80 name + more\n";
    struct placed {
        const char* what;
        source_span span;
        std::uint32_t line;
        json expected;
    };
    const placed table[] = {
        {"a name after a four-byte character", {{2, 8}, {2, 11}}, 2, range(1, 5, 1, 9)},
        {"a span ending on a four-byte character's first byte", {{1, 6}, {2, 3}}, 1, range(0, 5, 1, 4)},
        {"a position without its last byte", {{2, 8}, {}}, 2, range(1, 5, 1, 6)},
        {"a line without columns covers the line", {{2, 0}, {2, 0}}, 2, range(1, 0, 1, 16)},
        {"no span: the line the library names", {}, 1, range(0, 0, 0, 8)},
        {"nothing known: the start", {}, 0, range(0, 0, 0, 0)},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        diagnostic d = make_diagnostic(diagnostic_code::undefined_name, diagnostic_origin::script, 0, c.span, c.line,
                                       "failed to find symbol name", "name");
        EXPECT_EQ(lsp_diagnostic(d, text, "file:///a.mv")["range"], c.expected);
    }
}

TEST(lsp_diagnostics, fields_follow_the_value) {
    diagnostic d = make_diagnostic(diagnostic_code::wrong_argument_types, diagnostic_origin::script, 0,
                                   {{1, 1}, {1, 4}}, 1, "calling f with the wrong types passed in", "f");
    d.continuation = {"received string", "expected integer"};
    d.level = severity::warning;
    d.related = related_position{0, {{2, 1}, {2, 3}}, "declared here"};
    const json expected = {
        {"range", range(0, 0, 0, 4)},
        {"severity", 2},
        {"code", "wrong-argument-types"},
        {"source", "morvane"},
        {"message", "calling f with the wrong types passed in\nreceived string\nexpected integer"},
        {"relatedInformation",
         json::array({{{"location", {{"uri", "file:///a.mv"}, {"range", range(1, 0, 1, 3)}}},
                       {"message", "declared here"}}})},
    };
    EXPECT_EQ(lsp_diagnostic(d, "call\nabc\n", "file:///a.mv"), expected);
}

// Changes by ranges, as an editor sends them while typing, are applied in order; the
// diagnostics published after each are those of the text they make.
TEST(lsp_server, range_changes_edit_the_document_the_compile_sees) {
    const std::string uri = "file:///w.mv";
    auto change = [&](int version, json changes) {
        return notification("textDocument/didChange",
                            {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}});
    };
    auto edit = [](std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2, std::string text) {
        return json{{"range", range(l1, c1, l2, c2)}, {"text", std::move(text)}};
    };
    const std::string opened = "function f takes nothing returns nothing\n"
                               "    local string s = \"\xF0\x9F\x98\x80\" + nope\n"
                               "endfunction\n";
    const session s = serve(
        initialize +
        notification("textDocument/didOpen",
                     {{"textDocument", {{"uri", uri}, {"languageId", "morvane"}, {"version", 1}, {"text", opened}}}}) +
        // "nope" starts at UTF-16 character 28 (the emoji counts two): mend it to a literal.
        change(2, json::array({edit(1, 28, 1, 32, "\"x\"")})) +
        // Faulty changes are dropped whole, unanswered, and leave the text as it was: a version
        // that is no number, and a second change without its range's end.
        notification("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", "3"}}},
                                                {"contentChanges", json::array({{{"text", "garbage"}}})}}) +
        change(3, json::array({{{"text", "garbage"}},
                               {{"range", {{"start", {{"line", 0}, {"character", 0}}}}}, {"text", "x"}}})) +
        // Two changes in one message, the second on the text the first made: insert a line, then
        // misspell a name on it; a range past the line's end ends at the line's end.
        change(3, json::array({edit(2, 0, 2, 0, "    set s = t\n"), edit(2, 12, 2, 99, "tt")})) +
        // A whole-text change replaces everything.
        change(4, json::array({{{"text", "function g takes nothing returns nothing\nendfunction\n"}}})) +
        notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}) + shutdown_and_exit);
    ASSERT_EQ(outline(s), std::vector<std::string>({"1:ok", "publish", "publish", "publish", "publish", "publish",
                                                    "99:ok"}));
    auto diagnostics = [&](std::size_t i) { return s.messages[i]["params"]["diagnostics"]; };
    auto messages = [&](std::size_t i) {
        std::vector<std::string> texts;
        for (const auto& d : diagnostics(i))
            texts.push_back(d["message"].get<std::string>() + " @" + d["range"]["start"].dump());
        return texts;
    };
    const std::string at_nope = " @{\"character\":28,\"line\":1}";
    EXPECT_EQ(messages(1), std::vector<std::string>({"failed to find symbol nope" + at_nope,
                                                     "failed to find symbol nope" + at_nope}));
    EXPECT_EQ(s.messages[1]["params"]["version"], 1);
    EXPECT_TRUE(diagnostics(2).empty());
    EXPECT_EQ(messages(3).at(0), "failed to find symbol tt @{\"character\":12,\"line\":2}");
    EXPECT_EQ(s.messages[3]["params"]["version"], 3);
    EXPECT_TRUE(diagnostics(4).empty());
    EXPECT_TRUE(diagnostics(5).empty()); // closing clears what the editor shows
    EXPECT_FALSE(s.messages[5]["params"].contains("version"));
}

} // namespace
} // namespace morvane::lsp

namespace morvane::lsp {
namespace {

const std::string declarations = "type clock extends handle\n"
                                 "globals\n"
                                 "    constant integer limit = 3\n"
                                 "    real total = 0\n"
                                 "endglobals\n"
                                 "native now takes nothing returns clock\n"
                                 "function add takes integer n, real x returns real\n"
                                 "    local real sum = x\n"
                                 "    set total = sum + n\n"
                                 "    return total\n"
                                 "endfunction\n";

// name, kind and the children's names of each outline entry, and where its name stands.
TEST(lsp_symbols, outline_lists_declarations_with_their_parameters_and_locals) {
    const document_symbols symbols(declarations);
    ASSERT_TRUE(symbols.parsed());
    std::vector<std::string> entries;
    for (const auto& s : symbols.outline()) {
        std::string entry = s["name"].get<std::string>() + "/" + s["kind"].dump() + " '" +
                            s["detail"].get<std::string>() + "' " + s["selectionRange"]["start"]["line"].dump() + ":" +
                            s["selectionRange"]["start"]["character"].dump();
        for (const auto& child : s.value("children", json::array()))
            entry += " [" + child["name"].get<std::string>() + "/" + child["kind"].dump() + "]";
        entries.push_back(entry);
    }
    EXPECT_EQ(entries, std::vector<std::string>({
                           "clock/5 'type clock extends handle' 0:5",
                           "limit/14 'constant integer limit' 2:21",
                           "total/13 'real total' 3:9",
                           "now/12 'native now takes nothing returns clock' 5:7",
                           "add/12 'function add takes integer n, real x returns real' 6:9 [n/13] [x/13] [sum/13]",
                       }));
    EXPECT_EQ(symbols.outline()[4]["range"], range(6, 0, 10, 11));
}

TEST(lsp_symbols, a_name_resolves_to_its_declaration) {
    const document_symbols symbols(declarations);
    struct lookup {
        editor_position at;
        std::optional<json> declared;
        const char* role;
    };
    const lookup table[] = {
        {{8, 16}, range(7, 15, 7, 18), "local of add"},      // sum
        {{8, 19}, range(7, 15, 7, 18), "local of add"},      // just after "sum"
        {{8, 22}, range(6, 27, 6, 28), "parameter of add"},  // n
        {{9, 12}, range(3, 9, 3, 14), "global"},             // total
        {{6, 10}, range(6, 9, 6, 12), "function"},           // add, at its own declaration
        {{5, 34}, range(0, 5, 0, 10), "type"},               // clock as a result type
        {{9, 4}, std::nullopt, ""},                          // the keyword return
        {{8, 20}, std::nullopt, ""},                         // between names
        {{40, 0}, std::nullopt, ""},                         // past the last line
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::to_string(c.at.line) + ":" + std::to_string(c.at.character));
        EXPECT_EQ(symbols.definition(c.at), c.declared);
        auto hover = symbols.hover(c.at);
        ASSERT_EQ(hover.has_value(), c.declared.has_value());
        if (hover) {
            EXPECT_NE(hover->at("contents").at("value").get<std::string>().find(c.role), std::string::npos)
                << hover->dump();
        }
    }
    EXPECT_EQ(symbols.hover({6, 10})->at("contents").at("value"),
              "```morvane\nfunction add takes integer n, real x returns real\n```\nfunction, declared on line 7");
}

// A parameter named like a global declared before it is overridden by that global, as the
// compile resolves it.
TEST(lsp_symbols, an_earlier_global_wins_over_a_parameter_of_its_name) {
    const document_symbols symbols("globals\n    integer count = 1\nendglobals\n"
                                   "function f takes integer count returns integer\n    return count\nendfunction\n");
    EXPECT_EQ(symbols.definition({4, 12}), range(1, 12, 1, 17));
}

TEST(lsp_server, symbol_requests_need_an_open_document_that_parses) {
    auto at = [](const std::string& uri, std::uint32_t line, std::uint32_t character) {
        return json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    };
    auto open = [](const std::string& uri, const std::string& text) {
        return notification("textDocument/didOpen",
                            {{"textDocument", {{"uri", uri}, {"languageId", "morvane"}, {"version", 1}, {"text", text}}}});
    };
    const session s = serve(initialize + open("file:///d.mv", declarations) +
                            open("file:///broken.mv", "function f takes nothing\n") +
                            request(2, "textDocument/definition", at("file:///d.mv", 9, 12)) +
                            // After a change the answers come from the new text: two lines above move
                            // the declaration down.
                            notification("textDocument/didChange",
                                         {{"textDocument", {{"uri", "file:///d.mv"}, {"version", 2}}},
                                          {"contentChanges", json::array({{{"text", "\n\n" + declarations}}})}}) +
                            request(8, "textDocument/definition", at("file:///d.mv", 11, 12)) +
                            request(3, "textDocument/hover", at("file:///none.mv", 0, 0)) +
                            request(4, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///broken.mv"}}}}) +
                            request(5, "textDocument/hover", at("file:///broken.mv", 0, 10)) +
                            request(6, "textDocument/definition", {{"textDocument", {{"uri", "file:///d.mv"}}}}) +
                            // A negative line is no position.
                            request(7, "textDocument/hover",
                                    {{"textDocument", {{"uri", "file:///d.mv"}}},
                                     {"position", {{"line", -1}, {"character", 0}}}}) +
                            shutdown_and_exit);
    ASSERT_EQ(outline(s), std::vector<std::string>({"1:ok", "publish", "publish", "2:ok", "publish", "8:ok", "3:-32602",
                                                    "4:ok", "5:ok", "6:-32602", "7:-32602", "99:ok"}));
    EXPECT_EQ(s.messages[3]["result"], json({{"uri", "file:///d.mv"}, {"range", range(3, 9, 3, 14)}}));
    EXPECT_EQ(s.messages[5]["result"], json({{"uri", "file:///d.mv"}, {"range", range(5, 9, 5, 14)}}));
    EXPECT_EQ(s.messages[7]["result"], json::array());
    EXPECT_EQ(s.messages[8]["result"], nullptr);
}

} // namespace
} // namespace morvane::lsp
