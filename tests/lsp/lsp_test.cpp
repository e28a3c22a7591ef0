// The editor server in-process: frames and messages that a broken or hostile client sends, the
// conversion between the compiler's byte columns and the editor's UTF-16 characters, documents
// changed by ranges, and the workspace: its file, names resolved across its scripts, rename,
// diagnostics per script, formatting and cancellation. Neovim drives the real command in neovim_client.lua.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/diagnostic.hpp"
#include "lsp/diagnostics.hpp"
#include "lsp/framing.hpp"
#include "lsp/references.hpp"
#include "lsp/server.hpp"
#include "lsp/symbols.hpp"
#include "lsp/text.hpp"
#include "lsp/workspace.hpp"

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

namespace morvane::lsp {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with everything in it.
class scratch_folder {
public:
    scratch_folder() {
        static int made = 0;
        path_ = fs::temp_directory_path() /
                ("morvane-lsp-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::create_directories(path_);
    }
    ~scratch_folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::string uri(const std::string& name = {}) const {
        return lsp_path_uri(name.empty() ? path_ : path_ / name);
    }

private:
    fs::path path_;
};

json at(const std::string& uri, std::uint32_t line, std::uint32_t character, json more = json::object()) {
    more["textDocument"] = {{"uri", uri}};
    more["position"] = {{"line", line}, {"character", character}};
    return more;
}

std::string open(const std::string& uri, const std::string& text, int version = 1) {
    return notification("textDocument/didOpen",
                        {{"textDocument", {{"uri", uri}, {"languageId", "morvane"}, {"version", version}, {"text", text}}}});
}

std::string initialize_in(const std::string& root) {
    return request(1, "initialize", {{"rootUri", root}, {"capabilities", json::object()}}) + notification("initialized");
}

// The answer to request `id`: its result, or its error.
json answer_to(const session& s, int id) {
    for (const auto& m : s.messages)
        if (m.contains("id") && m["id"] == id)
            return m.contains("error") ? m["error"] : m["result"];
    ADD_FAILURE() << "no answer to " << id;
    return nullptr;
}

// "FILE:N" for each publication, in order: the file's name and how many messages it carried.
std::vector<std::string> publications(const session& s) {
    std::vector<std::string> lines;
    for (const auto& m : s.messages)
        if (m.value("method", "") == "textDocument/publishDiagnostics") {
            const std::string uri = m["params"]["uri"];
            lines.push_back(uri.substr(uri.rfind('/') + 1) + ":" + std::to_string(m["params"]["diagnostics"].size()));
        }
    return lines;
}

// "FILE line:character" for each Location.
std::vector<std::string> places(const json& locations) {
    std::vector<std::string> lines;
    for (const auto& l : locations) {
        const std::string uri = l["uri"];
        lines.push_back(uri.substr(uri.rfind('/') + 1) + " " + l["range"]["start"]["line"].dump() + ":" +
                        l["range"]["start"]["character"].dump());
    }
    return lines;
}

TEST(lsp_workspace, the_workspace_file_lists_scripts_host_first) {
    const fs::path folder = "/w";
    const auto entries = lsp_parse_workspace_file("# compile order\r\n"
                                                  "program.mv\r\n"
                                                  "\n"
                                                  "host natives.mv  \n"
                                                  "  lib/more.mv\n"
                                                  "host\t../shared/base.mv\n"
                                                  "./program.mv\n"
                                                  "host \n"
                                                  "host\n",
                                                  folder);
    std::vector<std::string> listed;
    for (const auto& e : entries)
        listed.push_back((e.host ? "host " : "") + e.path.string());
    EXPECT_EQ(listed, std::vector<std::string>({"host /w/natives.mv", "host /shared/base.mv", "/w/program.mv",
                                                "/w/lib/more.mv"}));

    struct uri_case {
        const char* uri;
        std::optional<std::string> path;
    };
    const uri_case uris[] = {
        {"file:///w/a%20b%25.mv", "/w/a b%.mv"},
        {"file://localhost/w/x.mv", "/w/x.mv"},
        {"file:///w/./sub/../x.mv", "/w/x.mv"},
        {"untitled:Untitled-1", std::nullopt},
        {"file://elsewhere/x.mv", std::nullopt},
    };
    for (const auto& c : uris) {
        SCOPED_TRACE(c.uri);
        const auto path = lsp_uri_path(c.uri);
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path);
    }
    EXPECT_EQ(lsp_path_uri("/w/a b%é.mv"), "file:///w/a%20b%25%C3%A9.mv");
    EXPECT_EQ(lsp_uri_path(lsp_path_uri("/w/a b%é.mv"))->string(), "/w/a b%é.mv");
}

const std::string natives_text = "type clock extends handle\n"
                                 "native print takes string text returns nothing\n"
                                 "native now takes nothing returns clock\n";
const std::string lib_text = "function twice takes integer n returns integer\n"
                             "    return n + n\n"
                             "endfunction\n";
const std::string program_text = "globals\n"
                                 "    clock started = null\n"
                                 "endglobals\n"
                                 "function main takes nothing returns nothing\n"
                                 "    local integer k = twice(2)\n"
                                 "    set started = now()\n"
                                 "    call print(\"k\")\n"
                                 "    call twice(k)\n"
                                 "endfunction\n";

// A workspace file that lists the host's script after a user's; the program is open with
// contents that differ from its file, the other two are read from disk.
class lsp_workspace_session : public ::testing::Test {
protected:
    lsp_workspace_session() {
        folder.write("morvane-workspace", "lib.mv\nhost natives.mv\nprogram.mv\n");
        folder.write("natives.mv", natives_text);
        folder.write("lib.mv", lib_text);
        // On disk the program still calls a function that does not exist; the editor's text wins.
        folder.write("program.mv", "function main takes nothing returns nothing\n    call missing()\nendfunction\n");
    }
    session serve_program(const std::string& requests) {
        return serve(initialize_in(folder.uri()) + open(program, program_text) + requests + shutdown_and_exit);
    }
    scratch_folder folder;
    const std::string program = folder.uri("program.mv");
};

TEST_F(lsp_workspace_session, names_resolve_across_the_scripts) {
    const session s = serve_program(
        request(2, "textDocument/definition", at(program, 4, 23)) +  // twice, in lib.mv
        request(3, "textDocument/definition", at(program, 5, 18)) +  // now, the host's native
        request(4, "textDocument/hover", at(program, 6, 11)) +       // print
        request(5, "textDocument/hover", at(program, 7, 15)) +       // k, a local
        request(6, "textDocument/references", at(program, 7, 9, {{"context", {{"includeDeclaration", true}}}})) +
        request(7, "textDocument/references", at(program, 7, 9, {{"context", {{"includeDeclaration", false}}}})) +
        // The type, where it is declared, returned by a native and given to a global.
        request(8, "textDocument/references", at(program, 1, 6, {{"context", {{"includeDeclaration", true}}}})) +
        request(9, "workspace/symbol", {{"query", "TW"}}) + request(10, "workspace/symbol", {{"query", ""}}) +
        request(11, "textDocument/definition", at(program, 6, 5)) +  // the keyword call
        request(12, "textDocument/references", at(program, 6, 5, {{"context", {{"includeDeclaration", true}}}})));
    // The program alone is published: the editor's text compiles after the host's script and
    // the library, and the files read from disk have nothing to say.
    EXPECT_EQ(publications(s), std::vector<std::string>({"program.mv:0"}));
    EXPECT_EQ(answer_to(s, 2), json({{"uri", folder.uri("lib.mv")}, {"range", range(0, 9, 0, 14)}}));
    EXPECT_EQ(answer_to(s, 3), json({{"uri", folder.uri("natives.mv")}, {"range", range(2, 7, 2, 10)}}));
    EXPECT_EQ(answer_to(s, 4)["contents"]["value"],
              "```morvane\nnative print takes string text returns nothing\n```\nnative, declared in natives.mv on line 2");
    EXPECT_EQ(answer_to(s, 5)["contents"]["value"], "```morvane\ninteger k\n```\nlocal of main, declared on line 5");
    EXPECT_EQ(places(answer_to(s, 6)), std::vector<std::string>({"lib.mv 0:9", "program.mv 4:22", "program.mv 7:9"}));
    EXPECT_EQ(places(answer_to(s, 7)), std::vector<std::string>({"program.mv 4:22", "program.mv 7:9"}));
    EXPECT_EQ(places(answer_to(s, 8)), std::vector<std::string>({"natives.mv 0:5", "natives.mv 2:33", "program.mv 1:4"}));
    ASSERT_EQ(answer_to(s, 9).size(), 1u);
    EXPECT_EQ(answer_to(s, 9)[0]["name"], "twice");
    EXPECT_EQ(answer_to(s, 9)[0]["kind"], 12);
    EXPECT_EQ(answer_to(s, 9)[0]["containerName"], "lib.mv");
    std::vector<std::string> all;
    for (const auto& symbol : answer_to(s, 10))
        all.push_back(symbol["name"]);
    EXPECT_EQ(all, std::vector<std::string>({"clock", "print", "now", "twice", "started", "main"}));
    EXPECT_EQ(answer_to(s, 11), nullptr);
    EXPECT_EQ(answer_to(s, 12), json::array());
}

TEST_F(lsp_workspace_session, rename_edits_every_script_or_says_why_not) {
    const session s = serve_program(
        request(2, "textDocument/prepareRename", at(program, 7, 11)) +
        request(3, "textDocument/rename", at(program, 7, 11, {{"newName", "double"}})) +
        request(4, "textDocument/prepareRename", at(program, 6, 9)) +  // print: the host's
        request(5, "textDocument/prepareRename", at(program, 6, 5)) +  // the keyword call
        request(6, "textDocument/rename", at(program, 4, 18, {{"newName", "n"}})));  // another function's
    const json prepared = answer_to(s, 2);
    EXPECT_EQ(prepared, json({{"range", range(7, 9, 7, 14)}, {"placeholder", "twice"}}));
    const json edit = answer_to(s, 3);
    ASSERT_TRUE(edit.contains("changes")) << edit.dump();
    auto edited = [&](const std::string& uri) {
        std::vector<std::string> lines;
        for (const auto& e : edit["changes"].value(uri, json::array()))
            lines.push_back(e["range"]["start"]["line"].dump() + ":" + e["range"]["start"]["character"].dump() + "-" +
                            e["range"]["end"]["character"].dump() + " " + e["newText"].get<std::string>());
        return lines;
    };
    EXPECT_EQ(edit["changes"].size(), 2u);
    EXPECT_EQ(edited(folder.uri("lib.mv")), std::vector<std::string>({"0:9-14 double"}));
    EXPECT_EQ(edited(program), std::vector<std::string>({"4:22-27 double", "7:9-14 double"}));
    EXPECT_EQ(answer_to(s, 4)["code"], -32803);
    EXPECT_EQ(answer_to(s, 4)["message"], "'print' is declared in the host's script natives.mv: the host knows it by that name");
    EXPECT_EQ(answer_to(s, 5), nullptr);
    EXPECT_EQ(answer_to(s, 6)["changes"][program].size(), 2u); // k's declaration and its use

    struct refusal {
        editor_position where;
        const char* name;
        const char* message;
    };
    const refusal refusals[] = {
        {{7, 11}, "main", "'main' is taken by the function declared in program.mv on line 4"},
        {{7, 11}, "clock", "'clock' is taken by the type declared in natives.mv on line 1"},
        {{4, 18}, "started", "'started' is taken by the global declared in program.mv on line 2"},
        {{1, 12}, "k", "'k' is taken by the local of main declared in program.mv on line 5"},
        {{7, 11}, "loop", "'loop' is a keyword"},
        {{7, 11}, "integer", "'integer' is a keyword"},
        {{7, 11}, "2x", "'2x' is not a name: a name is a letter, then letters, digits and underscores, and does not "
                         "end with an underscore"},
        {{7, 11}, "x_", nullptr},
        {{7, 11}, "", nullptr},
        {{7, 11}, "a b", nullptr},
        {{6, 9}, "say", "'print' is declared in the host's script natives.mv: the host knows it by that name"},
        {{6, 5}, "x", "there is no declared name here to rename"},
    };
    std::string requests;
    for (std::size_t i = 0; i < std::size(refusals); ++i)
        requests += request(static_cast<int>(20 + i), "textDocument/rename",
                            at(program, refusals[i].where.line, refusals[i].where.character,
                               {{"newName", refusals[i].name}}));
    const session refused = serve_program(requests);
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
        SCOPED_TRACE(refusals[i].name);
        const json error = answer_to(refused, static_cast<int>(20 + i));
        EXPECT_EQ(error["code"], -32803);
        if (refusals[i].message != nullptr)
            EXPECT_EQ(error["message"], refusals[i].message);
        else
            EXPECT_NE(error["message"].get<std::string>().find("is not a name"), std::string::npos) << error.dump();
    }
}

