// Command bodies of the drill-down listing.
#include "lib/commands.h"
#include "lib/drilldown.h"

namespace lib {

std::optional<Body> drilldown_body(std::string_view name) {
    if (name == "get_item_children") {
        return Body([](const Args& args) {
            auto result = get_item_children(args.text(0));
            if (auto* items = std::get_if<std::vector<scanner::ScannedItem>>(&result)) {
                // Written record by record, each set free once written: a listing of
                // thousands never stands as one JSON tree.
                std::string list = "[";
                for (auto& item : *items) {
                    std::string one = dump(Json(item));
                    item = {};
                    // The records are much alike: the first one sizes the whole reply.
                    if (list.size() == 1) list.reserve(items->size() * (one.size() + one.size() / 8 + 1) + 2);
                    else list += ',';
                    list += one;
                }
                list += ']';
                return Reply{true, std::move(list)};
            }
            return Reply::error(std::get<std::string>(result));
        });
    }
    return std::nullopt;
}

}  // namespace lib
