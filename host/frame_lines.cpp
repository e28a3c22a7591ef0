// Finding a function's statements, and a native's declaration, in the scripts' text again.
#include "host/frame_lines.hpp"

namespace morvane::host {
namespace {

// The text without spaces and tabs, and without a line end.
std::string squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

// Calls `each(line_number, squeezed_line)` for the lines of `text` until it returns true.
template <class Each> std::uint32_t find_line(std::string_view text, std::uint32_t from, Each&& each) {
    std::uint32_t number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (number >= from && each(squeezed(text.substr(start, end - start))))
            return number;
        start = end + 1;
        ++number;
    }
    return 0;
}

} // namespace

frame_line locate_frame(const std::vector<named_text>& scripts, const vm_function& function, std::uint32_t statement) {
    const std::string header = "function" + function.name + "takes";
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        std::uint32_t line = find_line(scripts[s].text, 1, [&](const std::string& text) {
            return text.starts_with(header) || text.starts_with("constant" + header);
        });
        if (line == 0)
            continue;
        if (statement == vm_none)
            return {s, line};
        if (statement >= function.statements.size())
            return {};
        for (std::uint32_t i = 0; i <= statement && line != 0; ++i) {
            const std::string wanted = squeezed(function.statements[i].source);
            line = find_line(scripts[s].text, line + (i > 0 ? 1 : 0),
                             [&](const std::string& text) { return !wanted.empty() && text.starts_with(wanted); });
        }
        return {s, line};
    }
    return {};
}

frame_line locate_native(const std::vector<named_text>& scripts, std::string_view name) {
    const std::string native = "native" + std::string(name) + "takes";
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        const std::uint32_t line = find_line(scripts[s].text, 1, [&](const std::string& text) {
            return text.starts_with(native) || text.starts_with("constant" + native);
        });
        if (line == 0)
            continue;
        // The name is the first word after "native" on that line.
        std::string_view text = scripts[s].text;
        std::size_t start = 0;
        for (std::uint32_t n = 1; n < line; ++n)
            start = text.find('\n', start) + 1;
        const std::size_t keyword = text.find("native", start);
        std::size_t at = keyword + 6;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        return {s, line, static_cast<std::uint32_t>(at - start + 1)};
    }
    return {};
}

} // namespace morvane::host