// The editor's text of a script stands in for its file; closing it brings the file back.
// Each script's messages come from compiling the whole list in order.
TEST_F(lsp_workspace_session, diagnostics_follow_every_script_of_the_workspace) {
    const std::string natives = folder.uri("natives.mv");
    const std::string renamed = std::string(natives_text).replace(natives_text.find("print"), 5, "say");
    const session s = serve_program(
        open(natives, renamed) +
        // A syntax error in the host's script: the scripts after it are not compiled.
        notification("textDocument/didChange", {{"textDocument", {{"uri", natives}, {"version", 2}}},
                                                {"contentChanges", json::array({{{"text", "native\n"}}})}}) +
        notification("textDocument/didClose", {{"textDocument", {{"uri", natives}}}}));
    EXPECT_EQ(publications(s), std::vector<std::string>({
                                   "program.mv:0",
                                   "natives.mv:0", "program.mv:2", // print is no longer declared
                                   "natives.mv:1", "program.mv:0", // the program is not compiled
                                   "natives.mv:0",                 // the file again: all is well
                               }));
    const json* unknown = nullptr;
    for (const auto& m : s.messages)
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == program &&
            !m["params"]["diagnostics"].empty())
            unknown = &m["params"]["diagnostics"][0];
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ((*unknown)["range"]["start"], json({{"line", 6}, {"character", 9}})) << unknown->dump();
    EXPECT_EQ((*unknown)["code"], "undefined-name");
    EXPECT_EQ((*unknown)["message"], "failed to find symbol print");
}

