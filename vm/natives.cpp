// The native registry and the built-in natives of the command-line tool.
#include "vm/natives.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace morvane {

// Keeps host functions in a vector in the order their names were first bound, with a map from name
// to vector position beside it, and fills such a registry with a default set. The two containers
// must agree: a rebind overwrites the vector slot and leaves the map alone, a new name extends
// both. The built-in functions read their arguments by index without checking count or type,
// relying on the caller to have matched them to the declared parameters. A function that cannot
// produce a result calls fail and returns a placeholder, nothing, which is then ignored.
void native_registry::bind(std::string name, std::vector<native_parameter> parameters, vm_type result,
                           native_function function) {
    // The name is copied here, not moved, because the lookup and the new map entry below still
    // need it.
    native_binding binding{name, std::move(parameters), result, std::move(function)};
    if (auto it = index_.find(name); it != index_.end()) {
        // Overwriting in place keeps the slot number, so the map stays correct and the name keeps
        // its place in the listing order.
        bindings_[it->second] = std::move(binding);
        return;
    }
    // The size before the push is the position the binding is about to take: the first name gets
    // 0, the second 1. Swapping these two lines would make each entry point one past its binding.
    index_.emplace(std::move(name), bindings_.size());
    bindings_.push_back(std::move(binding));
}

void native_registry::bind_variant(std::string name, std::vector<native_parameter> parameters, vm_type result,
                                   native_function function) {
    variants_.push_back({std::move(name), std::move(parameters), result, std::move(function)});
}

const native_binding* native_registry::find(std::string_view name, const std::vector<vm_type>& parameters,
                                            vm_type result) const {
    const auto matches = [&](const native_binding& binding) {
        if (binding.name != name || binding.result != result || binding.parameters.size() != parameters.size())
            return false;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (binding.parameters[i].type != parameters[i])
                return false;
        return true;
    };
    const native_binding* first = find(name);
    if (first == nullptr || matches(*first))
        return first;
    for (const native_binding& variant : variants_)
        if (matches(variant))
            return &variant;
    return first;
}

// Returns null for an unbound name. The pointer leads into the vector, so binding a new name may
// reallocate and leave it dangling; look the name up again after any bind.
const native_binding* native_registry::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &bindings_[it->second];
}

std::string vm_native_declaration(const native_binding& binding) {
    std::string line = "native " + binding.name + " takes ";
    if (binding.parameters.empty())
        line += "nothing";
    for (std::size_t i = 0; i < binding.parameters.size(); ++i) {
        if (i > 0)
            line += ", ";
        line += std::string(vm_type_name(binding.parameters[i].type)) + " " + binding.parameters[i].name;
    }
    return line + " returns " + std::string(vm_type_name(binding.result));
}

namespace {

using t = vm_type;

// Wrapping as the integer arithmetic of the interpreter wraps.
std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

// One function serves every print native, since the formatting depends on the value and not on the
// native's name. Text and line feed go out in a single write.
vm_value print_line(native_call& call) {
    call.write(vm_format_value(call[0]) + "\n");
    return vm_value::nothing();
}

// The whole of `text` as a decimal integer with an optional sign.
std::optional<std::int32_t> parse_integer(std::string_view text) {
    // std::from_chars accepts a minus sign but not a plus, so a leading plus is stepped over
    // first.
    std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data() + start, end, value);
    // Requiring the parse to stop at the end rejects trailing characters such as "12x". Leading
    // spaces fail because from_chars skips none, and a value beyond 32 bits, such as 2147483648,
    // comes back as an error rather than wrapping.
    if (error != std::errc() || ptr != end || start == text.size())
        return std::nullopt;
    return value;
}

std::optional<float> parse_real(std::string_view text) {
    std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    float value = 0;
    const char* end = text.data() + text.size();
    // The general format takes both fixed and exponent notation, so "1e3" gives 1000, but not
    // hexadecimal. A magnitude too large for a float, such as "1e99", is an error.
    auto [ptr, error] = std::from_chars(text.data() + start, end, value, std::chars_format::general);
    if (error != std::errc() || ptr != end || start == text.size())
        return std::nullopt;
    return value;
}

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict for a literal + std::string.
std::string quoted(std::string_view text) {
    std::string result(1, '"');
    result.append(text);
    result.push_back('"');
    return result;
}

