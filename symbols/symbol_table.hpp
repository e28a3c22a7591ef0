// The names that scripts declare: types, global variables, natives and functions in the global
// scope, which lives for a whole compile call, and parameters and locals in the scope of the
// function being compiled. One name space for all kinds, no shadowing, no overloading.
// Refused registrations are reported through the table's diagnostic sink, at once or, while
// they are held back, when they are released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostics.hpp"
#include "support/name_hash.hpp"
#include "symbols/type_codes.hpp"

namespace morvane {

// Values of symbol::kind.
namespace symbol_kinds {
inline constexpr std::uint32_t function = 0; // functions and natives
inline constexpr std::uint32_t variable = 1;
inline constexpr std::uint32_t type = 2;
} // namespace symbol_kinds

struct symbol {
    std::uint32_t kind = symbol_kinds::function;
    std::string name;
    std::uint8_t constant_flag = 0; // a constant function or native (never set for variables)
    std::uint8_t native_flag = 0;
    std::uint8_t array_flag = 0;
    // Variable: the symbol of its declared type name; type: the symbol of its parent. Points
    // into the same scope or an enclosing one, so it never outlives what it points to.
    const symbol* related = nullptr;
    std::vector<std::uint8_t> param_types; // functions and natives, in declaration order
    std::uint8_t type_code = type_codes::void_type; // return type, or the variable's type
};

// One scope: its symbols by name, iterable in registration order.
class scope {
public:
    using const_iterator = std::vector<std::unique_ptr<symbol>>::const_iterator;

    const symbol* find(std::string_view name) const { return find(name, hash_name(name)); }
    // The same with the name's hash_name already computed, so that one look-up through several
    // scopes hashes the name once.
    const symbol* find(std::string_view name, std::uint64_t hash) const;
    // Inserts `entry`, whose name the scope does not hold yet.
    const symbol& insert(std::unique_ptr<symbol> entry) {
        const std::uint64_t hash = hash_name(entry->name);
        return insert(std::move(entry), hash);
    }
    // The same with the name's hash_name already computed.
    const symbol& insert(std::unique_ptr<symbol> entry, std::uint64_t hash);

    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

    // Drops every symbol and keeps the room: the scope is empty, as if new. Returns false, and
    // drops nothing, when its index is too large to be emptied cheaply: such a scope is not
    // worth keeping.
    bool clear_for_reuse();

private:
    void grow();

    std::vector<std::unique_ptr<symbol>> order_;
    // An open-addressing index over order_: a power-of-two number of slots, at most half full,
    // probed linearly. Each slot holds a symbol (or none) and its name's hash.
    struct slot {
        std::uint64_t hash = 0;
        const symbol* entry = nullptr;
    };
    std::vector<slot> slots_;
};

class symbol_table {
public:
    // Refusals go to `sink`, on channel::out. The table starts with the built-in types.
    explicit symbol_table(diagnostic_sink& sink = standard_sink());

    // From now on refusals are recorded instead of written, until release_refusals writes them
    // in the order they were made. A script can be little but refused declarations, so a record
    // keeps only the refusal's kind, names and place, a few bytes beyond the names, and its
    // diagnostic is made on release.
    void hold_refusals();
    // The script whose declarations are registered from now on (0 at first), named by the
    // refusals' diagnostics.
    void set_script(std::size_t index) { script_ = index; }
    // Writes the refusals held back and writes each later one at once again.
    void release_refusals();

    // Discards every scope and symbol and registers the built-in types integer, real, boolean,
    // code, handle and string, in that order.
    void reset_symbols();

    // The current scope first, then the enclosing scopes in the order they were entered. A name
    // found lately is found again through a small cache first (see recent_).
    // The cache's answer is read here, inline where the compile looks names up; a miss goes
    // through the scopes out of line.
    const symbol* lookup(std::string_view name) const {
        recent_lookup& recent = recent_[recent_slot(name)];
        if (recent_answers(recent, name))
            return recent.found;
        return lookup_missed(name, recent);
    }

