#include "lsp/framing.hpp"

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

namespace morvane::lsp {

namespace {

// One header line without its line end, or nothing at the end of the stream. A line longer
// than lsp_longest_header_line is cut there (the rest stays for the next read) and marked.
std::optional<std::string> read_header_line(std::istream& in, bool& overlong) {
    std::string line;
    overlong = false;
    int c = 0;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        line.push_back(static_cast<char>(c));
        if (line.size() > lsp_longest_header_line) {
            overlong = true;
            return line;
        }
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

frame lsp_read_frame(std::istream& in, std::size_t longest_body) {
    frame result;
    std::size_t length = 0;
    bool have_length = false;
    bool any_line = false;
    for (;;) {
        bool overlong = false;
        auto line = read_header_line(in, overlong);
        if (!line) {
            result.status = frame_status::end;
            return result;
        }
        if (overlong) {
            result.status = frame_status::malformed;
            result.problem = "header line too long";
            // Skip to the end of that line, so that reading resumes at a line boundary.
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            return result;
        }
        if (line->empty()) {
            // Blank lines between frames are tolerated; the empty line after headers ends them.
            if (!any_line)
                continue;
            break;
        }
        any_line = true;
        const auto colon = line->find(':');
        if (colon == std::string::npos) {
            result.problem = "header line without ':'";
            continue;
        }
        const std::string_view name = trim(std::string_view(*line).substr(0, colon));
        const std::string_view value = trim(std::string_view(*line).substr(colon + 1));
        if (!equal_ignoring_case(name, "Content-Length"))
            continue; // Content-Type and any other header are accepted and ignored
        std::size_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (error != std::errc{} || end != value.data() + value.size() || value.empty()) {
            result.problem = "Content-Length is not a number: '" + std::string(value) + "'";
            have_length = false;
            continue;
        }
        length = parsed;
        have_length = true;
    }
    if (!have_length) {
        result.status = frame_status::malformed;
        if (result.problem.empty())
            result.problem = "no Content-Length header";
        return result;
    }
    // A body past the limit, or after a header block with a faulty line, is read past without
    // being kept: with its length known, the next frame still starts where it should.
    if (length > longest_body || !result.problem.empty()) {
        // Drained in pieces, so that a length of terabytes costs no memory.
        std::size_t left = length;
        constexpr std::size_t piece = std::size_t{1} << 30;
        while (left > 0 && in) {
            const std::size_t n = std::min(left, piece);
            in.ignore(static_cast<std::streamsize>(n));
            left -= static_cast<std::size_t>(in.gcount());
        }
        if (left != 0)
            result.status = frame_status::end;
        else
            result.status = result.problem.empty() ? frame_status::too_long : frame_status::malformed;
        return result;
    }
    result.body.resize(length);
    in.read(result.body.data(), static_cast<std::streamsize>(length));
    if (static_cast<std::size_t>(in.gcount()) != length) {
        result.body.clear();
        result.status = frame_status::end;
        return result;
    }
    result.status = frame_status::message;
    return result;
}

void lsp_write_frame(std::ostream& out, std::string_view body) {
    out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    out.flush();
}

} // namespace morvane::lsp
