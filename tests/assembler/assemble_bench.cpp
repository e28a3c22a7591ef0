// Benchmark, not a test: assembles one text in rounds and prints the median and the fastest
// time with their throughput, for the assembler and, with --reference, for the reference assembler too. The
// text comes from FILE, or --generate MB builds one of about MB megabytes out of the lines the
// compiler writes most, in about the proportions it writes them (deterministic). --check also
// assembles with the reference assembler once and compares the images and messages. --write
// saves the text, so that another build can be timed on the same bytes.
//
//   asm_bench [--rounds N] [--reference] [--check] [--write OUT] (--generate MB | FILE)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "tests/assembler/reference/reference_assembler.hpp"

namespace {

using namespace morvane;
using clock_type = std::chrono::steady_clock;

// Functions of typical bodies: parameters, locals, loads and pushes for calls, arithmetic,
// jumps around labels, the three closing lines and the empty line after each function.
std::string generate(std::size_t size) {
    // Fixed seed for a linear congruential generator whose unsigned arithmetic wraps at 2^64.
    // Nothing outside the function feeds it, so repeated calls with one size in one build give the
    // same text.
    std::uint64_t state = 1;
    // Draws a number from 0 to n - 1; n must be positive. The shift keeps the upper 31 bits
    // because the low bits of such a generator repeat after short periods.
    const auto below = [&](int n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
    };
    // Every line has to fit here with its terminator: snprintf returns the length it wanted to
    // write, and add appends that many bytes without looking for a cut-off.
    char line[128];
    std::string text;
    text.reserve(size + 4096);
    // Runs on across functions instead of restarting, so no label number is defined twice in the
    // text.
    int label = 0;
    // Yields 1 to 255, which the two-digit hexadecimal format turns into r01 to rff. Register r00
    // is left to the fixed closing lines of each function.
    const auto reg = [&] { return 1 + below(255); };
    const auto add = [&](int written) { text.append(line, static_cast<std::size_t>(written)); };
    // The size is tested only between functions, so the text always ends with a complete function
    // and usually runs somewhat past the requested size. A size of 0 gives an empty text.
    for (int function = 0; text.size() < size; ++function) {
        add(std::snprintf(line, sizeof line, "beginfunction \"f_%d\" , integer\n", function));
        add(std::snprintf(line, sizeof line, "stackwritevar integer , r02 , \"p_0\"\n"));
        add(std::snprintf(line, sizeof line, "stackwritevar string , r01 , \"p_1\"\n"));
        for (int local = 0; local < 3; ++local)
            add(std::snprintf(line, sizeof line, "local integer , \"l_%d\"\n", local));
        for (int statement = 0; statement < 60; ++statement) {
            // The number of case values sets the mix: of eight equally likely draws, two give the
            // arithmetic group, one each the call, the jumps and the real literal, and the
            // remaining three (5 to 7) the default group.
            switch (below(8)) {
            case 0:
            case 1:
                add(std::snprintf(line, sizeof line, "loadvar integer , \"l_%d\" , r%.2x\n", below(3), reg()));
                add(std::snprintf(line, sizeof line, "stackpush r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "loadliteral integer , %d, r%.2x\n", below(1000), reg()));
                add(std::snprintf(line, sizeof line, "stackpop r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "add r%.2x , r%.2x , r%.2x\n", reg(), reg(), reg()));
                add(std::snprintf(line, sizeof line, "writevar r%.2x , \"l_%d\"\n", reg(), below(3)));
                break;
            case 2:
                add(std::snprintf(line, sizeof line, "loadliteral string , \"move %d\", r%.2x\n", below(100), reg()));
                add(std::snprintf(line, sizeof line, "stackpush r%.2x\n", reg()));
                // The bound keeps the callee among functions already begun, the current one
                // included: in function 0 the only choice is f_0, in function 2 it is f_0 to f_2.
                add(std::snprintf(line, sizeof line, "callfunc \"f_%d\"\n", below(function + 1)));
                add(std::snprintf(line, sizeof line, "stackpopn 0x01\n"));
                break;
            case 3:
                // Holds one backward and one forward reference. With label at 4, the lines define
                // 4, jump conditionally to 5 before 5 is defined, jump back to 4, then define 5;
                // the next group starts at 6.
                add(std::snprintf(line, sizeof line, "label %d\n", label));
                add(std::snprintf(line, sizeof line, "loadvar integer , \"p_0\" , r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "jf r%.2x , %d\n", reg(), label + 1));
                add(std::snprintf(line, sizeof line, "jmp %d\n", label));
                add(std::snprintf(line, sizeof line, "label %d\n", label + 1));
                label += 2;
                break;
            case 4:
                // The two draws are joined as text, without padding the fraction: 7 and 5 give
                // 7.5, 12 and 34 give 12.34.
                add(std::snprintf(line, sizeof line, "loadliteral real , %d.%d, r%.2x\n", below(100), below(100),
                                  reg()));
                add(std::snprintf(line, sizeof line, "writevar r%.2x , \"l_%d\"\n", reg(), below(3)));
                break;
            default:
                add(std::snprintf(line, sizeof line, "loadvar integer , \"p_0\" , r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "stackpush r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "loadvar integer , \"l_%d\" , r%.2x\n", below(3), reg()));
                add(std::snprintf(line, sizeof line, "stackpop r%.2x\n", reg()));
                add(std::snprintf(line, sizeof line, "sub r%.2x , r%.2x , r%.2x\n", reg(), reg(), reg()));
                break;
            }
        }
        add(std::snprintf(line, sizeof line, "loadliteral void , 0, r00\nreturn\nendfunction\n\n"));
    }
    return text;
}

// Counts messages and drops their text, so that a timed run doesn't also pay for storing them.
class counting_sink final : public diagnostic_sink {
public:
    void write(channel, std::string_view) override { ++messages; }
    std::size_t messages = 0;
};

// Takes a copy because sorting reorders it, and needs at least one value. Seven values give the
// fourth smallest; an even count gives the upper of the two middle ones, so four values give the
// third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs one assembler `rounds` times on the same text and prints one result line. At least one
// round is required, since both the median and the minimum read an element; main clamps the count
// for this. The image size and message count printed are those of the last round.
void time_rounds(const char* name, void (*assembler)(std::string_view, std::string*, diagnostic_sink&),
                 const std::string& text, int rounds) {
    std::vector<double> times;
    std::size_t image_size = 0, messages = 0;
    for (int round = 0; round < rounds; ++round) {
        // Sink and image are new in each round, so no round profits from memory an earlier one had
        // already grown. Both are destroyed after the clock has been read.
        counting_sink sink;
        std::string image;
        const auto start = clock_type::now();
        assembler(text, &image, sink);
        times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        image_size = image.size();
        messages = sink.messages;
    }
    const double t = median(times), fastest = *std::min_element(times.begin(), times.end());
    // Megabytes are decimal here, matching the factor that --generate applies to its argument.
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("%-10s median %.4f s %7.1f MB/s, fastest %.4f s %7.1f MB/s "
                "(image %zu bytes, %zu messages, %d rounds)\n",
                name, t, megabytes / t, fastest, megabytes / fastest, image_size, messages, rounds);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    bool reference = false, check = false;
    const char* write_to = nullptr;
    std::string text;
    bool have_text = false;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value matches only when another argument follows; as the last
        // argument it falls through to the final branch and is opened as a file name.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the clamp turns into one round.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--reference") == 0) {
            reference = true;
        } else if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
            write_to = argv[++i];
        } else if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) {
            // Parsed as a floating-point number, so fractions work: 0.5 asks for 500000 bytes.
            // When several sources are named, the last one replaces the earlier ones.
            text = generate(static_cast<std::size_t>(std::atof(argv[++i]) * 1e6));
            have_text = true;
        } else {
            // Binary mode keeps line ends as they are in the file, so the assembler sees, and the
            // size counts, the exact bytes.
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "asm_bench: cannot read %s\n", argv[i]);
                return 2;
            }
            std::ostringstream content;
            content << in.rdbuf();
            text = std::move(content).str();
            have_text = true;
        }
    }
    // A flag of its own, rather than a test for empty text, lets an empty file count as input.
    if (!have_text) {
        std::fprintf(stderr,
                     "usage: asm_bench [--rounds N] [--reference] [--check] [--write OUT] (--generate MB | FILE)\n");
        return 2;
    }
    if (write_to != nullptr) {
        std::ofstream out(write_to, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            std::fprintf(stderr, "asm_bench: cannot write %s\n", write_to);
            return 2;
        }
    }
    std::printf("text %zu bytes\n", text.size());
    // Runs outside the timed rounds and uses capturing sinks, because the comparison needs the
    // messages themselves and not just their number. A difference ends the program with status 1
    // before any timing; usage and file errors give 2.
    if (check) {
        capture_sink own_sink, reference_sink;
        std::string own_image, reference_image;
        asm_assemble(text, &own_image, own_sink);
        asm_assemble_reference(text, &reference_image, reference_sink);
        const bool same = own_image == reference_image && own_sink.entries == reference_sink.entries;
        std::printf("check: %s (image %zu bytes, %zu messages)\n", same ? "same image and messages" : "DIFFERENT",
                    own_image.size(), own_sink.entries.size());
        if (!same)
            return 1;
    }
    time_rounds("assembler", asm_assemble, text, rounds);
    if (reference)
        time_rounds("reference", asm_assemble_reference, text, rounds);
    return 0;
}
