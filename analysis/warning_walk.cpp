// The warnings that need the compile's view of names and types. Each override looks at the
// symbol table just before or just after the base visit, which does the compile's work.
#include "analysis/warning_walk.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "analysis/warning_values.hpp"
#include "support/literal_values.hpp"

namespace morvane {
namespace {

// How a message names the type of a value: "nothing" for a call's missing result.
std::string value_word(std::uint8_t type) {
    return type == type_codes::void_type ? std::string("nothing") : std::string(type_word(type));
}

// The type a value ends with where `context` is expected: the compile converts an integer in
// a place that expects a real exactly (close_bool_context), and nothing else.
std::uint8_t converted(std::uint8_t type, std::uint8_t context) {
    return type == type_codes::integer && context == type_codes::real ? type_codes::real : type;
}

// An integer literal whose magnitude passes 2147483647 reads as 2147483647. Reading the same
// digits negated, where the bound is 2147483648, tells the two apart. A character literal
// wraps instead and is not one of them.
bool saturates(std::string_view text) {
    if (text.empty() || text.front() == '\'')
        return false;
    const std::string negated = text.front() == '$' ? "-0x" + std::string(text.substr(1)) : "-" + std::string(text);
    return read_integer(negated, 0) == std::numeric_limits<std::int32_t>::min();
}

// The digits of a real literal that carry its value: those of the part before any exponent,
// without the leading zeros and without the trailing zeros.
int significant_digits(std::string_view text) {
    text = text.substr(0, text.find_first_of("eE"));
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    const std::size_t last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

// The rule for a real literal: a real holds single precision, so a literal loses precision
// where it matters when the single-precision value, written back with as many significant
// digits as the literal has, no longer reads as the literal's own value. "0.1" keeps its one
// digit and is fine; "3.14159265358979" keeps 8 of its 15; "16777217.0" becomes 16777216.
// Up to 6 digits always come back, so only a literal written with more, or one out of range
// (infinity, or 0 or a subnormal from a tiny value), is reported. Returns the value's text
// when it loses precision.
std::optional<std::string> lost_precision(std::string_view text) {
    double exact = 0;
    const char* end = text.data() + text.size();
    // from_chars reads with no locale; it takes no leading '+', which a literal never has.
    if (std::from_chars(text.data(), end, exact).ec != std::errc())
        return std::nullopt;
    const float value = real_literal_value(text);
    if (value == std::numeric_limits<float>::infinity())
        return std::string("infinity");
    const int digits = significant_digits(text);
    if (digits == 0)
        return std::nullopt; // a zero, kept exactly
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, digits);
    double back = 0;
    std::from_chars(buffer, written.ptr, back);
    if (back == exact)
        return std::nullopt;
    // The value as far as single precision can tell it: 9 digits read back as the same float.
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    return std::string(buffer, written.ptr);
}

} // namespace

// The overrides look at every node the compile's walks reach, its probes' walks included.
warning_walk::warning_walk(diagnostic_sink& sink) : compile_visitor(sink) { walk_every_probe(); }

void warning_walk::begin(std::size_t index, parse_context& context, std::size_t length, const ast_script& root) {
    begin_script(index, context, length);
    script_ = index;
    reported_.clear();
    script_functions_.clear();
    for (const auto& declaration : root.declarations)
        if (const auto* function = dynamic_cast<const ast_function*>(declaration.get()))
            script_functions_.emplace(function->name, function->name_span);
}

std::vector<diagnostic> warning_walk::take_found() { return std::exchange(found_, {}); }

void warning_walk::add(diagnostic_code code, source_span span, std::string message) {
    found_.push_back(make_warning(code, script_, span, std::move(message)));
}

void warning_walk::add_related(diagnostic_code code, source_span span, std::string message, std::size_t related_script,
                               source_span related_span, std::string related_message) {
    diagnostic d = make_warning(code, script_, span, std::move(message));
    d.related = related_position{related_script, related_span, std::move(related_message)};
    found_.push_back(std::move(d));
}

void warning_walk::record_global(const std::string& name, bool registered, source_span span, std::string_view what,
                                 bool constant) {
    if (!registered)
        return;
    globals_[name] = global_record{script_, span, what, constant, false};
    global_order_.push_back(name);
}

void warning_walk::report_unused_globals() {
    for (const std::string& name : global_order_) {
        const global_record& record = globals_.at(name);
        if (record.read || (record.what != "global" && record.what != "constant"))
            continue;
        found_.push_back(make_warning(diagnostic_code::unused_global, record.script, record.span,
                                 std::string(record.what) + " " + name + " is never read"));
    }
}

bool warning_walk::check_refused(const ast_variable& variable, std::string_view role) {
    const symbol* taken = symbols().lookup(variable.name);
    if (taken == nullptr)
        return false;
    // Taken by an earlier parameter or local of the same function: the compile's refusal says
    // enough. Taken by a global: every use of the name in the function is the global's.
    if (symbols().global_scope().find(variable.name) == taken) {
        auto global = globals_.find(variable.name);
        std::string message = std::string(role) + " " + variable.name + " is refused: the " +
                              std::string(global != globals_.end() ? global->second.what : "type") + " " +
                              variable.name + " is used in its place";
        if (global != globals_.end())
            add_related(diagnostic_code::shadowed_local, variable.name_span, std::move(message), global->second.script,
                        global->second.span, variable.name + " is declared here");
        else
            add(diagnostic_code::shadowed_local, variable.name_span, std::move(message));
    }
    return true;
}

void warning_walk::visit_type(ast_type& node) {
    const bool registered = symbols().lookup(node.name) == nullptr;
    compile_visitor::visit_type(node);
    record_global(node.name, registered && symbols().lookup(node.name) != nullptr, node.name_span, "type");
}

void warning_walk::visit_function(ast_function& node) {
    const bool registered = symbols().lookup(node.name) == nullptr;
    record_global(node.name, registered, node.name_span, node.is_native ? "native" : "function");
    if (node.is_native) {
        compile_visitor::visit_function(node);
        return;
    }
    // The parameters are registered inside the base visit, which has no hook between them:
    // whether each will be refused is decided here, before any of them is.
    frame_.clear();
    frame_reads_.clear();
    function_ = &node;
    std::unordered_set<std::string_view> earlier;
    for (const auto& parameter : node.parameters) {
        if (!earlier.insert(parameter->name).second)
            continue; // a second parameter of the name: refused, and the compile says so
        if (registered && parameter->name == node.name.view()) {
            // Registered before its parameters, the function takes its own name from them.
            add_related(diagnostic_code::shadowed_local, parameter->name_span,
                        "parameter " + parameter->name + " is refused: the function " + node.name +
                            " itself is used in its place",
                        script_, node.name_span, node.name + " is declared here");
            continue;
        }
        if (!check_refused(*parameter, "parameter"))
            frame_.emplace_back(parameter.get(), true);
    }
    compile_visitor::visit_function(node);
    for (const auto& [declaration, is_parameter] : frame_)
        if (!frame_reads_.contains(declaration->name))
            add(is_parameter ? diagnostic_code::unused_parameter : diagnostic_code::unused_local,
                declaration->name_span,
                std::string(is_parameter ? "parameter " : "local ") + declaration->name + " is never read");
    check_control_flow(node, script_, found_);
    function_ = nullptr;
    frame_.clear();
}

void warning_walk::on_local(ast_variable& declaration) {
    if (!check_refused(declaration, "local"))
        frame_.emplace_back(&declaration, false);
}

void warning_walk::visit_variable(ast_variable& node) {
    if (node.is_parameter) {
        compile_visitor::visit_variable(node);
        return;
    }
    const bool registered = symbols().lookup(node.name) == nullptr;
    const std::uint8_t code =
        symbols().type_code_of(node.is_array ? node.type_name + " array" : node.type_name).code;
    const std::size_t errors = error_count();
    watch(node.initial_value.get());
    compile_visitor::visit_variable(node);
    if (!node.is_local)
        record_global(node.name, registered, node.name_span, node.is_constant ? "constant" : "global", node.is_constant);
    if (!node.initial_value || !watched_seen_ || error_count() != errors || code == type_codes::void_type)
        return;
    const std::uint8_t expected = scalar_type(code);
    const std::uint8_t actual = converted(watched_type_, expected);
    if (actual != expected && comparable(*node.initial_value, actual))
        add(diagnostic_code::assignment_type, node.initial_value->span,
            "initialising " + node.type_name + " " + node.name + " with " + value_word(actual));
}

void warning_walk::visit_lvalue(ast_lvalue& node) {
    compile_visitor::visit_lvalue(node);
    target_type_ = result_type();
    const symbol* target = symbols().lookup(node.name);
    if (target == nullptr || symbols().global_scope().find(node.name) != target)
        return;
    auto global = globals_.find(node.name);
    if (global != globals_.end() && global->second.constant)
        add_related(diagnostic_code::constant_assignment, node.name_span, "setting constant " + node.name,
                    global->second.script, global->second.span, node.name + " is declared here");
}

void warning_walk::visit_set(ast_set& node) {
    const std::size_t errors = error_count();
    target_type_ = type_codes::void_type;
    watch(node.value.get());
    compile_visitor::visit_set(node);
    if (!watched_seen_ || error_count() != errors || target_type_ == type_codes::void_type)
        return;
    // The value was compiled expecting the target's own type, an element's as the whole
    // array's. An integer stored into a real array's element is left unconverted, and the
    // interpreter stores it as a real: that is no mistake of the script's.
    const std::uint8_t expected = node.target->index ? scalar_type(target_type_) : target_type_;
    std::uint8_t actual = converted(watched_type_, target_type_);
    if (node.target->index)
        actual = converted(actual, expected);
    if (actual == expected || !comparable(*node.value, actual))
        return;
    add(diagnostic_code::assignment_type, node.value->span,
        "assigning " + value_word(actual) + " to " + declared_type(node.target->name, expected) +
            (node.target->index ? " element of " : " ") + node.target->name);
}

std::string warning_walk::declared_type(const std::string& variable, std::uint8_t code) const {
    // A variable's symbol points at the symbol of the type it was declared with.
    const symbol* found = symbols().lookup(variable);
    if (found != nullptr && found->related != nullptr && scalar_type(code) == code)
        return found->related->name;
    return std::string(type_word(code));
}

void warning_walk::visit_return(ast_return& node) {
    const std::size_t errors = error_count();
    watch(node.value.get());
    compile_visitor::visit_return(node);
    if (function_ == nullptr || error_count() != errors)
        return;
    const std::uint8_t expected =
        function_->return_type ? symbols().type_code_of(*function_->return_type).code : type_codes::void_type;
    const std::string& name = function_->name;
    if (!node.value) {
        if (expected != type_codes::void_type)
            add(diagnostic_code::return_type, keyword_span(node.span, 6),
                "return without a value from function " + name + ", which returns " + *function_->return_type);
        return;
    }
    if (!watched_seen_)
        return;
    const std::uint8_t actual = converted(watched_type_, expected);
    if (actual == expected || !comparable(*node.value, actual))
        return;
    add(diagnostic_code::return_type, node.value->span,
        "returning " + value_word(actual) + " from function " + name + ", which returns " +
            (function_->return_type ? *function_->return_type : std::string("nothing")));
}

void warning_walk::visit_exitwhen(ast_exitwhen& node) {
    const std::size_t errors = error_count();
    watch(node.condition.get());
    compile_visitor::visit_exitwhen(node);
    if (watched_seen_ && error_count() == errors && watched_type_ != type_codes::boolean &&
        comparable(*node.condition, watched_type_))
        add(diagnostic_code::exitwhen_type, node.condition->span,
            "exitwhen condition is " + value_word(watched_type_) + ", not boolean");
}

void warning_walk::note_read(const std::string& name) {
    const symbol* found = symbols().lookup(name);
    if (found == nullptr || found->kind != symbol_kinds::variable)
        return;
    if (function_ != nullptr && !symbols().enclosing_scopes.empty() && symbols().current_scope->find(name) == found) {
        frame_reads_.insert(name);
        return;
    }
    if (auto global = globals_.find(name); global != globals_.end() && symbols().global_scope().find(name) == found)
        global->second.read = true;
}

void warning_walk::check_literal(const ast_rvalue& node) {
    if (reported_.contains(&node))
        return;
    if (node.kind == rvalue_kind::integer_literal && saturates(node.text)) {
        reported_.insert(&node);
        add(diagnostic_code::integer_saturated, node.span,
            "integer literal " + node.text + " is beyond 2147483647 and becomes 2147483647");
    } else if (node.kind == rvalue_kind::real_literal) {
        if (auto kept = lost_precision(node.text)) {
            reported_.insert(&node);
            add(diagnostic_code::real_precision, node.span,
                "real literal " + node.text + " becomes " + *kept + " in single precision");
        }
    }
}

void warning_walk::check_later_function(const AST& node, const std::string& name, source_span span,
                                        std::string_view how) {
    if (reported_.contains(&node) || symbols().lookup(name) != nullptr)
        return;
    auto later = script_functions_.find(name);
    if (later == script_functions_.end())
        return;
    reported_.insert(&node);
    add_related(diagnostic_code::later_function, span,
                std::string(how) + name + " before its declaration; a function is known only below it", script_,
                later->second, name + " is declared here");
}

void warning_walk::visit_rvalue(ast_rvalue& node) {
    switch (node.kind) {
    case rvalue_kind::integer_literal:
    case rvalue_kind::real_literal:
        check_literal(node);
        break;
    case rvalue_kind::variable:
    case rvalue_kind::array_element:
        note_read(node.text);
        break;
    case rvalue_kind::function_reference: {
        // The name is the last token of the reference.
        const source_span name = {{node.span.last.line,
                                   static_cast<std::uint32_t>(node.span.last.column + 1 - node.text.size())},
                                  node.span.last};
        check_later_function(node, node.text, name, "reference to function ");
        break;
    }
    default:
        break;
    }
    compile_visitor::visit_rvalue(node);
    note_result(node);
}

void warning_walk::visit_functioncall(ast_functioncall& node) {
    check_later_function(node, node.name, node.name_span, "call of ");
    compile_visitor::visit_functioncall(node);
    note_result(node);
}

void warning_walk::visit_binary(ast_binary& node) {
    compile_visitor::visit_binary(node);
    note_result(node);
}

void warning_walk::visit_unary(ast_unary& node) {
    // -2147483648 negates the saturated 2147483647: the message says what the whole becomes.
    const auto* literal = dynamic_cast<const ast_rvalue*>(node.operand.get());
    if (node.op == unary_op::minus && literal != nullptr && literal->kind == rvalue_kind::integer_literal &&
        !reported_.contains(literal) && saturates(literal->text)) {
        reported_.insert(literal);
        add(diagnostic_code::integer_saturated, node.span,
            "integer literal " + literal->text + " is beyond 2147483647, so -" + literal->text +
                " becomes -2147483647");
    }
    compile_visitor::visit_unary(node);
    note_result(node);
}

void warning_walk::visit_parenthesisexpression(ast_parenthesisexpression& node) {
    compile_visitor::visit_parenthesisexpression(node);
    note_result(node);
}

void warning_walk::watch(const ast_expression* value) {
    watched_ = value;
    watched_seen_ = false;
    watched_type_ = type_codes::void_type;
}

void warning_walk::note_result(const ast_expression& node) {
    if (&node != watched_)
        return;
    watched_seen_ = true;
    watched_type_ = result_type();
}

bool warning_walk::comparable(const ast_expression& value, std::uint8_t type) const {
    if (type == type_codes::unknown)
        return false;
    if (type != type_codes::void_type)
        return true;
    const auto* call = dynamic_cast<const ast_functioncall*>(&value);
    return call != nullptr && symbols().lookup(call->name) != nullptr;
}

} // namespace morvane
