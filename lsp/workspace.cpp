#include "lsp/workspace.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "analysis/analyse.hpp"
#include "driver/compile_driver.hpp"
#include "lsp/diagnostics.hpp"
#include "tools/file_io.hpp"
#include "tools/syntax_explanation.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The file's modification time, or the epoch for a file that cannot be examined.
fs::file_time_type written_at(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type when = fs::last_write_time(path, error);
    return error ? fs::file_time_type{} : when;
}

// True when no line of `text` begins with endfunction: the script has no function body, as a
// host's declaration scripts have none. Read from the text rather than a parse, so that placing
// the documents costs a scan, not a second parse of each after every change.
bool without_function_body(std::string_view text) {
    for (std::size_t at = text.find("endfunction"); at != std::string_view::npos;
         at = text.find("endfunction", at + 1)) {
        std::size_t start = at;
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
            --start;
        if (start == 0 || text[start - 1] == '\n' || text[start - 1] == '\r')
            return false;
    }
    return true;
}

// Keeps the values and drops the texts: the editor shows the values, and the texts that are
// not values (the listing on standard output) are no message.
class collecting_sink final : public diagnostic_sink {
public:
    void write(channel, std::string_view) override {}
    void report(const diagnostic& d) override { diagnostics.push_back(d); }
    std::vector<diagnostic> diagnostics;
};

} // namespace

std::vector<workspace_entry> lsp_parse_workspace_file(std::string_view text, const fs::path& folder) {
    std::vector<workspace_entry> hosts;
    std::vector<workspace_entry> users;
    std::set<fs::path> seen;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#')
            continue;
        // "host" followed by a blank marks the host's script; alone it names nothing.
        const bool host = line.starts_with("host") && (line.size() == 4 || line[4] == ' ' || line[4] == '\t');
        if (host)
            line = trimmed(line.substr(4));
        if (line.empty())
            continue;
        fs::path path = (folder / fs::path(std::string(line))).lexically_normal();
        if (!seen.insert(path).second)
            continue;
        (host ? hosts : users).push_back({std::move(path), host});
    }
    hosts.insert(hosts.end(), users.begin(), users.end());
    return hosts;
}

std::optional<fs::path> lsp_uri_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    if (uri.starts_with("localhost/"))
        uri.remove_prefix(9);
    if (!uri.starts_with("/"))
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return fs::path(path).lexically_normal();
}

std::string lsp_path_uri(const fs::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 15];
        }
    }
    return uri;
}

void lsp_workspace::set_folders(std::vector<std::string> folder_uris) {
    folders_.clear();
    for (const auto& uri : folder_uris)
        if (auto path = lsp_uri_path(uri))
            folders_.push_back(std::move(*path));
    root_.reset();
    entries_.clear();
    listed_at_ = {};
}

// Reads the workspace file again when it has been written since it was read, so that an
// edit of the list takes effect at the next change, without a restart.
void lsp_workspace::read_workspace_file() {
    for (const auto& folder : folders_) {
        const fs::path file = folder / workspace_file_name;
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        const fs::file_time_type when = written_at(file);
        if (root_ == folder && when == listed_at_)
            return;
        std::string problem;
        auto text = tools::read_file(file.string(), problem);
        if (!text)
            continue;
        root_ = folder;
        listed_at_ = when;
        entries_ = lsp_parse_workspace_file(*text, folder);
        return;
    }
    root_.reset();
    entries_.clear();
}

const lsp_workspace::disk_script* lsp_workspace::disk_text(const fs::path& path) {
    const fs::file_time_type when = written_at(path);
    auto& cached = disk_[path];
    if (cached && cached->written == when)
        return cached.get();
    cached.reset();
    // A file longer than a script can be is left out, as is one that cannot be read.
    if (auto size = tools::regular_file_size(path.string()); !size || *size > longest_script)
        return nullptr;
    std::string problem;
    auto text = tools::read_file(path.string(), problem);
    if (!text)
        return nullptr;
    cached = std::make_unique<disk_script>(disk_script{std::move(*text), when, nullptr});
    cached->symbols = std::make_unique<document_symbols>(cached->text);
    return cached.get();
}

