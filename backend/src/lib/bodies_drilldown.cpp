// Command bodies of the drill-down listing.
#include "lib/commands.h"
#include "lib/drilldown.h"

namespace lib {

std::optional<Body> drilldown_body(std::string_view name) {
    if (name == "get_item_children") {
        return Body([](const Args& args) {
            // Each record is written as soon as it is judged and then dropped: a listing of
            // thousands never stands as records or as one JSON tree, only as its text.
            std::string list = "[";
            auto error = visit_item_children(args.text(0), [&](scanner::ScannedItem&& item, std::size_t count) {
                const std::string one = dump(Json(item));
                // The records are much alike: the first one sizes the whole reply.
                if (list.size() == 1) list.reserve(count * (one.size() + one.size() / 8 + 1) + 2);
                else list += ',';
                list += one;
            });
            if (error) return Reply::error(*error);
            list += ']';
            return Reply{true, std::move(list)};
        });
    }
    return std::nullopt;
}

}  // namespace lib