// The editor shows what `morvane check` shows: a syntax error in the explaining pass's words,
// and the warnings on by default, which the host's script does not draw.
TEST_F(lsp_workspace_session, diagnostics_carry_the_commands_explanations_and_warnings) {
    const std::string natives = folder.uri("natives.mv");
    const std::string mistyped = "    local integer n = \"12\"\n";
    std::string warned = program_text;
    warned.insert(warned.find("    set started"), mistyped);
    std::string unclosed = program_text;
    unclosed.replace(unclosed.find("    call twice(k)\n"), 18, "    if k == 1\n");
    auto change = [](const std::string& uri, int version, const std::string& text) {
        return notification("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                                      {"contentChanges", json::array({{{"text", text}}})}});
    };
    const session s = serve_program(
        change(program, 2, warned) +
        open(natives, natives_text + "function helper takes nothing returns nothing\n" + mistyped + "endfunction\n") +
        change(program, 3, unclosed));
    std::vector<json> shown; // the program's non-empty publications, in order
    for (const auto& m : s.messages)
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == program &&
            !m["params"]["diagnostics"].empty())
            shown.push_back(m["params"]["diagnostics"]);
    ASSERT_EQ(shown.size(), 2u) << s.messages.size();
    ASSERT_EQ(shown[0].size(), 1u) << shown[0].dump();
    EXPECT_EQ(shown[0][0]["code"], "assignment-type");
    EXPECT_EQ(shown[0][0]["severity"], 2);
    EXPECT_EQ(shown[0][0]["range"]["start"], json({{"line", 5}, {"character", 22}}));
    ASSERT_EQ(shown[1].size(), 1u) << shown[1].dump();
    EXPECT_EQ(shown[1][0]["code"], "syntax-error");
    EXPECT_EQ(shown[1][0]["message"], "expected 'then' at end of line");
    // The host's script, with the same mistake, stays clean.
    for (const auto& m : s.messages)
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == natives) {
            EXPECT_TRUE(m["params"]["diagnostics"].empty()) << m.dump();
        }
}

