// The editor server's workspace: the ordered list of scripts that compile against one symbol
// table, the host's declaration scripts first. The order comes from the file
// `morvane-workspace` at the root of a workspace folder; without one, from the open documents.
// An open document's text (unsaved edits included) stands in for its file on disk. This file
// also holds the one place where each script's diagnostics are gathered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/symbols.hpp"

namespace morvane::lsp {

// The file that lists a workspace's scripts in compile order, one file name (relative to the
// folder that holds it) per line. A line "host NAME" names one of the host's declaration
// scripts; blank lines and lines starting with '#' are skipped.
inline constexpr std::string_view workspace_file_name = "morvane-workspace";

struct workspace_entry {
    std::filesystem::path path; // lexically normal, under the folder of the workspace file
    bool host = false;
};

// The entries of a workspace file's `text` read in `folder`, the host's scripts first (each
// group in the order listed); a file listed twice counts once, where it is first listed.
std::vector<workspace_entry> lsp_parse_workspace_file(std::string_view text, const std::filesystem::path& folder);

// The local path of a file: URI ("file:///a%20b.mv" gives "/a b.mv"), or nothing for a URI of
// another scheme or host.
std::optional<std::filesystem::path> lsp_uri_path(std::string_view uri);
// The file: URI of an absolute path, with the bytes outside the unreserved set percent-encoded.
std::string lsp_path_uri(const std::filesystem::path& path);

// One script of the workspace as the compile sees it.
struct workspace_script {
    std::string uri;
    std::string name; // shown in hovers: the path under the workspace folder, or the file name
    std::string_view text;
    // The parse of `text`: made here for a file read from disk, left null for an open document,
    // whose parse the session makes when a request needs it.
    const document_symbols* symbols = nullptr;
    bool host = false;
    bool open = false;
};

// An open document as the session holds it.
struct open_script {
    std::string_view uri;
    std::string_view text;
    std::uint64_t opened = 0; // counts the documents opened in the session: the order of opening
};

class lsp_workspace {
public:
    // The workspace folders' URIs from initialize (its workspaceFolders, else its rootUri); the
    // first folder that holds a workspace file decides the list.
    void set_folders(std::vector<std::string> folder_uris);

    // The scripts in compile order. With a workspace file: its scripts (those neither open nor
    // readable are left out), then the open documents it does not list, in the order they were
    // opened. Without one: the open documents that hold no function body (no line begins with
    // endfunction), as a host's declaration scripts hold types, natives and globals only, then
    // the others, each group in the order opened.
    // The texts stay valid until the next call.
    std::vector<workspace_script> scripts(std::span<const open_script> open);

private:
    struct disk_script {
        std::string text;
        std::filesystem::file_time_type written;
        std::unique_ptr<document_symbols> symbols;
    };
    void read_workspace_file();
    const disk_script* disk_text(const std::filesystem::path& path);
    std::string shown_name(const std::filesystem::path& path, std::string_view uri) const;

    std::vector<std::filesystem::path> folders_;
    std::optional<std::filesystem::path> root_; // the folder whose workspace file is used
    std::filesystem::file_time_type listed_at_{};
    std::vector<workspace_entry> entries_;
    std::map<std::filesystem::path, std::unique_ptr<disk_script>> disk_;
};

// The protocol's Diagnostic lists of the scripts, in their order, from compiling them in that
// order as `morvane check` compiles its files: a script after the first one with errors is not
// compiled and has none. Every message the editor shows about a script is gathered here.
std::vector<nlohmann::json> lsp_workspace_diagnostics(std::span<const workspace_script> scripts);

} // namespace morvane::lsp
