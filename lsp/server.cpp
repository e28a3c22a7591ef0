#include "lsp/server.hpp"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "lsp/diagnostics.hpp"
#include "lsp/folding.hpp"
#include "lsp/semantic_tokens.hpp"
#include "lsp/text.hpp"
#include "symops/source_format.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

// Thrown by a handler whose parameters lack what it needs; answered as InvalidParams.
struct bad_params : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a handler that understood the request and refuses it (a rename to a name that is
// taken); answered as RequestFailed with its text.
struct refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Frames read ahead of the one being handled, at most; beyond them the session reads no further
// until it has caught up, so that a client that floods it cannot grow its memory without end.
constexpr std::size_t read_ahead_limit = 64;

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
// definitions, hovers and references across the workspace, renames, the workspace's symbols
// and formatting; completion, signature help, semantic tokens and folding ranges.
json capabilities() {
    return {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"documentSymbolProvider", true},
            {"definitionProvider", true},
            {"hoverProvider", true},
            {"referencesProvider", true},
            {"renameProvider", {{"prepareProvider", true}}},
            {"workspaceSymbolProvider", true},
            {"documentFormattingProvider", true},
            {"completionProvider", {{"triggerCharacters", {"(", ","}}}},
            {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
            {"semanticTokensProvider", {{"legend", lsp_semantic_legend()}, {"full", true}}},
            {"foldingRangeProvider", true}};
}

// The folders of initialize's parameters: its workspaceFolders, else its rootUri.
std::vector<std::string> folders_of(const json& params) {
    std::vector<std::string> folders;
    if (!params.is_object())
        return folders;
    if (const auto found = params.find("workspaceFolders"); found != params.end() && found->is_array())
        for (const json& folder : *found)
            if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string())
                folders.push_back(folder["uri"].get<std::string>());
    if (const auto root = params.find("rootUri"); folders.empty() && root != params.end() && root->is_string())
        folders.push_back(root->get<std::string>());
    return folders;
}

} // namespace

int lsp_server::run(std::istream& in) {
    std::deque<frame> pending;
    for (;;) {
        if (pending.empty()) {
            frame f = lsp_read_frame(in);
            if (f.status == frame_status::end)
                break;
            pending.push_back(std::move(f));
        }
        read_ahead(in, pending);
        const frame f = std::move(pending.front());
        pending.pop_front();
        if (handle(f))
            break;
    }
    return shut_down_ ? 0 : 1;
}

// The server answers one request at a time, in order, on one thread: a cancellation that is
// read after its request has been answered comes too late to matter, and one read before it
// can only be seen by looking past the request. So the frames that have already arrived are
// read before each is handled, and a request whose cancellation is among them is answered
// with RequestCancelled instead of being worked out. Only what is waiting is read: the
// session never blocks on a frame that has not begun to arrive.
void lsp_server::read_ahead(std::istream& in, std::deque<frame>& pending) {
    while (pending.size() < read_ahead_limit && in.rdbuf() != nullptr && in.rdbuf()->in_avail() > 0) {
        frame f = lsp_read_frame(in);
        if (f.status == frame_status::end)
            return;
        // Only a body that names the method is parsed here; every other one is parsed once,
        // when it is handled.
        if (f.status == frame_status::message && f.body.find("$/cancelRequest") != std::string::npos) {
            const json message = json::parse(f.body, nullptr, false);
            if (message.is_object() && message.value("method", json()) == "$/cancelRequest" &&
                !message.contains("id") && message.contains("params") && message["params"].is_object() && message["params"].contains("id"))
                cancelled_.push_back(message["params"]["id"]);
        }
        pending.push_back(std::move(f));
    }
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
    // The requests that change the session's state are answered even when cancelled.
    if (auto found = std::find(cancelled_.begin(), cancelled_.end(), id);
        found != cancelled_.end() && name != "initialize" && name != "shutdown") {
        cancelled_.erase(found);
        respond_error(id, lsp_error::request_cancelled, "the request was cancelled");
        return;
    }
    try {
        std::optional<json> result = answer(name, params);
        if (result)
            respond(id, std::move(*result));
        else
            respond_error(id, lsp_error::method_not_found, "unknown method '" + name + "'");
    } catch (const refused& fault) {
        respond_error(id, lsp_error::request_failed, fault.what());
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
        workspace_.set_folders(folders_of(params));
        initialized_ = true;
        return json{{"capabilities", capabilities()}, {"serverInfo", {{"name", "morvane"}}}};
    }
    if (method == "shutdown") {
        shut_down_ = true;
        return json(nullptr);
    }
    if (method == "textDocument/documentSymbol")
        return symbols_of(open_document(params)).outline();
    if (method == "textDocument/completion" || method == "textDocument/signatureHelp") {
        document& doc = open_document(params);
        const editor_position at = position_of(member(params, "position"));
        const line_index lines(doc.text);
        const std::vector<const ast_statement*> earlier =
            earlier_declarations(string_member(member(params, "textDocument"), "uri"));
        if (method == "textDocument/completion")
            return lsp_completion(doc.text, lines, names_of(doc), at, earlier);
        return lsp_signature_help(doc.text, lines, names_of(doc), at, earlier);
    }
    if (method == "textDocument/semanticTokens/full") {
        document& doc = open_document(params);
        return lsp_semantic_tokens(doc.text, line_index(doc.text), symbols_of(doc).tree());
    }
    if (method == "textDocument/foldingRange")
        return lsp_folding_ranges(open_document(params).text);
    return answer_workspace(method, params);
}