    // Each returns the new symbol, or null when the declaration is refused (the refusal is then
    // reported to the sink, placed at `where`: the span of the declared name in the script set
    // last; the library's text of a refusal names no place, so the table works without one).
    const symbol* register_type(std::string_view name, std::string_view parent, const source_span& where = {});
    // `type_name` is the declared type name without " array".
    const symbol* register_variable(std::string_view name, bool is_array, std::string_view type_name,
                                    std::uint8_t type_code, const source_span& where = {});
    const symbol* register_function(std::string_view name, bool is_constant, bool is_native,
                                    std::vector<std::uint8_t> param_types, std::uint8_t return_type,
                                    const source_span& where = {});

    void enter_scope();
    // Makes the first enclosing scope current again and hands over the scope that was current;
    // at top level it changes nothing and returns null.
    std::unique_ptr<scope> leave_scope();
    // Takes back a scope that leave_scope handed over and that its taker is done with: its
    // symbols go, and the next enter_scope reuses its room (one function's scope after
    // another's, without building the vectors up again).
    void recycle(std::unique_ptr<scope> left);

    // The code of a type text as written in a declaration, with " array" appended for arrays:
    // a built-in word, or a declared type (7, or 12 for an array of it). Not found gives 0.
    type_lookup type_code_of(std::string_view text) const;

    // The outermost scope: the current one at top level, the first enclosing one inside a
    // function body.
    const scope& global_scope() const;

    // Public for reading. Every change goes through the functions above: the look-up cache
    // relies on it.
    std::unique_ptr<scope> current_scope;
    std::vector<std::unique_ptr<scope>> enclosing_scopes;

private:
    struct recent_lookup;
    // The look-up through the scopes of a name that `recent`, its cache slot, did not answer;
    // a symbol found is kept there.
    [[gnu::noinline]] const symbol* lookup_missed(std::string_view name, recent_lookup& recent) const {
        return lookup_missed(name, recent, hash_name(name));
    }
    // The same with the name's hash_name already computed.
    const symbol* lookup_missed(std::string_view name, recent_lookup& recent, std::uint64_t hash) const;
    // Whether `recent` holds the look-up of `name`, and it is not stale.
    bool recent_answers(const recent_lookup& recent, std::string_view name) const {
        return (recent.generation == generation_ || (recent.in_base && recent.generation >= base_generation_)) &&
               same_name(recent.found->name, name);
    }
    // lookup(name) for a name about to be registered, whose hash_name the registration has
    // computed: a new name misses every scope, and its insertion then takes the same hash.
    const symbol* lookup_hashed(std::string_view name, std::uint64_t hash) const {
        recent_lookup& recent = recent_[recent_slot(name)];
        if (recent_answers(recent, name))
            return recent.found;
        return lookup_missed(name, recent, hash);
    }
    // Whether the symbol's name is `name`: for the short names most scripts use, without a call.
    static bool same_name(const std::string& held, std::string_view name) {
        const std::size_t size = name.size();
        if (held.size() != size)
            return false;
        const char* a = held.data();
        const char* b = name.data();
        using name_hash_detail::load_le32;
        using name_hash_detail::load_le64;
        if (size >= 8 && size <= 16)
            return load_le64(a) == load_le64(b) && load_le64(a + size - 8) == load_le64(b + size - 8);
        if (size >= 4 && size < 8)
            return load_le32(a) == load_le32(b) && load_le32(a + size - 4) == load_le32(b + size - 4);
        return std::string_view(held) == name;
    }
    // The look-up through the scopes, without the cache; `in_base` says whether the symbol
    // was found in the scope that reset_symbols made.
    const symbol* lookup_in_scopes(std::string_view name, std::uint64_t hash, bool& in_base) const;
    // The cache slot of `name`, from its length and its first and last eight bytes.
    static std::size_t recent_slot(std::string_view name) {
        static_assert(recent_slots == std::size_t{1} << 10);
        using name_hash_detail::load_le32;
        using name_hash_detail::load_le64;
        const char* p = name.data();
        const std::size_t size = name.size();
        std::uint64_t v = size;
        if (size >= 8) {
            v = (v ^ load_le64(p)) * 0x9E3779B97F4A7C15u;
            v ^= load_le64(p + size - 8);
        } else if (size >= 4) {
            v ^= load_le32(p) << 8 ^ load_le32(p + size - 4) << 40;
        } else {
            for (std::size_t i = 0; i < size; ++i)
                v = v << 8 ^ static_cast<unsigned char>(p[i]);
        }
        v *= 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(v >> 54); // the top ten bits: recent_slots is 1024
    }
    // Inserts a registered symbol into the current scope and into the recent look-ups: a look-up
    // now finds it there, and most declared names are used soon after their declaration.
    const symbol& add_to_current(std::unique_ptr<symbol> entry, std::uint64_t hash);
    // Makes every cached look-up stale: a scope has gone, and its symbols with it.
    void forget_recent();