// Completion and signature help see what the scripts compiled before the document declare: the
// host's natives and types, another script's functions.
TEST_F(lsp_workspace_session, completion_offers_the_names_of_earlier_scripts) {
    const session s = serve_program(request(2, "textDocument/completion", at(program, 6, 9)) +   // call |print
                                    request(3, "textDocument/signatureHelp", at(program, 4, 28)) + // twice(|2)
                                    request(4, "textDocument/completion", at(program, 4, 10)));   // local |integer
    std::vector<std::string> called;
    const json after_call = answer_to(s, 2);
    for (const auto& item : after_call["items"])
        called.push_back(item["label"]);
    std::sort(called.begin(), called.end());
    EXPECT_EQ(called, std::vector<std::string>({"main", "now", "print", "twice"}));
    EXPECT_EQ(answer_to(s, 3)["signatures"][0]["label"], "twice(integer n) returns integer");
    bool clock = false;
    const json after_local = answer_to(s, 4);
    for (const auto& item : after_local["items"])
        clock = clock || item["label"] == "clock";
    EXPECT_TRUE(clock) << after_local.dump();
}

// Without a workspace file the open documents are the workspace, those without a function body
// first: a declaration script opened after the program still compiles before it.
TEST(lsp_workspace, without_a_workspace_file_the_open_documents_compile_declarations_first) {
    scratch_folder folder; // a root without a workspace file
    const std::string program = folder.uri("program.mv");
    const std::string natives = folder.uri("natives.mv");
    const session s = serve(initialize_in(folder.uri()) + open(folder.uri("lib.mv"), lib_text) +
                            open(program, program_text) + open(natives, natives_text) + request(2, "textDocument/definition", at(program, 6, 10)) +
                            request(3, "textDocument/hover", at(program, 4, 23)) +
                            notification("textDocument/didClose", {{"textDocument", {{"uri", natives}}}}) +
                            shutdown_and_exit);
    // The program has errors (an unknown type, unknown natives) until the natives are open,
    // and again once they are closed.
    const auto published = publications(s);
    ASSERT_EQ(published.size(), 6u);
    EXPECT_EQ(published[0], "lib.mv:0");
    EXPECT_NE(published[1], "program.mv:0");
    EXPECT_EQ(published[2], "natives.mv:0");
    EXPECT_EQ(published[3], "program.mv:0");
    EXPECT_EQ(published[4], "natives.mv:0");
    EXPECT_EQ(published[5], published[1]);
    EXPECT_EQ(answer_to(s, 2), json({{"uri", natives}, {"range", range(1, 7, 1, 12)}}));
    EXPECT_EQ(answer_to(s, 3)["contents"]["value"],
              "```morvane\nfunction twice takes integer n returns integer\n```\nfunction, declared in lib.mv on line 1");
}