std::optional<json> lsp_server::answer_workspace(const std::string& method, const json& params) {
    if (method == "workspace/symbol") {
        const json& query = member(params, "query");
        if (!query.is_string())
            throw bad_params("'query' is not a string");
        return index().workspace_symbols(query.get<std::string>());
    }
    if (method == "textDocument/formatting") {
        const document& doc = open_document(params);
        const json& options = member(params, "options");
        format_options format;
        const json tab_size = options.value("tabSize", json(4));
        if (!tab_size.is_number_unsigned() || tab_size.get<std::uint64_t>() > 64)
            throw bad_params("'tabSize' is not a width");
        format.indent_width = options.value("insertSpaces", true) ? tab_size.get<std::int32_t>() : 0;
        silent_sink sink;
        // A text the formatter refuses (it does not parse) is left as it is: no edits.
        const std::optional<std::string> formatted = format_script(doc.text, format, sink);
        if (!formatted || *formatted == doc.text)
            return json::array();
        const line_index lines(doc.text);
        const std::size_t last = lines.line_count() - 1;
        const editor_position end = lines.to_editor(doc.text, last, lines.line(doc.text, last).size());
        return json::array({{{"range",
                              {{"start", {{"line", 0}, {"character", 0}}},
                               {"end", {{"line", end.line}, {"character", end.character}}}}},
                             {"newText", *formatted}}});
    }
    static const char* const positioned[] = {"textDocument/definition", "textDocument/hover",
                                              "textDocument/references", "textDocument/prepareRename",
                                              "textDocument/rename"};
    if (std::find(std::begin(positioned), std::end(positioned), method) == std::end(positioned))
        return std::nullopt;
    const std::string uri = string_member(member(params, "textDocument"), "uri");
    open_document(params);
    const editor_position at = position_of(member(params, "position"));
    const workspace_index& names = index();
    const std::optional<std::size_t> script = names.script_of(uri);
    const name_occurrence* found = script ? names.occurrence_at(*script, at) : nullptr;
    if (method == "textDocument/rename") {
        const std::string name = string_member(params, "newName");
        if (found == nullptr)
            throw refused("there is no declared name here to rename");
        if (auto why = names.rename_refusal(found->declaration, name))
            throw refused(*why);
        return names.rename_edit(found->declaration, name);
    }
    if (found == nullptr)
        return method == "textDocument/references" ? json::array() : json(nullptr);
    const name_declaration& declared = names.declaration(found->declaration);
    if (method == "textDocument/definition")
        return names.location(declared.script, declared.name_span);
    if (method == "textDocument/hover")
        return names.hover(found->declaration, *script);
    if (method == "textDocument/prepareRename") {
        // The new name is not known yet; only what refuses every name is told here.
        if (names.scripts()[declared.script].host)
            throw refused(*names.rename_refusal(found->declaration, declared.name));
        return json{{"range", names.range(*script, found->span)}, {"placeholder", declared.name}};
    }
    const json& context = member(params, "context");
    const bool with_declaration = context.value("includeDeclaration", false);
    json result = json::array();
    for (const auto& o : names.references(found->declaration, with_declaration))
        result.push_back(names.location(o.script, o.span));
    return result;
}

