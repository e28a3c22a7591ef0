// Scopes, registration with its refusals (written at once or held back), and the type-name
// look-up.
#include "symbols/symbol_table.hpp"

#include <algorithm>

namespace morvane {

// Linear probing from the hash's home slot. The loop has no bound of its own: it ends because
// insert keeps at least half of the slots empty, so a miss always reaches a null entry.
const symbol* scope::find(std::string_view name, std::uint64_t hash) const {
    if (slots_.empty())
        return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        if (s.entry == nullptr)
            return nullptr;
        // Comparing the full hashes first spares a string comparison for nearly every slot that
        // merely shares the probe run.
        if (s.hash == hash && s.entry->name == name)
            return s.entry;
    }
}

// Places every entry afresh, since a wider mask changes the home slots. The stored hashes are
// reused, so no name is hashed again.
void scope::grow() {
    std::vector<slot> old = std::move(slots_);
    // Starting at 16 and doubling keeps the size a power of two, which hash & mask relies on to
    // reach every slot.
    slots_.assign(old.empty() ? 16 : old.size() * 2, slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        if (s.entry == nullptr)
            continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].entry != nullptr)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

bool scope::clear_for_reuse() {
    // Emptying the index costs its size; a function's scope is small, and a large one would
    // make every later function pay for it.
    constexpr std::size_t largest_kept = 1024;
    if (slots_.size() > largest_kept)
        return false;
    order_.clear();
    std::fill(slots_.begin(), slots_.end(), slot{});
    return true;
}

const symbol& scope::insert(std::unique_ptr<symbol> entry, std::uint64_t hash) {
    const symbol& held = *entry;
    order_.push_back(std::move(entry));
    if (2 * order_.size() > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != nullptr)
        i = (i + 1) & mask;
    slots_[i] = {hash, &held};
    return held;
}

symbol_table::symbol_table(diagnostic_sink& sink) : sink_(&sink) { reset_symbols(); }

void symbol_table::reset_symbols() {
    forget_recent();
    base_generation_ = generation_;
    enclosing_scopes.clear();
    current_scope = std::make_unique<scope>();
    base_scope_ = current_scope.get();
    for (std::string_view name : {"integer", "real", "boolean", "code", "handle", "string"}) {
        auto entry = std::make_unique<symbol>();
        entry->kind = symbol_kinds::type;
        entry->name = name;
        current_scope->insert(std::move(entry));
    }
}

void symbol_table::forget_recent() {
    if (++generation_ == 0) { // after four billion scopes: every slot is stale again
        std::fill(recent_.begin(), recent_.end(), recent_lookup{});
        generation_ = 1;
        base_generation_ = 1; // the entries of the base scope went with the others
    }
}

const symbol* symbol_table::lookup_missed(std::string_view name, recent_lookup& recent, std::uint64_t hash) const {
    bool in_base = false;
    const symbol* found = lookup_in_scopes(name, hash, in_base);
    if (found != nullptr)
        recent = {found, generation_, in_base};
    return found;
}

const symbol* symbol_table::lookup_in_scopes(std::string_view name, std::uint64_t hash, bool& in_base) const {
    if (const symbol* found = current_scope->find(name, hash)) {
        in_base = current_scope.get() == base_scope_;
        return found;
    }
    for (const auto& outer : enclosing_scopes)
        if (const symbol* found = outer->find(name, hash)) {
            in_base = outer.get() == base_scope_;
            return found;
        }
    return nullptr;
}

