/*
 * Reduces a WebKit context menu to its text editing items. The menu is first copied into plain
 * ContextEntry values, kept_entries chooses positions from those alone, and trim_context_menu then
 * removes the other items from the real menu. Both the choice and the textual description rest on
 * the kEditing table, so an action added there is kept and named at once.
 */
#include "shell/context_menu.h"

namespace shell {

namespace {

struct Named {
    WebKitContextMenuAction action;
    const char* name;
};

// The editing actions, with the names the trace and the tests use.
constexpr Named kEditing[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore-grammar"},
};

// One entry for each item in menu order, so an index into the result is also the item's position
// in the menu.
std::vector<ContextEntry> entries_of(WebKitContextMenu* menu) {
    std::vector<ContextEntry> entries;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        entries.push_back(
            {webkit_context_menu_item_get_stock_action(item), webkit_context_menu_item_is_separator(item) != FALSE});
    }
    return entries;
}

}  // namespace

bool is_editing_action(WebKitContextMenuAction action) {
    for (const auto& entry : kEditing)
        if (entry.action == action) return true;
    return false;
}

// Traced for reload, separator, cut, separator, separator, copy, separator: position 1 is ignored
// because nothing is kept yet, 4 replaces 3 as the pending separator, and copy at 5 pushes both.
// The last separator stays pending and is never pushed, which gives 2, 4, 5.
std::vector<std::size_t> kept_entries(const std::vector<ContextEntry>& entries) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> kept;
    // Only between two kept items: never first, last or twice in a row.
    std::size_t separator = kNone;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator) {
            if (!kept.empty()) separator = i;
            continue;
        }
        // A dropped item leaves the pending separator alone, so cut, separator, reload, copy still
        // comes out parted.
        if (!is_editing_action(entries[i].action)) continue;
        if (separator != kNone) kept.push_back(separator);
        separator = kNone;
        kept.push_back(i);
    }
    return kept;
}

bool trim_context_menu(WebKitContextMenu* menu) {
    const auto entries = entries_of(menu);
    const auto kept = kept_entries(entries);
    // The item pointers are gathered before anything is removed, because removal changes the list
    // that this loop walks.
    std::vector<WebKitContextMenuItem*> items;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The kept positions ascend, so one cursor is enough to match them against the running
        // index.
        if (next < kept.size() && kept[next] == i) {
            ++next;
            continue;
        }
        webkit_context_menu_remove(menu, items[i]);
    }
    return !kept.empty();
}

std::string describe_context_menu(WebKitContextMenu* menu) {
    std::string text;
    for (const auto& entry : entries_of(menu)) {
        if (!text.empty()) text += ",";
        if (entry.separator) {
            text += "-";
            continue;
        }
        const char* name = "other";
        for (const auto& editing : kEditing)
            if (editing.action == entry.action) name = editing.name;
        text += name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace shell
