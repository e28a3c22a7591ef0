// The editor server's editing features in-process: completion in each context a cursor can be
// in, signature help inside a call's parentheses, semantic tokens decoded back to positions, and
// folding ranges, on scripts that parse and on scripts being typed. neovim_editing.lua asks the
// real command for them through Neovim's client.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/completion.hpp"
#include "lsp/folding.hpp"
#include "lsp/framing.hpp"
#include "lsp/semantic_tokens.hpp"
#include "lsp/server.hpp"
#include "lsp/symbols.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {
namespace {

using nlohmann::json;

const std::string script = "type clock extends handle\n"
                           "globals\n"
                           "    constant integer limit = 3\n"
                           "    real total = 0\n"
                           "endglobals\n"
                           "native now takes nothing returns clock\n"
                           "function add takes integer n, real x returns real\n"
                           "    local real sum = x\n"
                           "    local real total = 1\n"
                           "    set total = sum + n\n"
                           "    return total\n"
                           "endfunction\n"
                           "type later extends handle\n"
                           "function last takes nothing returns nothing\n"
                           "endfunction\n";

// A script with `|` marking the cursor: the text without it and the cursor's position (the
// text before it is ASCII, so bytes are UTF-16 units).
struct marked {
    std::string text;
    editor_position at;
};

marked mark(const std::string& with_cursor) {
    const std::size_t bar = with_cursor.find('|');
    marked m{with_cursor.substr(0, bar) + with_cursor.substr(bar + 1), {}};
    const std::string before = with_cursor.substr(0, bar);
    m.at.line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
    m.at.character = static_cast<std::uint32_t>(bar - line_start);
    return m;
}

// `script` with line `line` (0-based) replaced by `replacement`, which holds the cursor.
std::string with_line(std::size_t line, const std::string& replacement) {
    std::istringstream in(script);
    std::string out, l;
    for (std::size_t i = 0; std::getline(in, l); ++i)
        out += (i == line ? replacement : l) + "\n";
    return out;
}

// The completion with names from the document's tree, as the server takes them after a hover;
// the same must come from the declarations a parse of completion's own finishes.
json complete(const std::string& with_cursor) {
    const marked m = mark(with_cursor);
    const document_symbols parse(m.text);
    json with_parse = lsp_completion(m.text, line_index(m.text), lsp_script_names(m.text, parse.tree()), m.at);
    EXPECT_EQ(lsp_completion(m.text, line_index(m.text), lsp_script_names(m.text, nullptr), m.at), with_parse)
        << with_cursor;
    return with_parse;
}

std::vector<std::string> labels(const json& list) {
    std::vector<std::string> names;
    for (const json& item : list.at("items"))
        names.push_back(item.at("label").get<std::string>());
    return names;
}

using words = std::vector<std::string>;
const words body_keywords = {"local", "set", "call", "if", "elseif", "else", "endif", "loop",
                             "exitwhen", "endloop", "return", "endfunction"};
const words types_before_later = {"integer", "real", "string", "boolean", "handle", "code", "clock"};

TEST(lsp_completion, offers_what_may_stand_at_the_cursor) {
    struct context {
        const char* what;
        std::string text;
        words expected;
    };
    words values = {"n", "x", "sum", "total", "limit", "now", "add", "true", "false", "null", "not", "function"};
    words assignable = {"n", "x", "sum", "total"};
    words with_nothing = types_before_later;
    with_nothing.push_back("later");
    with_nothing.push_back("nothing");
    const std::vector<context> table = {
        {"a statement's start in a body", with_line(9, "    |"), body_keywords},
        {"a keyword being typed at a statement's start", with_line(9, "    ret|"), body_keywords},
        {"a declaration's start", "|\n" + script, {"function", "native", "constant", "type", "globals"}},
        {"a globals block's line", with_line(3, "    |"),
         {"integer", "real", "string", "boolean", "handle", "code", "clock", "constant", "endglobals"}},
        {"after local: types declared before the cursor", with_line(8, "    local |"), types_before_later},
        {"after takes: types and nothing", with_line(13, "function last takes |"), with_nothing},
        {"after a comma among the parameters", with_line(13, "function last takes integer a, |"), with_nothing},
        {"after call: functions and natives declared so far", with_line(9, "    call |"), {"now", "add"}},
        {"after call, a name being typed", with_line(9, "    call ad|"), {"now", "add"}},
        {"after set: variables that may change", with_line(9, "    set |"), assignable},
        {"a function as a code value: no natives", with_line(9, "    set sum = function |"), {"add"}},
        {"an expression", with_line(10, "    return sum + |"), values},
        {"inside an index", with_line(10, "    return limit[|"), values},
        {"after a condition's value", with_line(9, "    if sum |"), {"and", "or", "then"}},
        {"a new local's name", with_line(8, "    local real |"), {}},
        {"a new parameter's name", with_line(13, "function last takes clock |"), {}},
        {"a new function's name", with_line(13, "function |"), {}},
        {"a new global's name", with_line(3, "    real |"), {}},
        {"in a comment", with_line(9, "    set total = sum + n // call |"), {}},
        {"in a string", with_line(9, "    call print(\"call |"), {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labels(complete(c.text)), c.expected) << c.text;
    }
}

TEST(lsp_completion, items_carry_their_kind_and_declaration) {
    const json list = complete(with_line(10, "    return |"));
    auto item = [&](const std::string& label) {
        for (const json& i : list["items"])
            if (i["label"] == label)
                return i["detail"].get<std::string>() + " / " + i["kind"].dump();
        return std::string("absent");
    };
    EXPECT_EQ(item("n"), "integer (parameter of add) / 6");
    // The local shadows the global of its name.
    EXPECT_EQ(item("total"), "real (local of add) / 6");
    EXPECT_EQ(item("limit"), "constant integer (global) / 21");
    EXPECT_EQ(item("now"), "native takes nothing returns clock / 3");
    EXPECT_EQ(item("add"), "function takes integer n, real x returns real / 3");
    EXPECT_EQ(item("null"), "keyword / 14");
    EXPECT_EQ(item("last"), "absent"); // declared after the cursor
}

// A script being typed does not parse; its names come from the lines above the cursor's, and
// when those do not parse either, keywords and the built-in types are all it gets.
TEST(lsp_completion, a_script_that_does_not_parse_still_completes) {
    EXPECT_EQ(labels(complete(with_line(9, "    call add(sum, |"))), (words{"n", "x", "sum", "total", "limit", "now",
                                                                             "add", "true", "false", "null", "not",
                                                                             "function"}));
    // An if and a loop left open above the cursor are closed for the names' parse.
    EXPECT_EQ(labels(complete(with_line(9, "    loop\n    if true then\n    set |"))), (words{"n", "x", "sum", "total"}));
    // A syntax error below the cursor's function: the names come from the declarations before it.
    EXPECT_EQ(labels(complete(with_line(9, "    set |") + "function broken takes\n")), (words{"n", "x", "sum", "total"}));
    // A long globals block is read in pieces; the cursor inside it, left open, is in it still.
    std::string long_block = "type unit extends handle\nglobals\n";
    for (int i = 0; i < 1500; ++i)
        long_block += "    integer g" + std::to_string(i) + "\n";
    EXPECT_EQ(labels(complete(long_block + "    |\n")),
              (words{"integer", "real", "string", "boolean", "handle", "code", "unit", "constant", "endglobals"}));
    EXPECT_EQ(labels(complete(long_block + "endglobals\nfunction f takes nothing returns nothing\n    set g1499 = |"))
                  .size(),
              1500u + 6); // the globals, f and five keywords
    // A line that does not parse above the cursor's declaration: the names declared before it.
    EXPECT_EQ(labels(complete("function f takes nothing returns nothing\nendfunction\nfunction g takes\n"
                              "endfunction\nfunction h takes nothing returns nothing\n    call |")),
              words{"f"});
    const std::string also_broken = "function f takes\n" + with_line(9, "    call |");
    EXPECT_EQ(labels(complete(also_broken)), words{});
    EXPECT_EQ(labels(complete("function f takes\n" + with_line(9, "    |"))), body_keywords);
    EXPECT_EQ(labels(complete("function f takes\n" + with_line(9, "    local |"))),
              (words{"integer", "real", "string", "boolean", "handle", "code"}));
}

json signature(const std::string& with_cursor) {
    const marked m = mark(with_cursor);
    const document_symbols parse(m.text);
    json with_parse = lsp_signature_help(m.text, line_index(m.text), lsp_script_names(m.text, parse.tree()), m.at);
    EXPECT_EQ(lsp_signature_help(m.text, line_index(m.text), lsp_script_names(m.text, nullptr), m.at), with_parse)
        << with_cursor;
    return with_parse;
}

TEST(lsp_signature_help, names_the_innermost_call_and_its_active_parameter) {
    const std::string add_label = "add(integer n, real x) returns real";
    struct call_case {
        const char* what;
        std::string text;
        std::string label; // empty for no help
        int active;
    };
    const std::vector<call_case> table = {
        {"first argument", with_line(9, "    call add(|)"), add_label, 0},
        {"second argument", with_line(9, "    call add(1, |)"), add_label, 1},
        {"a call being typed", with_line(9, "    call add(n, sum + |"), add_label, 1},
        {"inside parentheses within the call", with_line(9, "    call add((1 + |"), add_label, 0},
        {"a nested call", with_line(9, "    call add(1, add(|"), add_label, 0},
        {"a call of a native", with_line(9, "    set total = now(|"), "now() returns clock", 0},
        {"after the call is closed", with_line(9, "    call add(1, 2)|"), "", 0},
        {"an argument's own call closed", with_line(9, "    call add(now(), |"), add_label, 1},
        {"outside any call", with_line(9, "    set total = |"), "", 0},
        {"a function nothing declares", with_line(9, "    call nope(|"), "", 0},
        {"a comma in a string", with_line(9, "    call add(\",|"), "", 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const json help = signature(c.text);
        if (c.label.empty()) {
            EXPECT_TRUE(help.is_null()) << help.dump();
            continue;
        }
        ASSERT_TRUE(help.is_object());
        EXPECT_EQ(help["signatures"][0]["label"], c.label);
        EXPECT_EQ(help["activeParameter"], c.active);
    }
    // Each parameter's label is its place in the signature's label.
    EXPECT_EQ(signature(with_line(9, "    call add(|"))["signatures"][0]["parameters"],
              json::parse(R"([{"label":[4,13]},{"label":[15,21]}])"));
}

// The quintuples decoded back: "line:character length type modifiers" for each token.
std::vector<std::string> decoded(const std::string& text) {
    const document_symbols parse(text);
    const json legend = lsp_semantic_legend();
    const json data = lsp_semantic_tokens(text, line_index(text), parse.tree())["data"];
    std::vector<std::string> tokens;
    std::uint32_t line = 0, character = 0;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        const auto delta_line = data[i].get<std::uint32_t>();
        character = (delta_line == 0 ? character : 0) + data[i + 1].get<std::uint32_t>();
        line += delta_line;
        std::string token = std::to_string(line) + ":" + std::to_string(character) + " " +
                            data[i + 2].dump() + " " + legend["tokenTypes"][data[i + 3].get<std::size_t>()].get<std::string>();
        for (std::size_t bit = 0; bit < legend["tokenModifiers"].size(); ++bit)
            if (data[i + 4].get<std::uint32_t>() & (1u << bit))
                token += " " + legend["tokenModifiers"][bit].get<std::string>();
        tokens.push_back(token);
    }
    return tokens;
}

TEST(lsp_semantic_tokens, classify_tokens_and_resolve_names_on_utf16_positions) {
    const std::string text = "globals\n"
                             "    constant integer g = 1 // one\n"
                             "endglobals\n"
                             "function f takes integer p returns string\n"
                             "    local string s = \"\xF0\x9F\x98\x80\" + \"a\nb\"\n"
                             "    set s = s + p\n"
                             "    return s\n"
                             "endfunction\n";
    EXPECT_EQ(decoded(text), (words{
                                 "0:0 7 keyword",
                                 "1:4 8 keyword", "1:13 7 type", "1:21 1 variable declaration readonly global",
                                 "1:23 1 operator", "1:25 1 number", "1:27 6 comment",
                                 "2:0 10 keyword",
                                 "3:0 8 keyword", "3:9 1 function declaration", "3:11 5 keyword", "3:17 7 type",
                                 "3:25 1 parameter declaration", "3:27 7 keyword", "3:35 6 type",
                                 // The emoji is two units; the string over a line end is cut in two.
                                 "4:4 5 keyword", "4:10 6 type", "4:17 1 variable declaration local",
                                 "4:19 1 operator", "4:21 4 string", "4:26 1 operator", "4:28 2 string", "5:0 2 string",
                                 "6:4 3 keyword", "6:8 1 variable local", "6:10 1 operator", "6:12 1 variable local",
                                 "6:14 1 operator", "6:16 1 parameter",
                                 "7:4 6 keyword", "7:11 1 variable local",
                                 "8:0 11 keyword",
                             }));
}

TEST(lsp_semantic_tokens, a_script_that_does_not_parse_is_classified_by_its_keywords) {
    EXPECT_EQ(decoded("function f takes nothing\n    call g(x, 2.5)\n"),
              (words{"0:0 8 keyword", "0:9 1 function", "0:11 5 keyword", "0:17 7 type", "1:4 4 keyword",
                     "1:9 1 function", "1:11 1 variable", "1:14 3 number"}));
    EXPECT_EQ(decoded(""), words{});
}

// A character literal may hold a line end, over which the lexer's own count of lines passes; the
// editor's lines count it, and every token after it stays on its own line.
TEST(lsp_semantic_tokens, a_line_end_inside_a_character_literal_starts_a_line) {
    EXPECT_EQ(decoded("'\n'call f(a, "), (words{"0:0 1 number", "1:0 1 number", "1:1 4 keyword", "1:6 1 function",
                                                  "1:8 1 variable"}));
    EXPECT_EQ(decoded("'a\r\nb' + 1\nx"),
              (words{"0:0 2 number", "1:0 2 number", "1:3 1 operator", "1:5 1 number", "2:0 1 variable"}));
}

std::vector<std::string> folds(const std::string& text) {
    std::vector<std::string> ranges;
    for (const json& r : lsp_folding_ranges(text))
        ranges.push_back(r["startLine"].dump() + "-" + r["endLine"].dump() + (r.contains("kind") ? " " + r["kind"].get<std::string>() : ""));
    return ranges;
}

TEST(lsp_folding, blocks_and_branches_fold_to_the_line_before_their_end) {
    const std::string text = "// two lines\n"          // 0
                             "// of comment\n"         // 1
                             "globals\n"               // 2
                             "    integer n = 0\n"     // 3
                             "endglobals\n"            // 4
                             "native one takes nothing returns integer\n" // 5
                             "constant function f takes nothing returns nothing\n" // 6
                             "    loop\n"              // 7
                             "        exitwhen true\n" // 8
                             "        if n > 1 then\n" // 9
                             "            set n = 1\n" // 10
                             "        elseif n > 0 then\n" // 11
                             "            set n = 2\n" // 12
                             "        else\n"          // 13
                             "            set n = 3\n" // 14
                             "        endif\n"         // 15
                             "    endloop\n"           // 16
                             "    // alone\n"          // 17
                             "endfunction\n";          // 18
    EXPECT_EQ(folds(text), (words{"0-1 comment", "2-3", "6-17", "7-15", "9-10", "11-12", "13-14"}));
    // A function being typed: its closed blocks fold, an endloop without its loop is passed over.
    EXPECT_EQ(folds("function f takes nothing returns nothing\n    loop\n        set x = \n    endloop\n    endloop\n"),
              words{"1-2"});
    // A globals block closed by an endfunction is not closed; the next endglobals closes it.
    EXPECT_EQ(folds("globals\nendfunction\nendglobals\n"), words{"0-1"});
}

// The session routes the requests and announces them; what a request lacks is refused as the
// protocol says, a position past the end answers as the end.
TEST(lsp_server, editing_requests_are_announced_and_answered) {
    auto framed = [](const json& message) {
        const std::string body = message.dump();
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto request = [&](int id, const char* method, json params) {
        return framed({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    };
    const json doc = {{"uri", "file:///e.mv"}};
    const json past_end = {{"textDocument", doc}, {"position", {{"line", 400}, {"character", 9}}}};
    // After `call ` in g's body, the last line of the document.
    const json call_at = {{"textDocument", doc}, {"position", {{"line", 16}, {"character", 9}}}};
    const std::string input =
        request(1, "initialize", json::object()) +
        framed({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                {"params", {{"textDocument", {{"uri", "file:///e.mv"}, {"languageId", "morvane"}, {"version", 1},
                                              {"text", script + "function g takes nothing returns nothing\n    call "}}}}}}) +
        request(2, "textDocument/completion", past_end) + request(3, "textDocument/signatureHelp", past_end) +
        request(4, "textDocument/semanticTokens/full", {{"textDocument", doc}}) +
        request(5, "textDocument/foldingRange", {{"textDocument", doc}}) +
        request(6, "textDocument/completion", {{"textDocument", {{"uri", "file:///closed.mv"}}},
                                               {"position", {{"line", 0}, {"character", 0}}}}) +
        request(7, "textDocument/completion", {{"textDocument", doc}}) +
        request(8, "textDocument/semanticTokens/full", json::object()) +
        // A change drops the names completion keeps: a function added above the cursor is offered
        // after it, and a name taken away is not.
        request(10, "textDocument/completion", call_at) +
        framed({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                {"params", {{"textDocument", {{"uri", "file:///e.mv"}, {"version", 2}}},
                            {"contentChanges", json::array({{{"range", {{"start", {{"line", 13}, {"character", 9}}},
                                                                        {"end", {{"line", 13}, {"character", 13}}}}},
                                                             {"text", "first"}}})}}}}) +
        request(11, "textDocument/completion", call_at) +
        request(9, "shutdown", nullptr) + framed({{"jsonrpc", "2.0"}, {"method", "exit"}});
    std::istringstream in(input);
    std::ostringstream out;
    lsp_server server(out);
    EXPECT_EQ(server.run(in), 0);
    std::istringstream written(out.str());
    std::map<int, json> answers;
    for (frame f = lsp_read_frame(written); f.status == frame_status::message; f = lsp_read_frame(written)) {
        json m = json::parse(f.body);
        if (m.contains("id"))
            answers[m["id"].get<int>()] = m;
    }
    const json& capabilities = answers[1]["result"]["capabilities"];
    EXPECT_EQ(capabilities["semanticTokensProvider"]["legend"], lsp_semantic_legend());
    EXPECT_EQ(capabilities["semanticTokensProvider"]["full"], true);
    EXPECT_EQ(capabilities["foldingRangeProvider"], true);
    EXPECT_TRUE(capabilities["completionProvider"].is_object());
    EXPECT_TRUE(capabilities["signatureHelpProvider"].is_object());
    // The end of the text is after `call ` in g's body.
    EXPECT_EQ(labels(answers[2]["result"]), (words{"now", "add", "last", "g"}));
    EXPECT_TRUE(answers[3]["result"].is_null());
    EXPECT_FALSE(answers[4]["result"]["data"].empty());
    EXPECT_EQ(answers[5]["result"].size(), 2u); // add, last; g is not closed
    EXPECT_EQ(labels(answers[10]["result"]), (words{"now", "add", "last", "g"}));
    EXPECT_EQ(labels(answers[11]["result"]), (words{"now", "add", "first", "g"}));
    for (int id : {6, 7, 8})
        EXPECT_EQ(answers[id]["error"]["code"], -32602) << id;
}

} // namespace
} // namespace morvane::lsp