TEST(lsp_server, a_request_cancelled_before_its_answer_gets_request_cancelled) {
    const std::string uri = "file:///c.mv";
    auto cancel = [](int id) { return notification("$/cancelRequest", {{"id", id}}); };
    const session s = serve(initialize + open(uri, lib_text) + request(5, "textDocument/hover", at(uri, 0, 10)) +
                            cancel(5) +
                            // A cancellation read before its request is no use.
                            cancel(6) + request(6, "textDocument/hover", at(uri, 0, 10)) +
                            // Shutdown changes the session: it is answered however it is cancelled.
                            request(99, "shutdown") + cancel(99) + notification("exit"));
    EXPECT_EQ(outline(s), std::vector<std::string>({"1:ok", "publish", "5:-32800", "6:ok", "99:ok"}));
    EXPECT_EQ(s.status, 0);
}

TEST(lsp_server, formatting_replaces_the_text_with_the_formatters) {
    struct formatting {
        const char* what;
        std::string text;
        json options;
        std::optional<std::string> formatted; // none: no edits
        json end;
    };
    const std::string rough = "function f takes integer n returns integer\nlocal integer x=n+1\n  return x\nendfunction\n";
    const formatting table[] = {
        {"spaces", rough, {{"tabSize", 2}, {"insertSpaces", true}},
         "function f takes integer n returns integer\n  local integer x = n + 1\n  return x\nendfunction\n",
         {{"line", 4}, {"character", 0}}},
        {"tabs, last line without its line end", rough.substr(0, rough.size() - 1),
         {{"tabSize", 4}, {"insertSpaces", false}},
         "function f takes integer n returns integer\n\tlocal integer x = n + 1\n\treturn x\nendfunction\n",
         {{"line", 3}, {"character", 11}}},
        {"already formatted", lib_text, {{"tabSize", 4}, {"insertSpaces", true}}, std::nullopt, nullptr},
        {"does not parse", "function f takes\n", {{"tabSize", 4}, {"insertSpaces", true}}, std::nullopt, nullptr},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const std::string uri = "file:///f.mv";
        const session s = serve(initialize + open(uri, c.text) +
                                request(2, "textDocument/formatting", {{"textDocument", {{"uri", uri}}}, {"options", c.options}}) +
                                shutdown_and_exit);
        const json edits = answer_to(s, 2);
        if (!c.formatted) {
            EXPECT_EQ(edits, json::array());
            continue;
        }
        ASSERT_EQ(edits.size(), 1u) << edits.dump();
        EXPECT_EQ(edits[0]["range"]["start"], json({{"line", 0}, {"character", 0}}));
        EXPECT_EQ(edits[0]["range"]["end"], c.end);
        EXPECT_EQ(edits[0]["newText"], *c.formatted);
    }
}

