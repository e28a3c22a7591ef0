#include "lsp/server.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "lsp/diagnostics.hpp"
#include "lsp/folding.hpp"
#include "lsp/semantic_tokens.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

// Thrown by a handler whose parameters lack what it needs; answered as InvalidParams.
struct bad_params : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& member(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name))
        throw bad_params(std::string("missing '") + name + "'");
    return object.at(name);
}

std::string string_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string())
        throw bad_params(std::string("'") + name + "' is not a string");
    return value.get<std::string>();
}

std::uint32_t position_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
        throw bad_params(std::string("'") + name + "' is not a position number");
    return value.get<std::uint32_t>();
}

editor_position position_of(const json& object) {
    return {position_member(object, "line"), position_member(object, "character")};
}

long long version_of(const json& text_document) {
    const json& version = member(text_document, "version");
    if (!version.is_number_integer())
        throw bad_params("'version' is not an integer");
    return version.get<long long>();
}

// What the server offers: documents opened and closed, changed by ranges; their outlines,
// definitions and hovers; completion, signature help, semantic tokens and folding ranges.
json capabilities() {
    return {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"documentSymbolProvider", true},
            {"definitionProvider", true},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", {"(", ","}}}},
            {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
            {"semanticTokensProvider", {{"legend", lsp_semantic_legend()}, {"full", true}}},
            {"foldingRangeProvider", true}};
}

} // namespace

int lsp_server::run(std::istream& in) {
    for (;;) {
        frame f = lsp_read_frame(in);
        if (f.status == frame_status::end)
            break;
        if (handle(f))
            break;
    }
    return shut_down_ ? 0 : 1;
}

bool lsp_server::handle(const frame& f) {
    switch (f.status) {
    case frame_status::end:
        return true;
    case frame_status::malformed:
        respond_error(nullptr, lsp_error::parse_error, "malformed header: " + f.problem);
        return false;
    case frame_status::too_long:
        respond_error(nullptr, lsp_error::parse_error, "message longer than the server takes");
        return false;
    case frame_status::message:
        break;
    }
    json message = json::parse(f.body, nullptr, false);
    if (message.is_discarded()) {
        respond_error(nullptr, lsp_error::parse_error, "the message is not valid JSON");
        return false;
    }
    handle_message(message);
    return exited_;
}

void lsp_server::handle_message(const json& message) {
    if (!message.is_object() || message.value("jsonrpc", json()) != "2.0") {
        json id = message.is_object() ? message.value("id", json()) : json();
        respond_error(id.is_string() || id.is_number_integer() ? id : json(), lsp_error::invalid_request,
                      "not a JSON-RPC 2.0 message");
        return;
    }
    const bool has_id = message.contains("id");
    if (!message.contains("method")) {
        // A response to a request of ours; the server sends none, so there is nothing to match.
        return;
    }
    const json& method = message.at("method");
    const json id = has_id ? message.at("id") : json();
    if (!method.is_string() || (has_id && !id.is_string() && !id.is_number_integer())) {
        respond_error(has_id && (id.is_string() || id.is_number_integer()) ? id : json(),
                      lsp_error::invalid_request, "the method or the id has the wrong type");
        return;
    }
    const json params = message.value("params", json::object());
    const std::string name = method.get<std::string>();
    if (!has_id) {
        try {
            notified(name, params);
        } catch (const bad_params&) {
            // A notification gets no answer, not even an error: it is dropped.
        } catch (const json::exception&) {
        }
        return;
    }
    if (shut_down_) {
        respond_error(id, lsp_error::invalid_request, "the server has been shut down");
        return;
    }
    if (!initialized_ && name != "initialize") {
        respond_error(id, lsp_error::server_not_initialized, "the server is not initialized");
        return;
    }
    if (name == "initialize" && initialized_) {
        respond_error(id, lsp_error::invalid_request, "initialize was already received");
        return;
    }
    try {
        std::optional<json> result = answer(name, params);
        if (result)
            respond(id, std::move(*result));
        else
            respond_error(id, lsp_error::method_not_found, "unknown method '" + name + "'");
    } catch (const bad_params& fault) {
        respond_error(id, lsp_error::invalid_params, fault.what());
    } catch (const json::exception& fault) {
        respond_error(id, lsp_error::invalid_params, fault.what());
    } catch (const std::exception& fault) {
        // Running out of memory on a huge document fails that request, not the session.
        respond_error(id, lsp_error::internal_error, fault.what());
    }
}