namespace {

// A held number in groups of seven bits, least significant first, the high bit marking each
// group that another follows: a place's numbers and a name's length mostly take a byte each.
void hold_number(std::string& held, std::size_t number) {
    for (; number >= 0x80; number >>= 7)
        held.push_back(static_cast<char>(0x80 | (number & 0x7F)));
    held.push_back(static_cast<char>(number));
}

// Takes a number that hold_number wrote from the front of `held`.
std::size_t take_number(std::string_view& held) {
    std::size_t number = 0;
    for (int shift = 0;; shift += 7) {
        const auto group = static_cast<unsigned char>(held.front());
        held.remove_prefix(1);
        number |= static_cast<std::size_t>(group & 0x7F) << shift;
        if ((group & 0x80) == 0)
            return number;
    }
}

// A held name: its length, then its bytes. A script's names are shorter than the script, so
// the length fits a size_t however long the script.
void hold_name(std::string& held, std::string_view name) {
    hold_number(held, name.size());
    held.append(name);
}

std::string_view take_name(std::string_view& held) {
    const std::size_t length = take_number(held);
    std::string_view name = held.substr(0, length);
    held.remove_prefix(length);
    return name;
}

void hold_span(std::string& held, const source_span& span) {
    for (std::uint32_t number : {span.first.line, span.first.column, span.last.line, span.last.column})
        hold_number(held, number);
}

source_span take_span(std::string_view& held) {
    source_span span;
    for (std::uint32_t* number : {&span.first.line, &span.first.column, &span.last.line, &span.last.column})
        *number = static_cast<std::uint32_t>(take_number(held)); // held from a uint32_t
    return span;
}

} // namespace

diagnostic symbol_table::refusal_diagnostic(refusal kind, const source_span& where, std::string_view name,
                                            std::string_view other) const {
    const std::string quoted = "Symbol \"" + std::string(name) + "\"";
    diagnostic_code code = diagnostic_code::type_exists;
    std::string message;
    switch (kind) {
    case refusal::type_exists:
        message = "<type> " + quoted + " already exists";
        break;
    case refusal::type_parent_missing:
        code = diagnostic_code::type_parent_missing;
        message = "<type> " + quoted + " extends non-existent type \"" + std::string(other) + "\"";
        break;
    case refusal::variable_exists:
        code = diagnostic_code::variable_exists;
        message = "<variable> " + quoted + " already exists";
        break;
    case refusal::variable_type_missing:
        code = diagnostic_code::variable_type_missing;
        message = "<variable> " + quoted + " is of non-existent type \"" + std::string(other) + "\"";
        break;
    case refusal::function_exists:
        code = diagnostic_code::function_exists;
        message = "<function/native> " + quoted + " already exists";
        break;
    }
    // The library's text names no line (line 0); the place is for the tools.
    return make_diagnostic(code, diagnostic_origin::script, script_, where, 0, std::move(message), std::string(name));
}

void symbol_table::refuse(refusal kind, const source_span& where, std::string_view name, std::string_view other) {
    if (!holding_) {
        sink_->report(refusal_diagnostic(kind, where, name, other));
        return;
    }
    held_.push_back(static_cast<char>(kind));
    hold_span(held_, where);
    hold_name(held_, name);
    hold_name(held_, other);
}

void symbol_table::hold_refusals() { holding_ = true; }

void symbol_table::release_refusals() {
    holding_ = false;
    std::string held;
    held.swap(held_); // the records go with this function's frame, on any way out
    for (std::string_view rest = held; !rest.empty();) {
        const auto kind = static_cast<refusal>(rest.front());
        rest.remove_prefix(1);
        const source_span where = take_span(rest);
        const std::string_view name = take_name(rest);
        const std::string_view other = take_name(rest);
        sink_->report(refusal_diagnostic(kind, where, name, other));
    }
}

const symbol* symbol_table::register_type(std::string_view name, std::string_view parent, const source_span& where) {
    const std::uint64_t hash = hash_name(name);
    if (lookup_hashed(name, hash) != nullptr) {
        refuse(refusal::type_exists, where, name);
        return nullptr;
    }
    const symbol* parent_symbol = lookup(parent);
    if (parent_symbol == nullptr) {
        refuse(refusal::type_parent_missing, where, name, parent);
        return nullptr;
    }
    auto entry = std::make_unique<symbol>();
    entry->kind = symbol_kinds::type;
    entry->name = name;
    entry->related = parent_symbol;
    return &add_to_current(std::move(entry), hash);
}