TEST(lsp_server, initialize_offers_exactly_what_is_served) {
    const session s = serve(initialize + shutdown_and_exit);
    std::vector<std::string> offered;
    const json capabilities = answer_to(s, 1)["capabilities"];
    for (const auto& [name, value] : capabilities.items())
        offered.push_back(name);
    EXPECT_EQ(offered, std::vector<std::string>({"completionProvider", "definitionProvider",
                                                 "documentFormattingProvider", "documentSymbolProvider",
                                                 "foldingRangeProvider", "hoverProvider", "positionEncoding",
                                                 "referencesProvider", "renameProvider", "semanticTokensProvider",
                                                 "signatureHelpProvider", "textDocumentSync",
                                                 "workspaceSymbolProvider"}));
    EXPECT_EQ(answer_to(s, 1)["capabilities"]["renameProvider"], json({{"prepareProvider", true}}));
}

} // namespace
} // namespace morvane::lsp

namespace morvane::lsp {
namespace {

// Every place a name stands in the tree, resolved as the compile resolves it across scripts.
TEST(lsp_references, names_resolve_where_the_compile_finds_them) {
    const std::string first = "type unit extends handle\n"
                              "globals\n"
                              "    integer count = 0\n"
                              "    unit array units\n"
                              "endglobals\n";
    const std::string second = "function pick takes integer count, unit u returns unit\n"
                               "    local integer i = 0\n"
                               "    loop\n"
                               "        exitwhen i > count\n"
                               "        set units[i] = u\n"
                               "        if i == 1 then\n"
                               "            set i = i + 2\n"
                               "        elseif units[i] == null then\n"
                               "            return units[i]\n"
                               "        endif\n"
                               "    endloop\n"
                               "    return u\n"
                               "endfunction\n"
                               "function later takes nothing returns code\n"
                               "    return function pick\n"
                               "endfunction\n"
                               "globals\n"
                               "    integer i = 0\n"
                               "endglobals\n";
    const document_symbols parsed[] = {document_symbols(first), document_symbols(second)};
    ASSERT_TRUE(parsed[0].parsed() && parsed[1].parsed());
    const workspace_script scripts[] = {{"file:///a.mv", "a.mv", first, &parsed[0], false, true},
                                        {"file:///b.mv", "b.mv", second, &parsed[1], false, true}};
    const workspace_index index(scripts);
    auto declared_at = [&](std::size_t script, std::uint32_t line, std::uint32_t character) -> std::string {
        const name_occurrence* o = index.occurrence_at(script, {line, character});
        if (o == nullptr)
            return "none";
        const name_declaration& d = index.declaration(o->declaration);
        return scripts[d.script].name + " " + std::to_string(d.name_span.first.line - 1) + ":" +
               std::to_string(d.name_span.first.column - 1);
    };
    struct lookup {
        const char* what;
        std::size_t script;
        std::uint32_t line, character;
        const char* declared;
    };
    const lookup table[] = {
        {"a parameter named like an earlier script's global is that global", 1, 3, 21, "a.mv 2:12"},
        {"a local wins over a global declared after its function", 1, 3, 17, "b.mv 1:18"},
        {"an array element assigned", 1, 4, 12, "a.mv 3:15"},
        {"a parameter", 1, 4, 23, "b.mv 0:40"},
        {"a parameter's type", 1, 0, 36, "a.mv 0:5"},
        {"a result type", 1, 0, 53, "a.mv 0:5"},
        {"a global's type", 0, 3, 4, "a.mv 0:5"},
        {"an element in an elseif condition", 1, 7, 15, "a.mv 3:15"},
        {"the target of a set in an if", 1, 6, 16, "b.mv 1:18"},
        {"a function reference", 1, 14, 21, "b.mv 0:9"},
        {"the later global's own name", 1, 17, 12, "b.mv 17:12"},
        {"a built-in type", 1, 0, 22, "none"},
        {"a keyword", 1, 2, 5, "none"},
        {"the parent named after extends", 0, 0, 20, "none"}, // handle is built in
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(declared_at(c.script, c.line, c.character), c.declared);
    }
    const name_occurrence* unit = index.occurrence_at(0, {0, 6});
    ASSERT_NE(unit, nullptr);
    std::vector<std::string> uses;
    for (const auto& o : index.references(unit->declaration, true))
        uses.push_back(scripts[o.script].name + " " + std::to_string(o.span.first.line - 1) + ":" +
                       std::to_string(o.span.first.column - 1));
    EXPECT_EQ(uses, std::vector<std::string>({"a.mv 0:5", "a.mv 3:4", "b.mv 0:35", "b.mv 0:50"}));
}

} // namespace
} // namespace morvane::lsp