void bind_printing(native_registry& natives) {
    // The native's name is built from the type's name, so renaming a type also renames its print
    // native for scripts.
    for (vm_type type : {t::integer, t::real, t::string, t::boolean, t::handle, t::code})
        natives.bind("print_" + std::string(vm_type_name(type)), {{type, "value"}}, t::nothing, print_line);
    // Writes the text as it is, with no line feed added, so that a script can build a line from
    // several calls.
    natives.bind("write_string", {{t::string, "text"}}, t::nothing, [](native_call& call) {
        call.write(call[0].text());
        return vm_value::nothing();
    });
}

void bind_conversions(native_registry& natives) {
    natives.bind("integer_to_real", {{t::integer, "value"}}, t::real,
                 [](native_call& call) { return vm_value::real(static_cast<float>(call[0].as_integer())); });
    natives.bind("real_to_integer", {{t::real, "value"}}, t::integer, [](native_call& call) {
        // Truncation goes toward zero, so 2.7 gives 2 and -2.7 gives -2. The range test below is
        // written as a negated conjunction so that NaN, for which every comparison is false, also
        // fails instead of reaching an undefined cast.
        const float value = std::trunc(call[0].as_real());
        // 2^31 is exact as a float; every float below it in magnitude fits after truncation.
        if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
            call.fail(vm_format_real(call[0].as_real()) + " is outside the integer range");
            return vm_value::nothing();
        }
        return vm_value::integer(static_cast<std::int32_t>(value));
    });
    natives.bind("integer_to_string", {{t::integer, "value"}}, t::string,
                 [](native_call& call) { return vm_value::string(std::to_string(call[0].as_integer())); });
    natives.bind("real_to_string", {{t::real, "value"}}, t::string,
                 [](native_call& call) { return vm_value::string(vm_format_real(call[0].as_real())); });
    natives.bind("boolean_to_string", {{t::boolean, "value"}}, t::string,
                 [](native_call& call) { return vm_value::string(call[0].as_boolean() ? "true" : "false"); });
    natives.bind("string_to_integer", {{t::string, "text"}}, t::integer, [](native_call& call) {
        if (auto value = parse_integer(call[0].text()))
            return vm_value::integer(*value);
        call.fail(quoted(call[0].text()) + " is not an integer");
        return vm_value::nothing();
    });
    natives.bind("string_to_real", {{t::string, "text"}}, t::real, [](native_call& call) {
        if (auto value = parse_real(call[0].text()))
            return vm_value::real(*value);
        call.fail(quoted(call[0].text()) + " is not a real");
        return vm_value::nothing();
    });
}

void bind_strings(native_registry& natives) {
    natives.bind("string_length", {{t::string, "text"}}, t::integer,
                 [](native_call& call) { return vm_value::integer(static_cast<std::int32_t>(call[0].text().size())); });
    natives.bind("substring", {{t::string, "text"}, {t::integer, "start"}, {t::integer, "end"}}, t::string,
                 [](native_call& call) {
                     const std::string_view text = call[0].text();
                     const std::int32_t start = call[1].as_integer();
                     const std::int32_t end = call[2].as_integer();
                     // The range is half-open and counted in bytes: 1 to 3 of "hello" is "el",
                     // equal bounds give an empty string, and an end equal to the size is allowed.
                     // The first two tests must come first, as they rule out a negative end before
                     // it is cast to an unsigned type.
                     if (start < 0 || end < start || static_cast<std::size_t>(end) > text.size()) {
                         call.fail("bytes " + std::to_string(start) + " to " + std::to_string(end) +
                                   " are not inside a text of " + std::to_string(text.size()) + " bytes");
                         return vm_value::nothing();
                     }
                     const auto from = static_cast<std::size_t>(start);
                     return vm_value::string(std::string(text.substr(from, static_cast<std::size_t>(end) - from)));
                 });
    // Works byte by byte, so the length never changes. The cast to unsigned char is needed because
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold.
    natives.bind("string_upper", {{t::string, "text"}}, t::string, [](native_call& call) {
        std::string text(call[0].text());
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return vm_value::string(std::move(text));
    });
    natives.bind("string_lower", {{t::string, "text"}}, t::string, [](native_call& call) {
        std::string text(call[0].text());
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return vm_value::string(std::move(text));
    });
    // Gives the byte offset of the first match, or -1 when there is none. An empty part matches at
    // 0.
    natives.bind("string_find", {{t::string, "text"}, {t::string, "part"}}, t::integer, [](native_call& call) {
        const std::size_t at = call[0].text().find(call[1].text());
        return vm_value::integer(at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at));
    });
}