std::string lsp_workspace::shown_name(const fs::path& path, std::string_view uri) const {
    if (path.empty())
        return std::string(uri);
    for (const auto* folder : {root_ ? &*root_ : nullptr, folders_.empty() ? nullptr : &folders_.front()}) {
        if (folder == nullptr)
            continue;
        const fs::path relative = path.lexically_relative(*folder);
        if (!relative.empty() && *relative.begin() != "..")
            return relative.string();
    }
    return path.filename().string();
}

std::vector<workspace_script> lsp_workspace::scripts(std::span<const open_script> open) {
    read_workspace_file();
    std::vector<const open_script*> by_opening;
    for (const auto& script : open)
        by_opening.push_back(&script);
    std::sort(by_opening.begin(), by_opening.end(),
              [](const open_script* a, const open_script* b) { return a->opened < b->opened; });
    std::map<fs::path, const open_script*> open_files;
    for (const auto* script : by_opening)
        if (auto path = lsp_uri_path(script->uri))
            open_files.emplace(std::move(*path), script);

    std::vector<workspace_script> result;
    std::set<const open_script*> placed;
    auto add_open = [&](const open_script& script, bool host) {
        const auto path = lsp_uri_path(script.uri);
        result.push_back({std::string(script.uri), shown_name(path.value_or(fs::path()), script.uri), script.text,
                          nullptr, host, true});
        placed.insert(&script);
    };
    if (root_) {
        for (const auto& entry : entries_) {
            if (auto found = open_files.find(entry.path); found != open_files.end()) {
                add_open(*found->second, entry.host);
            } else if (const disk_script* disk = disk_text(entry.path)) {
                result.push_back({lsp_path_uri(entry.path), shown_name(entry.path, {}), disk->text,
                                  disk->symbols.get(), entry.host, false});
            }
        }
        for (const auto* script : by_opening)
            if (!placed.contains(script))
                add_open(*script, false);
    } else {
        for (const auto* script : by_opening)
            if (without_function_body(script->text))
                add_open(*script, false);
        for (const auto* script : by_opening)
            if (!placed.contains(script))
                add_open(*script, false);
    }
    // Files that left the workspace are read again if they come back.
    std::erase_if(disk_, [&](const auto& item) {
        return std::none_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.path == item.first; });
    });
    return result;
}

std::vector<json> lsp_workspace_diagnostics(std::span<const workspace_script> scripts) {
    collecting_sink sink;
    std::vector<std::string_view> texts;
    // The library reads a text up to its first 0 byte, as it would from a host.
    for (const auto& script : scripts)
        texts.push_back(script.text.substr(0, script.text.find('\0')));
    if (!texts.empty())
        compile_scripts(texts, 0, sink, [](std::string_view) { return true; });
    // The compile's messages first, each syntax error worded by the explaining pass as the
    // command words it; then the warnings that `morvane check` reports by default, which the
    // host's declaration scripts do not draw.
    std::vector<diagnostic> shown;
    shown.reserve(sink.diagnostics.size());
    for (const auto& d : sink.diagnostics)
        shown.push_back(d.origin == diagnostic_origin::script && d.script < texts.size()
                            ? tools::explain_syntax_error(d, texts[d.script])
                            : d);
    if (!texts.empty()) {
        std::vector<script_text> analysed;
        analysed.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            analysed.push_back({texts[i], scripts[i].host});
        for (auto& w : analyse(analysed, warning_options::defaults()))
            shown.push_back(std::move(w));
    }

    std::vector<json> result(scripts.size(), json::array());
    for (const auto& d : shown) {
        // A message about the assembly text or the call as a whole belongs to no one script: it
        // is shown at the start of the last.
        const std::size_t at = d.origin == diagnostic_origin::script ? std::min(d.script, texts.size() - 1)
                                                                     : texts.size() - 1;
        json value = lsp_diagnostic(d, texts[at], scripts[at].uri);
        if (d.related && d.origin == diagnostic_origin::script && d.related->script != at &&
            d.related->script < texts.size()) {
            const std::string_view other = texts[d.related->script];
            value["relatedInformation"][0]["location"] = {
                {"uri", scripts[d.related->script].uri},
                {"range", lsp_range(d.related->span, 0, other, line_index(other))}};
        }
        result[at].push_back(std::move(value));
    }
    return result;
}

} // namespace morvane::lsp