const symbol* symbol_table::register_variable(std::string_view name, bool is_array, std::string_view type_name,
                                              std::uint8_t type_code, const source_span& where) {
    const std::uint64_t hash = hash_name(name);
    if (lookup_hashed(name, hash) != nullptr) {
        refuse(refusal::variable_exists, where, name);
        return nullptr;
    }
    const symbol* type_symbol = lookup(type_name);
    if (type_symbol == nullptr) {
        refuse(refusal::variable_type_missing, where, name, type_name);
        return nullptr;
    }
    auto entry = std::make_unique<symbol>();
    entry->kind = symbol_kinds::variable;
    entry->name = name;
    entry->array_flag = is_array ? 1 : 0;
    entry->related = type_symbol;
    entry->type_code = type_code;
    return &add_to_current(std::move(entry), hash);
}

const symbol* symbol_table::register_function(std::string_view name, bool is_constant, bool is_native,
                                              std::vector<std::uint8_t> param_types, std::uint8_t return_type,
                                              const source_span& where) {
    const std::uint64_t hash = hash_name(name);
    if (lookup_hashed(name, hash) != nullptr) {
        refuse(refusal::function_exists, where, name);
        return nullptr;
    }
    auto entry = std::make_unique<symbol>();
    entry->kind = symbol_kinds::function;
    entry->name = name;
    entry->constant_flag = is_constant ? 1 : 0;
    entry->native_flag = is_native ? 1 : 0;
    entry->param_types = std::move(param_types);
    entry->type_code = return_type;
    return &add_to_current(std::move(entry), hash);
}

const symbol& symbol_table::add_to_current(std::unique_ptr<symbol> entry, std::uint64_t hash) {
    const symbol& added = current_scope->insert(std::move(entry), hash);
    recent_[recent_slot(added.name)] = {&added, generation_, current_scope.get() == base_scope_};
    return added;
}

void symbol_table::enter_scope() {
    enclosing_scopes.push_back(std::move(current_scope));
    current_scope = spare_scope_ != nullptr ? std::move(spare_scope_) : std::make_unique<scope>();
}

void symbol_table::recycle(std::unique_ptr<scope> left) {
    if (left != nullptr && left->clear_for_reuse())
        spare_scope_ = std::move(left);
}

std::unique_ptr<scope> symbol_table::leave_scope() {
    if (enclosing_scopes.empty())
        return nullptr;
    forget_recent();
    if (current_scope.get() == base_scope_) { // its symbols go with it, wherever they were cached
        base_generation_ = generation_;
        base_scope_ = nullptr;
    }
    std::unique_ptr<scope> left = std::move(current_scope);
    current_scope = std::move(enclosing_scopes.front());
    enclosing_scopes.erase(enclosing_scopes.begin());
    return left;
}

type_lookup symbol_table::type_code_of(std::string_view text) const {
    // ORDER: the built-in words are compared before any declared name, so a type that a script
    // names "void" still gets the code 0.
    static constexpr struct {
        std::string_view word;
        std::uint8_t code;
    } built_in[] = {
        {"void", type_codes::void_type},
        {"code", type_codes::code},
        {"integer", type_codes::integer},
        {"real", type_codes::real},
        {"string", type_codes::string},
        {"handle", type_codes::handle},
        {"boolean", type_codes::boolean},
        {"integer array", type_codes::integer_array},
        {"real array", type_codes::real_array},
        {"string array", type_codes::string_array},
        {"handle array", type_codes::handle_array},
        {"boolean array", type_codes::boolean_array},
    };
    for (const auto& entry : built_in)
        if (text == entry.word)
            return {true, entry.code};

    // For a declared type "unit", the text "unit" gives the handle code and "unit array" the
    // handle array code: only the part before the first space is looked up.
    std::size_t space = text.find(' ');
    const symbol* found = lookup(space == std::string_view::npos ? text : text.substr(0, space));
    // Variables and functions live in the same table, so finding the name is not enough; it must
    // belong to a type.
    if (found != nullptr && found->kind == symbol_kinds::type)
        return {true, space == std::string_view::npos ? type_codes::handle : type_codes::handle_array};
    return {};
}

const scope& symbol_table::global_scope() const {
    // Before any enter_scope the current scope is itself the global one.
    return enclosing_scopes.empty() ? *current_scope : *enclosing_scopes.front();
}

} // namespace morvane