    // The compile looks up the same few names again and again (a function's locals and the
    // globals and natives it uses; every operand is looked up by its probe and again by its
    // compile), and a look-up through the scopes hashes the name with the keyed hash and reads
    // the index of a global scope that is far from the caches. So the symbols found last are
    // kept by a cheap hash of their names, each slot overwritten by the next name that falls
    // there; a slot counts only while its generation is the table's and its symbol's name is
    // the name looked up. A name that is found cannot be found elsewhere later, since no
    // registration takes a name that a look-up finds, so an entry stays right until its scope
    // goes. Leaving a function's scope makes stale the entries of that scope's symbols, but an
    // entry found in the scope that reset_symbols made stays right until that scope goes too:
    // so each function finds the globals and natives it uses through the cache at once, not
    // only after its first look-up of each through the keyed hash. Names that are made to
    // fall into one slot only miss the cache: it never makes a look-up slower than the scopes'.
    // The cache is one compile's, like the table: a table is not looked up from two threads.
    struct recent_lookup {
        const symbol* found = nullptr;
        // Stale unless it is generation_, or, for a symbol of the base scope, at least
        // base_generation_. Generations only grow, so an entry made before the base scope was
        // last replaced is older than base_generation_.
        std::uint32_t generation = 0;
        bool in_base = false;
    };
    static constexpr std::size_t recent_slots = 1024; // a power of two
    mutable std::vector<recent_lookup> recent_ = std::vector<recent_lookup>(recent_slots);
    std::uint32_t generation_ = 1;
    std::uint32_t base_generation_ = 1; // the generation in which base_scope_ was made
    // The scope that reset_symbols made, while the table holds it (a leave_scope at top level
    // of a deeper nesting could hand it over: then none).
    const scope* base_scope_ = nullptr;
    // An empty scope for the next enter_scope, or null (recycle).
    std::unique_ptr<scope> spare_scope_;

    // Each kind of refusal; refusal_diagnostic makes its message.
    enum class refusal : std::uint8_t {
        type_exists,
        type_parent_missing,
        variable_exists,
        variable_type_missing,
        function_exists,
    };
    // `other` is the missing parent or type name of the two kinds that have one, else empty.
    void refuse(refusal kind, const source_span& where, std::string_view name, std::string_view other = {});
    diagnostic refusal_diagnostic(refusal kind, const source_span& where, std::string_view name,
                                  std::string_view other) const;

    diagnostic_sink* sink_;
    std::size_t script_ = 0;
    bool holding_ = false;
    // The held refusals in order, each as its kind's byte, the four numbers of its place (first
    // line and column, last line and column), its name and then its other name, each name as
    // its length and its bytes. Numbers take seven bits a byte, least significant group first,
    // the high bit set on all but the last byte.
    std::string held_;
};

} // namespace morvane
