// Recognises the library's message forms: the lexers' "Unexpected character "X" at line N", the
// parsers' "line N: ...", the compile errors ("error: ..." or "compiler error: ..." with
// continuation lines and an optional "  near line N" entry), and the assembler's own lines.
#include "tools/file_diagnostics.hpp"

#include <cstdio>
#include <ostream>

namespace morvane::tools {
namespace {

// The number at the start of `text`, with the number of bytes it took.
std::optional<long> leading_number(std::string_view text, std::size_t& length) {
    long value = 0;
    length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9' && length < 10) {
        value = value * 10 + (text[length] - '0');
        ++length;
    }
    if (length == 0)
        return std::nullopt;
    return value;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

} // namespace

file_diagnostics::file_diagnostics(std::vector<std::string> file_names, bool raw, std::ostream& out, std::ostream& err)
    : names_(std::move(file_names)), raw_(raw), out_(out), err_(err) {}

void file_diagnostics::begin_script(std::size_t index) {
    flush_group();
    script_ = index;
    assembling_ = false;
}

void file_diagnostics::begin_assembly() {
    flush_group();
    assembling_ = true;
}

void file_diagnostics::finish() { flush_group(); }

std::string file_diagnostics::prefix(std::optional<long> line) const {
    std::string text = script_ && *script_ < names_.size() ? names_[*script_] : std::string("morvane");
    if (line) {
        text += ':';
        text += std::to_string(*line);
    }
    text += ": ";
    return text;
}

void file_diagnostics::print(channel where, const std::string& text) {
    (where == channel::out ? out_ : err_) << text;
}

void file_diagnostics::flush_group() {
    if (group_.empty())
        return;
    print(channel::out, prefix(std::nullopt) + group_.front());
    for (std::size_t i = 1; i < group_.size(); ++i)
        print(channel::out, group_[i]);
    group_.clear();
}

void file_diagnostics::write(channel where, std::string_view text) {
    if (raw_) {
        print(where, std::string(text));
        return;
    }
    if (assembling_) {
        // The assembler's lines number the generated assembly text, not a script.
        print(where, "assembly text: " + std::string(text));
        return;
    }

    std::size_t digits = 0;
    if (where == channel::err && starts_with(text, "line ")) {
        if (auto line = leading_number(text.substr(5), digits); line && text.substr(5 + digits, 2) == ": ") {
            print(where, prefix(line) + std::string(text.substr(7 + digits)));
            return;
        }
    }
    if (starts_with(text, "Unexpected character \"")) {
        const std::string_view marker = "\" at line ";
        if (auto at = text.rfind(marker); at != std::string_view::npos) {
            if (auto line = leading_number(text.substr(at + marker.size()), digits)) {
                // The byte itself may be a control byte or half of a UTF-8 sequence: show it as
                // a number then.
                const std::string_view start = "Unexpected character \"";
                std::string shown(text.substr(start.size(), at - start.size()));
                if (shown.size() == 1 && !(shown[0] >= 0x20 && shown[0] < 0x7F)) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(shown[0]));
                    shown = hex;
                }
                print(where, prefix(line) + std::string(start) + shown + "\"\n");
                return;
            }
        }
    }
    if (where == channel::out && (starts_with(text, "error: ") || starts_with(text, "compiler error: "))) {
        flush_group();
        group_.emplace_back(text);
        return;
    }
    if (where == channel::out && !group_.empty() && starts_with(text, "  near line ")) {
        if (auto line = leading_number(text.substr(12), digits)) {
            print(channel::out, prefix(line) + group_.front());
            for (std::size_t i = 1; i < group_.size(); ++i)
                print(channel::out, group_[i]);
            group_.clear();
            return;
        }
    }
    if (where == channel::out && !group_.empty() && starts_with(text, "  ")) {
        group_.emplace_back(text);
        return;
    }
    flush_group();
    print(where, prefix(std::nullopt) + std::string(text));
}

} // namespace morvane::tools
