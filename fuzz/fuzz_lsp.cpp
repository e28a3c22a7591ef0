// The editor server on any input. An input that starts like a frame is a whole session's byte
// stream, fed to the message reader and the session as an editor's would be. Any other input is
// a mode byte (as the compile's seeds have) and a script: the harness opens it, asks every
// request the server answers at positions on each of its first lines (the start, the middle and
// past the end), changes it by a range and asks again. No request may fail for a reason of the
// server's own, semantic tokens stay on their lines in order, and folding ranges inside the
// document.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lsp/framing.hpp"
#include "lsp/server.hpp"
#include "lsp/text.hpp"

using namespace morvane;
using nlohmann::json;

namespace {

// The lines asked at, at most: the requests on a line cost a parse each, and a few dozen lines
// hold every construct.
constexpr std::uint32_t lines_asked = 24;

class session {
public:
    session() : server_(out_) {}

    void send(const json& message) {
        lsp::frame f;
        f.status = lsp::frame_status::message;
        f.body = message.dump(-1, ' ', false, json::error_handler_t::replace);
        server_.handle(f);
    }
    void request(const char* method, json params) {
        send({{"jsonrpc", "2.0"}, {"id", next_id_++}, {"method", method}, {"params", std::move(params)}});
    }
    void notify(const char* method, json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    // Every message the server has written so far, as the editor reads them.
    std::vector<json> written() {
        std::istringstream in(out_.str());
        out_.str("");
        std::vector<json> messages;
        for (lsp::frame f = lsp::lsp_read_frame(in); f.status != lsp::frame_status::end; f = lsp::lsp_read_frame(in)) {
            fuzz::check(f.status == lsp::frame_status::message, "the server writes whole frames", f.problem);
            json m = json::parse(f.body, nullptr, false);
            fuzz::check(!m.is_discarded(), "the server writes JSON", f.body);
            messages.push_back(std::move(m));
        }
        return messages;
    }

private:
    std::ostringstream out_;
    lsp::lsp_server server_;
    int next_id_ = 2;
};

json at(const std::string& uri, std::uint32_t line, std::uint32_t character) {
    return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The answers of one round of requests against `text` as the server holds it.
void check_answers(const std::vector<json>& messages, const std::string& text) {
    const lsp::line_index lines(text);
    for (const json& m : messages) {
        if (!m.contains("id"))
            continue;
        fuzz::check(!m.contains("error"), "a request on an open document is answered", m.dump());
        const json& result = m["result"];
        if (result.is_object() && result.contains("data")) {
            const json& data = result["data"];
            fuzz::check(data.size() % 5 == 0, "semantic tokens come in fives");
            std::uint64_t line = 0, character = 0;
            for (std::size_t i = 0; i < data.size(); i += 5) {
                const auto delta_line = data[i].get<std::uint64_t>();
                character = (delta_line == 0 ? character : 0) + data[i + 1].get<std::uint64_t>();
                line += delta_line;
                fuzz::check(line < lines.line_count() && data[i + 2].get<std::uint64_t>() > 0,
                            "a semantic token is on a line of the text");
                const std::size_t units = lsp::utf16_length(lines.line(text, line));
                fuzz::check(character + data[i + 2].get<std::uint64_t>() <= units, "a semantic token ends on its line",
                            m.dump());
            }
        } else if (result.is_array() && !result.empty() && result[0].contains("startLine")) {
            for (const json& r : result)
                fuzz::check(r["startLine"] < r["endLine"] && r["endLine"].get<std::size_t>() < lines.line_count(),
                            "a folding range lies inside the text", r.dump());
        }
    }
}

void ask_everything(session& s, const std::string& uri, const std::string& text) {
    const lsp::line_index lines(text);
    s.request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}});
    s.request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
    s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
    const auto count = std::min<std::uint32_t>(static_cast<std::uint32_t>(lines.line_count()), lines_asked);
    for (std::uint32_t line = 0; line <= count; ++line) {
        const auto units = static_cast<std::uint32_t>(lsp::utf16_length(lines.line(text, line)));
        for (std::uint32_t character : {0u, units / 2, units + 3}) {
            for (const char* method : {"textDocument/completion", "textDocument/signatureHelp", "textDocument/hover",
                                       "textDocument/definition"})
                s.request(method, at(uri, line, character));
        }
    }
    check_answers(s.written(), text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    if (input.substr(0, 7) == "Content" || input.substr(0, 7) == "content") {
        std::istringstream in{std::string(input)};
        std::ostringstream out;
        lsp::lsp_server server(out);
        server.run(in);
        return 0;
    }
    if (size == 0)
        return 0;
    // The server holds the text as the editor sent it, its bytes made UTF-8 by the JSON.
    const json opened = std::string(input.substr(1));
    std::string text = json::parse(opened.dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
    const std::string uri = "file:///fuzz.mv";
    session s;
    s.request("initialize", json::object());
    s.notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", "morvane"}, {"version", 1}, {"text", text}}}});
    s.written();
    ask_everything(s, uri, text);
    // A call typed into the middle of the second line, as an editor sends it.
    const json change = {{"range", {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 2}}}}},
                         {"text", "call f(a, "}};
    s.notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", json::array({change})}});
    const lsp::line_index lines(text);
    const std::size_t offset = lines.to_offset(text, {1, 2});
    text.insert(offset, "call f(a, ");
    s.written();
    ask_everything(s, uri, text);
    return 0;
}
