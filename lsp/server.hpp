// The editor server's session: JSON-RPC 2.0 messages in, responses and notifications out. It
// owns the open documents (their latest text as the editor holds it) and the workspace they
// compile in, and publishes the diagnostics of the workspace's scripts after every change. Faults of the peer (malformed frames or JSON, unknown
// methods, bad parameters) get the protocol's error responses; notifications never get one.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/completion.hpp"
#include "lsp/framing.hpp"
#include "lsp/references.hpp"
#include "lsp/symbols.hpp"
#include "lsp/workspace.hpp"

namespace morvane::lsp {

// The protocol's error codes that the server answers with.
enum class lsp_error : int {
    parse_error = -32700,
    invalid_request = -32600,
    method_not_found = -32601,
    invalid_params = -32602,
    internal_error = -32603,
    server_not_initialized = -32002,
    request_failed = -32803,
    request_cancelled = -32800,
};

class lsp_server {
public:
    explicit lsp_server(std::ostream& out) : out_(out) {}

    // Serves frames from `in` until an exit notification or the end of the stream, and returns
    // the exit status: 0 after a shutdown request, 1 without one.
    int run(std::istream& in);

    // Handles one frame as read; true once the session has ended.
    bool handle(const frame& f);

private:
    struct document {
        std::string text;
        long long version = 0;
        // The parse of `text` that the symbol requests share, made at the first of them after
        // a change and dropped with every change; it points into `text`.
        std::unique_ptr<document_symbols> symbols;
        // The declarations completion and signature help take names from, made at the first of
        // them after a change (from `symbols`' tree when it is made) and dropped with every change.
        std::unique_ptr<lsp_script_names> names;
        std::uint64_t opened = 0; // the order of opening, which places the document in the workspace
    };

    void handle_message(const nlohmann::json& message);
    // The result of a request of `method`, nothing for a method the server does not know;
    // throws bad_params (an InvalidParams answer) when `params` lack what it needs.
    std::optional<nlohmann::json> answer(const std::string& method, const nlohmann::json& params);
    void notified(const std::string& method, const nlohmann::json& params);

    // The open document that `params`' textDocument names; throws bad_params for one not open.
    document& open_document(const nlohmann::json& params);
    static const document_symbols& symbols_of(document& doc);
    static const lsp_script_names& names_of(document& doc);
    void did_open(const nlohmann::json& params);
    void did_change(const nlohmann::json& params);
    void did_close(const nlohmann::json& params);
    // Compiles the workspace and publishes each script's diagnostics: always those of
    // `changed`, the others' when they differ from what was published last.
    void publish_workspace(const std::string& changed);
    void publish(const std::string& uri, const nlohmann::json& diagnostics);
    // The workspace's scripts in compile order, as they stand now.
    std::vector<workspace_script> workspace_scripts();
    // The names of the workspace as its scripts stand now, rebuilt after a change.
    const workspace_index& index();
    // The top-level declarations of the workspace's scripts compiled before the open document
    // `uri`, which completion and signature help offer beside its own.
    std::vector<const ast_statement*> earlier_declarations(const std::string& uri);
    std::optional<nlohmann::json> answer_workspace(const std::string& method, const nlohmann::json& params);
    // Frames already waiting on `in`, read ahead so that a cancellation among them is known
    // before the request it names is answered.
    void read_ahead(std::istream& in, std::deque<frame>& pending);

    void respond(const nlohmann::json& id, nlohmann::json result);
    void respond_error(const nlohmann::json& id, lsp_error code, const std::string& message);
    void send(const nlohmann::json& message);

    std::ostream& out_;
    std::map<std::string, document, std::less<>> documents_;
    std::uint64_t opened_count_ = 0;
    lsp_workspace workspace_;
    std::unique_ptr<workspace_index> index_; // null after a change until a request needs it
    std::map<std::string, nlohmann::json> published_; // the last list sent for each script
    std::vector<nlohmann::json> cancelled_;            // ids whose cancellation has been read ahead
    bool initialized_ = false;
    bool shut_down_ = false;
    bool exited_ = false;
};

} // namespace morvane::lsp
