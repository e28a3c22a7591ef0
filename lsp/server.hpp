// The editor server's session: JSON-RPC 2.0 messages in, responses and notifications out. It
// owns the open documents (their latest text as the editor holds it) and publishes each one's
// diagnostics after every change. Faults of the peer (malformed frames or JSON, unknown
// methods, bad parameters) get the protocol's error responses; notifications never get one.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/completion.hpp"
#include "lsp/framing.hpp"
#include "lsp/symbols.hpp"

namespace morvane::lsp {

// The protocol's error codes that the server answers with.
enum class lsp_error : int {
    parse_error = -32700,
    invalid_request = -32600,
    method_not_found = -32601,
    invalid_params = -32602,
    internal_error = -32603,
    server_not_initialized = -32002,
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
    void publish(const std::string& uri, const document& doc);

    void respond(const nlohmann::json& id, nlohmann::json result);
    void respond_error(const nlohmann::json& id, lsp_error code, const std::string& message);
    void send(const nlohmann::json& message);

    std::ostream& out_;
    std::map<std::string, document, std::less<>> documents_;
    bool initialized_ = false;
    bool shut_down_ = false;
    bool exited_ = false;
};

} // namespace morvane::lsp
