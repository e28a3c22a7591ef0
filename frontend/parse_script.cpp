// The parser entry: one set of open lists per parse, released with whatever a failed parse
// left in them; the arena's blocks go to the trees it built.
#include "frontend/parse_script.hpp"

#include "frontend/script_parser.hpp"

namespace morvane {

namespace {

int run_parse(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx,
              declaration_consumer* consumer) {
    open_lists lists;
    lists.consumer = consumer;
    int status = script_parse(scanner, ctx, lists);
    // The script keeps what no declaration handed to the consumer took.
    if (lists.result)
        lists.finish_tree(*lists.result);
    if (status == 0 && root_slot != nullptr)
        *root_slot = std::move(lists.result);
    return status;
}

} // namespace

int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx) {
    return run_parse(scanner, root_slot, ctx, nullptr);
}

int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx,
                 declaration_consumer& consumer) {
    return run_parse(scanner, root_slot, ctx, &consumer);
}

} // namespace morvane