namespace morvane::lsp {
namespace {

// What rename takes for a name is what the parser takes as a global's name.
TEST(lsp_references, a_new_name_is_one_the_parser_takes) {
    const char* const names[] = {"x", "a_b1", "Count2", "endfunctions", "x_", "_x", "2x", "a-b", "a b", "",
                                 "if", "endfunction", "integer", "handle", "true", "false", "null", "and", "é"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string text = "globals\n    integer " + std::string(name) + " = 0\nendglobals\n";
        const document_symbols parsed(text);
        EXPECT_EQ(lsp_is_name(name), parsed.parsed());
    }
}

} // namespace
} // namespace morvane::lsp

namespace morvane::lsp {
namespace {

// The workspace's requests with parameters that lack what they need get InvalidParams; past the
// end of a line or of the file they find no name.
TEST(lsp_server, workspace_requests_check_their_parameters) {
    const std::string uri = "file:///p.mv";
    const json references = {{"context", {{"includeDeclaration", true}}}};
    struct faulty {
        const char* what;
        const char* method;
        json params;
        json answer; // the result, or the error's code
    };
    const faulty table[] = {
        {"references without a context", "textDocument/references", at(uri, 0, 10), -32602},
        {"references of a document not open", "textDocument/references", at("file:///x.mv", 0, 10, references), -32602},
        {"references past the end of the line", "textDocument/references", at(uri, 0, 900, references), json::array()},
        {"references past the end of the file", "textDocument/references", at(uri, 90, 0, references), json::array()},
        {"rename without a new name", "textDocument/rename", at(uri, 0, 10), -32602},
        {"rename to a number", "textDocument/rename", at(uri, 0, 10, {{"newName", 3}}), -32602},
        {"prepareRename past the end of the file", "textDocument/prepareRename", at(uri, 90, 0), nullptr},
        {"definition at a huge character", "textDocument/definition", at(uri, 0, 4000000000u), nullptr},
        {"workspace symbols without a query", "workspace/symbol", json::object(), -32602},
        {"workspace symbols of a number", "workspace/symbol", {{"query", 1}}, -32602},
        {"formatting without options", "textDocument/formatting", {{"textDocument", {{"uri", uri}}}}, -32602},
        {"formatting by a negative width", "textDocument/formatting",
         {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", -1}, {"insertSpaces", true}}}}, -32602},
        {"formatting with spaces not a boolean", "textDocument/formatting",
         {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", "yes"}}}}, -32602},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const session s = serve(initialize + open(uri, lib_text) + request(2, c.method, c.params) + shutdown_and_exit);
        const json answer = answer_to(s, 2);
        if (c.answer.is_number())
            EXPECT_EQ(answer.value("code", 0), c.answer.get<int>()) << answer.dump();
        else
            EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(s.status, 0);
    }
}

} // namespace
} // namespace morvane::lsp
