// Command bodies of the drill-down listing.
#include "lib/commands.h"
#include "lib/drilldown.h"

namespace lib {

std::optional<Body> drilldown_body(std::string_view name) {
    if (name == "get_item_children") {
        return Body([](const Args& args) {
            auto result = get_item_children(args.text(0));
            if (auto* items = std::get_if<std::vector<scanner::ScannedItem>>(&result)) {
                Json list = Json::array();
                for (const auto& item : *items) list.push_back(item);
                return Reply::success(list);
            }
            return Reply::error(std::get<std::string>(result));
        });
    }
    return std::nullopt;
}

}  // namespace lib
