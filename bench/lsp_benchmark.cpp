// Times the editor server as an editor uses it: starts `morvane lsp` on pipes, opens the given
// scripts, and then, for each of a number of edits spread over the documents, measures the time
// from sending a didChange to receiving its publishDiagnostics, and the answer times of hover,
// definition and completion at a name near the edit, the first of them after the change (which
// pays for the document's parse) counted apart; a second round of edits leaves a call half
// typed, so that the script does not parse, as while typing. Prints the median and the maximum
// of each in milliseconds.
//
//   morvane_lsp_benchmark MORVANE [--edits N] SCRIPT...
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "morvane_lsp_benchmark: " << why << "\n";
    std::exit(2);
}

// The server on two pipes: frames written to its input, frames read from its output.
class server {
public:
    explicit server(const std::string& command) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            fail("no pipes");
        pid_ = fork();
        if (pid_ < 0)
            fail("cannot fork");
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            execl(command.c_str(), command.c_str(), "lsp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~server() {
        close(in_);
        close(out_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    void send(const json& message) {
        const std::string body = message.dump();
        const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t done = 0; done < frame.size();) {
            const ssize_t n = write(in_, frame.data() + done, frame.size() - done);
            if (n <= 0)
                fail("the server stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }

    json receive() {
        std::size_t length = 0;
        for (;;) {
            const std::string line = read_line();
            if (line.empty())
                break;
            if (line.rfind("Content-Length:", 0) == 0)
                length = std::strtoull(line.c_str() + 15, nullptr, 10);
        }
        std::string body;
        while (buffer_.size() < length)
            fill();
        body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return json::parse(body);
    }

    // Reads until the response to `id` arrives.
    json answer(int id) {
        for (;;) {
            json m = receive();
            if (m.contains("id") && m["id"] == id && !m.contains("method"))
                return m;
        }
    }

    // Reads until `uri`'s diagnostics of `version` arrive.
    void diagnostics(const std::string& uri, long long version) {
        for (;;) {
            json m = receive();
            if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
                m["params"].value("version", -1LL) == version)
                return;
        }
    }

private:
    void fill() {
        char chunk[65536];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            fail("the server closed its output");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string read_line() {
        for (;;) {
            const std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            fill();
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

struct document {
    std::string uri;
    std::vector<std::string> lines;
    long long version = 1;
};

// A place to edit: a `set NAME = ...` line, where the name is a variable to hover and the
// value an expression to complete in.
struct place {
    std::size_t document;
    std::uint32_t line;
    std::uint32_t name_character;
    std::uint32_t value_character;
};

double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

json position(const document& d, std::uint32_t line, std::uint32_t character) {
    return {{"textDocument", {{"uri", d.uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        fail("usage: morvane_lsp_benchmark MORVANE [--edits N] SCRIPT...");
    signal(SIGPIPE, SIG_IGN);
    const std::string command = argv[1];
    int edits = 40;
    std::vector<document> documents;
    std::size_t bytes = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--edits" && i + 1 < argc) {
            edits = std::atoi(argv[++i]);
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in)
            fail("cannot read " + arg);
        char* absolute = realpath(arg.c_str(), nullptr);
        document d{"file://" + std::string(absolute != nullptr ? absolute : arg.c_str()), {}, 1};
        std::free(absolute);
        for (std::string line; std::getline(in, line);) {
            bytes += line.size() + 1;
            d.lines.push_back(line);
        }
        documents.push_back(std::move(d));
    }
    std::vector<place> places;
    for (std::size_t d = 0; d < documents.size(); ++d)
        for (std::uint32_t l = 0; l < documents[d].lines.size(); ++l) {
            const std::string& text = documents[d].lines[l];
            const std::size_t eq = text.find(" = ");
            if (text.rfind("    set ", 0) == 0 && eq != std::string::npos && text.find('[') == std::string::npos)
                places.push_back({d, l, 8, static_cast<std::uint32_t>(eq + 3)});
        }
    if (places.empty())
        fail("the scripts have no 'set NAME = value' line to edit");

    server s(command);
    int id = 1;
    s.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", json::object()}});
    s.answer(id++);
    s.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    const auto opening = clock_type::now();
    for (const document& d : documents) {
        std::string text;
        for (const std::string& line : d.lines)
            text += line + "\n";
        s.send({{"jsonrpc", "2.0"},
                {"method", "textDocument/didOpen"},
                {"params", {{"textDocument", {{"uri", d.uri}, {"languageId", "morvane"}, {"version", 1}, {"text", text}}}}}});
        s.diagnostics(d.uri, 1);
    }
    const double open_ms = milliseconds(clock_type::now() - opening);

    auto request = [&](const char* method, json params) {
        const auto start = clock_type::now();
        s.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        json answer = s.answer(id++);
        if (answer.contains("error"))
            fail(std::string(method) + " failed: " + answer.dump());
        return milliseconds(clock_type::now() - start);
    };
    std::map<std::string, series> rows;
    const char* states[] = {"parses", "typing"};
    for (int state = 0; state < 2; ++state) {
        for (int e = 0; e < edits; ++e) {
            const std::size_t step = std::max<std::size_t>(1, places.size() / static_cast<std::size_t>(edits));
            const place& p = places[(step * static_cast<std::size_t>(e) + static_cast<std::size_t>(state)) % places.size()];
            document& d = documents[p.document];
            const std::string& line = d.lines[p.line];
            // A comment added at the line's end keeps the script as it was; a call left half
            // typed after it is a syntax error, as most of the keystrokes of a line are.
            const std::string inserted = state == 0 ? " // edit " + std::to_string(e) : "\n    call f(";
            const json at_end = {{"line", p.line}, {"character", line.size()}};
            const json change = {{"range", {{"start", at_end}, {"end", at_end}}}, {"text", inserted}};
            const auto start = clock_type::now();
            s.send({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params", {{"textDocument", {{"uri", d.uri}, {"version", ++d.version}}},
                                {"contentChanges", json::array({change})}}}});
            s.diagnostics(d.uri, d.version);
            const std::string state_name = states[state];
            rows["didChange to publishDiagnostics (" + state_name + ")"].add(milliseconds(clock_type::now() - start));
            // The first request after a change pays for the document's parse; each of the three
            // goes first after a third of the edits, and is counted apart then.
            struct asked {
                const char* row;
                const char* method;
                std::uint32_t character;
            };
            const asked three[] = {{"hover", "textDocument/hover", p.name_character},
                                   {"definition", "textDocument/definition", p.name_character},
                                   {"completion in an expression", "textDocument/completion", p.value_character}};
            for (int k = 0; k < 3; ++k) {
                const asked& a = three[(e + k) % 3];
                rows[std::string(a.row) + (k == 0 ? ", first after the change (" : " (") + state_name + ")"].add(
                    request(a.method, position(d, p.line, a.character)));
            }
            if (state == 1) {
                rows["completion inside the half-typed call (typing)"].add(
                    request("textDocument/completion", position(d, p.line + 1, 11)));
                rows["signatureHelp inside the half-typed call (typing)"].add(
                    request("textDocument/signatureHelp", position(d, p.line + 1, 11)));
            }
            if (e % 8 == 0) {
                rows["semanticTokens/full (" + state_name + ")"].add(
                    request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", d.uri}}}}));
                rows["foldingRange (" + state_name + ")"].add(
                    request("textDocument/foldingRange", {{"textDocument", {{"uri", d.uri}}}}));
            }
            // Undo the edit, so that the next one starts from the opened text.
            const json undo = {{"range", {{"start", at_end}, {"end", {{"line", p.line + (state == 0 ? 0 : 1)},
                                                                      {"character", state == 0 ? line.size() + inserted.size()
                                                                                               : inserted.size() - 1}}}}},
                               {"text", ""}};
            s.send({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params", {{"textDocument", {{"uri", d.uri}, {"version", ++d.version}}},
                                {"contentChanges", json::array({undo})}}}});
            s.diagnostics(d.uri, d.version);
        }
    }
    s.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "shutdown"}, {"params", nullptr}});
    s.answer(id++);
    s.send({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}});

    std::printf("%zu document(s), %zu bytes, %d edits in each state; opening all: %.1f ms\n\n", documents.size(),
                bytes, edits, open_ms);
    std::printf("| %-62s | %9s | %9s | %5s |\n", "measure", "median ms", "max ms", "count");
    std::printf("|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(7, '-').c_str());
    for (auto& [name, values] : rows)
        std::printf("| %-62s | %9.2f | %9.2f | %5zu |\n", name.c_str(), values.median(), values.max(),
                    values.values.size());
    return 0;
}