std::optional<json> lsp_server::answer(const std::string& method, const json& params) {
    if (method == "initialize") {
        initialized_ = true;
        return json{{"capabilities", capabilities()}, {"serverInfo", {{"name", "morvane"}}}};
    }
    if (method == "shutdown") {
        shut_down_ = true;
        return json(nullptr);
    }
    if (method == "textDocument/documentSymbol")
        return symbols_of(open_document(params)).outline();
    if (method == "textDocument/definition" || method == "textDocument/hover") {
        const std::string uri = string_member(member(params, "textDocument"), "uri");
        const document_symbols& symbols = symbols_of(open_document(params));
        const editor_position at = position_of(member(params, "position"));
        if (method == "textDocument/hover")
            return symbols.hover(at).value_or(nullptr);
        auto range = symbols.definition(at);
        return range ? json{{"uri", uri}, {"range", *range}} : json(nullptr);
    }
    if (method == "textDocument/completion" || method == "textDocument/signatureHelp") {
        document& doc = open_document(params);
        const editor_position at = position_of(member(params, "position"));
        const line_index lines(doc.text);
        if (method == "textDocument/completion")
            return lsp_completion(doc.text, lines, names_of(doc), at);
        return lsp_signature_help(doc.text, lines, names_of(doc), at);
    }
    if (method == "textDocument/semanticTokens/full") {
        document& doc = open_document(params);
        return lsp_semantic_tokens(doc.text, line_index(doc.text), symbols_of(doc).tree());
    }
    if (method == "textDocument/foldingRange")
        return lsp_folding_ranges(open_document(params).text);
    return std::nullopt;
}

lsp_server::document& lsp_server::open_document(const json& params) {
    const std::string uri = string_member(member(params, "textDocument"), "uri");
    auto found = documents_.find(uri);
    if (found == documents_.end())
        throw bad_params("the document '" + uri + "' is not open");
    return found->second;
}

const document_symbols& lsp_server::symbols_of(document& doc) {
    if (!doc.symbols)
        doc.symbols = std::make_unique<document_symbols>(doc.text);
    return *doc.symbols;
}

const lsp_script_names& lsp_server::names_of(document& doc) {
    if (!doc.names)
        doc.names = std::make_unique<lsp_script_names>(doc.text, doc.symbols ? doc.symbols->tree() : nullptr);
    return *doc.names;
}

void lsp_server::notified(const std::string& method, const json& params) {
    if (method == "exit") {
        exited_ = true;
        return;
    }
    // Before initialize and after shutdown, notifications other than exit are dropped.
    if (!initialized_ || shut_down_)
        return;
    if (method == "textDocument/didOpen")
        did_open(params);
    else if (method == "textDocument/didChange")
        did_change(params);
    else if (method == "textDocument/didClose")
        did_close(params);
    // initialized, $/cancelRequest (every request is answered before the next is read), and
    // notifications the server does not know are ignored, as the protocol says.
}

void lsp_server::did_open(const json& params) {
    const json& text_document = member(params, "textDocument");
    const std::string uri = string_member(text_document, "uri");
    document doc{string_member(text_document, "text"), version_of(text_document), nullptr, nullptr};
    auto& stored = documents_[uri] = std::move(doc);
    publish(uri, stored);
}

void lsp_server::did_change(const json& params) {
    const json& text_document = member(params, "textDocument");
    const std::string uri = string_member(text_document, "uri");
    auto found = documents_.find(uri);
    if (found == documents_.end())
        return; // a change to a document that is not open is ignored
    const long long version = version_of(text_document);
    const json& changes = member(params, "contentChanges");
    if (!changes.is_array())
        throw bad_params("'contentChanges' is not an array");
    // Applied to a copy, so that a bad change leaves the document as it was.
    std::string text = found->second.text;
    for (const json& change : changes) {
        std::string replacement = string_member(change, "text");
        if (!change.contains("range")) {
            text = std::move(replacement);
            continue;
        }
        const json& range = member(change, "range");
        const line_index lines(text);
        std::size_t begin = lines.to_offset(text, position_of(member(range, "start")));
        std::size_t end = lines.to_offset(text, position_of(member(range, "end")));
        if (end < begin)
            std::swap(begin, end);
        text.replace(begin, end - begin, replacement);
    }
    found->second.names.reset();
    found->second.symbols.reset();
    found->second.text = std::move(text);
    found->second.version = version;
    publish(uri, found->second);
}

void lsp_server::did_close(const json& params) {
    const std::string uri = string_member(member(params, "textDocument"), "uri");
    if (documents_.erase(uri) == 0)
        return;
    // The editor keeps what was published last; an empty list clears it.
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
}

void lsp_server::publish(const std::string& uri, const document& doc) {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"version", doc.version}, {"diagnostics", lsp_diagnose(doc.text, uri)}}}});
}

void lsp_server::respond(const json& id, json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void lsp_server::respond_error(const json& id, lsp_error code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void lsp_server::send(const json& message) {
    // A script's bytes need not be UTF-8; such bytes in a message are replaced, not refused.
    lsp_write_frame(out_, message.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace morvane::lsp
