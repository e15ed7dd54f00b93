#pragma once
// The window's context menu holds what an application's does: the text editing items where
// text is edited, Copy where text is selected. A browser's items (Back, Forward, Stop,
// Reload, links, images, media, the inspector) never appear: Reload would drop the page
// while a command of it runs.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <vector>

namespace shell {

// One item of a menu: its stock action, or a separator.
struct ContextEntry {
    WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    bool separator = false;
};

// True for the text editing actions the window offers.
bool is_editing_action(WebKitContextMenuAction action);

// The positions of the entries to keep, in order: the editing actions, and a separator only
// where it parts two kept items.
std::vector<std::size_t> kept_entries(const std::vector<ContextEntry>& entries);

// Trims the web view's menu to its kept entries; true when any is left to show.
bool trim_context_menu(WebKitContextMenu* menu);

// The menu's items as short names joined by commas ("cut,copy,-,select-all"; "-" for a
// separator), or "none".
std::string describe_context_menu(WebKitContextMenu* menu);

}  // namespace shell