std::vector<workspace_script> lsp_server::workspace_scripts() {
    // The index points into the texts of the files read from disk, which this may read again.
    index_.reset();
    std::vector<open_script> open;
    for (const auto& [uri, doc] : documents_)
        open.push_back({uri, doc.text, doc.opened});
    return workspace_.scripts(open);
}

const workspace_index& lsp_server::index() {
    if (index_)
        return *index_;
    std::vector<workspace_script> scripts = workspace_scripts();
    for (auto& script : scripts)
        if (script.open)
            script.symbols = &symbols_of(documents_.find(script.uri)->second);
    index_ = std::make_unique<workspace_index>(scripts);
    return *index_;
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

std::vector<const ast_statement*> lsp_server::earlier_declarations(const std::string& uri) {
    std::vector<const ast_statement*> earlier;
    auto take = [&](const document_symbols* symbols) {
        if (symbols != nullptr && symbols->tree() != nullptr)
            for (const auto& declaration : symbols->tree()->declarations)
                earlier.push_back(declaration.get());
    };
    if (index_) {
        const std::optional<std::size_t> script = index_->script_of(uri);
        for (std::size_t i = 0; script && i < *script; ++i)
            take(index_->scripts()[i].symbols);
        return earlier;
    }
    // Without an index (the first request after a change is often a completion while typing),
    // only the scripts before this one are parsed, not the names of the whole workspace indexed.
    for (const workspace_script& script : workspace_scripts()) {
        if (script.uri == uri)
            break;
        take(script.open ? &symbols_of(documents_.find(script.uri)->second) : script.symbols);
    }
    return earlier;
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
    if (method == "$/cancelRequest") {
        // Its request, if it came before, has been handled; the id is not looked for again.
        if (const auto id = params.find("id"); params.is_object() && id != params.end())
            if (auto found = std::find(cancelled_.begin(), cancelled_.end(), *id); found != cancelled_.end())
                cancelled_.erase(found);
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
    // initialized and notifications the server does not know are ignored, as the protocol says.
}

void lsp_server::did_open(const json& params) {
    const json& text_document = member(params, "textDocument");
    const std::string uri = string_member(text_document, "uri");
    document doc{string_member(text_document, "text"), version_of(text_document), nullptr, nullptr, ++opened_count_};
    index_.reset(); // it may point into the parse of a document of this URI opened before
    documents_[uri] = std::move(doc);
    publish_workspace(uri);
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
    index_.reset();
    found->second.names.reset();
    found->second.symbols.reset();
    found->second.text = std::move(text);
    found->second.version = version;
    publish_workspace(uri);
}

void lsp_server::did_close(const json& params) {
    const std::string uri = string_member(member(params, "textDocument"), "uri");
    if (documents_.erase(uri) == 0)
        return;
    index_.reset();
    // The editor keeps what was published last; an empty list clears it. A script the workspace
    // file lists is then published again from its file, as are the others whose messages change
    // without it.
    published_.erase(uri);
    publish(uri, json::array());
    publish_workspace({});
}

void lsp_server::publish_workspace(const std::string& changed) {
    // Only the texts are needed here: the open documents are parsed when a request asks.
    const std::vector<workspace_script> scripts = workspace_scripts();
    const std::vector<json> lists = lsp_workspace_diagnostics(scripts);
    std::map<std::string, json> now;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::string& uri = scripts[i].uri;
        const auto last = published_.find(uri);
        const bool same = last != published_.end() ? last->second == lists[i] : lists[i].empty();
        if (uri == changed || !same)
            publish(uri, lists[i]);
        now.emplace(uri, lists[i]);
    }
    // A script that has left the workspace has its messages cleared.
    for (const auto& [uri, list] : published_)
        if (!now.contains(uri) && !list.empty())
            publish(uri, json::array());
    published_ = std::move(now);
}

void lsp_server::publish(const std::string& uri, const json& diagnostics) {
    json params = {{"uri", uri}, {"diagnostics", diagnostics}};
    if (auto doc = documents_.find(uri); doc != documents_.end())
        params["version"] = doc->second.version;
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", std::move(params)}});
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