void bind_math(native_registry& natives) {
    natives.bind("integer_abs", {{t::integer, "value"}}, t::integer, [](native_call& call) {
        // Negating as unsigned avoids signed overflow. For -5 the result is 5; the smallest
        // integer, -2147483648, has no positive counterpart and comes back unchanged.
        const auto bits = static_cast<std::uint32_t>(call[0].as_integer());
        return vm_value::integer(call[0].as_integer() < 0 ? wrap(0u - bits) : wrap(bits));
    });
    natives.bind("integer_min", {{t::integer, "a"}, {t::integer, "b"}}, t::integer, [](native_call& call) {
        return vm_value::integer(std::min(call[0].as_integer(), call[1].as_integer()));
    });
    natives.bind("integer_max", {{t::integer, "a"}, {t::integer, "b"}}, t::integer, [](native_call& call) {
        return vm_value::integer(std::max(call[0].as_integer(), call[1].as_integer()));
    });
    natives.bind("integer_remainder", {{t::integer, "dividend"}, {t::integer, "divisor"}}, t::integer,
                 [](native_call& call) {
                     const std::int32_t a = call[0].as_integer();
                     const std::int32_t b = call[1].as_integer();
                     // Zero has to be caught before the remainder is taken, since dividing by it
                     // is undefined in C++. For other divisors the result takes the dividend's
                     // sign: -7 and 3 give -1.
                     if (b == 0) {
                         call.fail("division by zero");
                         return vm_value::nothing();
                     }
                     // The one quotient that overflows, INT_MIN / -1, leaves no remainder.
                     return vm_value::integer(b == -1 ? 0 : a % b);
                 });
    natives.bind("real_abs", {{t::real, "value"}}, t::real,
                 [](native_call& call) { return vm_value::real(std::fabs(call[0].as_real())); });
    // Rounds toward negative infinity, so -2.5 gives -3, where real_to_integer would give -2.
    natives.bind("real_floor", {{t::real, "value"}}, t::real,
                 [](native_call& call) { return vm_value::real(std::floor(call[0].as_real())); });
    natives.bind("square_root", {{t::real, "value"}}, t::real, [](native_call& call) {
        // NaN is not less than zero, so it passes this test and comes out as NaN.
        if (call[0].as_real() < 0) {
            call.fail("the square root of " + vm_format_real(call[0].as_real()) + " is not a real");
            return vm_value::nothing();
        }
        return vm_value::real(std::sqrt(call[0].as_real()));
    });
    // Never fails the run: a negative base with a fractional exponent yields NaN, and a result too
    // large yields infinity.
    natives.bind("power", {{t::real, "base"}, {t::real, "exponent"}}, t::real,
                 [](native_call& call) { return vm_value::real(std::pow(call[0].as_real(), call[1].as_real())); });
}

// A clock is a handle that holds its start time: the milliseconds since the first clock the
// process made, plus 1 (0 is the null handle), wrapping after some 49 days. Runs on several
// threads share nothing but that first instant, which never changes once set.
std::uint32_t clock_now() {
    static const auto epoch = std::chrono::steady_clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch);
    return static_cast<std::uint32_t>(since.count());
}

// The natives that the examples declare, in the spelling they use.
void bind_example_natives(native_registry& natives) {
    natives.bind("print", {{t::string, "text"}}, t::nothing, print_line);
    natives.bind("int_to_string", {{t::integer, "value"}}, t::string,
                 [](native_call& call) { return vm_value::string(std::to_string(call[0].as_integer())); });
    natives.bind_variant("real_to_string", {{t::real, "value"}, {t::integer, "decimals"}}, t::string,
                         [](native_call& call) {
                             const std::int32_t decimals = call[1].as_integer();
                             if (decimals < 0 || decimals > 9) {
                                 call.fail("takes 0 to 9 decimals, not " + std::to_string(decimals));
                                 return vm_value::nothing();
                             }
                             char text[64];
                             std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals),
                                           static_cast<double>(call[0].as_real()));
                             return vm_value::string(text);
                         });
    natives.bind("start_clock", {}, t::handle,
                 [](native_call&) { return vm_value::handle(clock_now() + 1); });
    natives.bind("elapsed", {{t::handle, "clock"}}, t::real, [](native_call& call) {
        const std::uint32_t start = call[0].as_handle();
        if (start == 0) {
            call.fail("the clock is the null handle");
            return vm_value::nothing();
        }
        return vm_value::real(static_cast<float>(clock_now() - (start - 1)) / 1000.0f);
    });
}

} // namespace

native_registry vm_builtin_natives() {
    native_registry natives;
    bind_printing(natives);
    bind_conversions(natives);
    bind_strings(natives);
    bind_math(natives);
    bind_example_natives(natives);
    return natives;
}

} // namespace morvane
