// The analysis of one call: each script parsed whole and walked by the warning walk, then
// the suppression comments applied and the options.
#include "analysis/analyse.hpp"

#include <algorithm>
#include <memory>

#include "analysis/suppressions.hpp"
#include "analysis/warning_walk.hpp"
#include "frontend/parse_script.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {
namespace {

// The tree of one script, or null when it does not parse, or when the scanner finds no memory
// for it (the compile reports that).
std::unique_ptr<ast_script> parse_whole(std::string_view text, script_scanner scanner, parse_context& ctx) {
    script_scan_buffer buffer = nullptr;
    try {
        buffer = scan_bytes(text.data(), text.size(), scanner);
    } catch (const scanner_failure&) {
        return nullptr;
    }
    std::unique_ptr<ast_script> root;
    const int status = parse_script(scanner, &root, ctx);
    delete_buffer(buffer, scanner);
    return status == 0 ? std::move(root) : nullptr;
}

bool before(const diagnostic& a, const diagnostic& b) {
    if (a.script != b.script)
        return a.script < b.script;
    if (a.span.first.line != b.span.first.line)
        return a.span.first.line < b.span.first.line;
    return a.span.first.column < b.span.first.column;
}

} // namespace

std::vector<diagnostic> analyse(std::span<const script_text> scripts, const warning_options& options) {
    silent_sink sink;
    parse_context ctx(sink);
    owned_scanner scanner;
    if (scanner.failed())
        return {};
    warning_walk walk(sink);
    std::vector<diagnostic> found;
    std::vector<suppression_scan> suppressions(scripts.size());
    bool complete = true;
    for (std::size_t i = 0; i < scripts.size() && complete; ++i) {
        const std::string_view text = scripts[i].text.substr(0, scripts[i].text.find('\0'));
        if (text.size() > longest_script) {
            complete = false;
            break;
        }
        ctx.reset();
        ctx.script = i;
        std::unique_ptr<ast_script> root = parse_whole(text, scanner.get(), ctx);
        if (!root) {
            complete = false;
            break;
        }
        walk.begin(i, ctx, text.size(), *root);
        walk.compile(*root);
        // The compile ends the call after a script with errors; so does the analysis.
        complete = walk.take_diagnostics().empty();
        std::vector<diagnostic> script_found = walk.take_found();
        if (scripts[i].system)
            continue;
        found.insert(found.end(), script_found.begin(), script_found.end());
        suppressions[i] = scan_suppressions(text, i);
    }
    if (complete) {
        walk.report_unused_globals();
        for (diagnostic& d : walk.take_found())
            if (!scripts[d.script].system)
                found.push_back(std::move(d));
    }

    std::vector<diagnostic> kept;
    for (const diagnostic& d : found)
        if (!silenced(suppressions[d.script].suppressions, d))
            kept.push_back(d);
    // The reports about the suppressions themselves can be silenced too, by a suppression
    // that names them; whether such a suppression is used is known only after that.
    for (std::size_t i = 0; i < suppressions.size(); ++i) {
        std::vector<suppression>& list = suppressions[i].suppressions;
        std::vector<diagnostic> about = suppressions[i].problems;
        for (diagnostic& d : unused_suppressions(list, i, false))
            about.push_back(std::move(d));
        for (const diagnostic& d : about)
            if (!silenced(list, d))
                kept.push_back(d);
        for (diagnostic& d : unused_suppressions(list, i, true))
            kept.push_back(std::move(d));
    }
    std::erase_if(kept, [&](const diagnostic& d) { return !options.is_enabled(d.code); });
    for (diagnostic& d : kept)
        if (options.is_error(d.code))
            d.level = severity::error;
    std::stable_sort(kept.begin(), kept.end(), before);
    return kept;
}

} // namespace morvane
