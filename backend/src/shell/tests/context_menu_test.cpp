/*
 * Checks how the web view's context menu is cut down to its editing entries. kept_entries takes a
 * menu as a list of actions and separators and answers with the positions to keep, while
 * is_editing_action judges a single action. The menus are plain data, so no web view is created.
 * Comparing positions instead of entries also settles which of several equal separators stays.
 */
#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::ContextEntry;

// The flag marks the separator. Its action is one that is_editing_action refuses, so a separator
// stays because of its neighbours and not because of its action.
constexpr ContextEntry kSeparator{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
ContextEntry item(WebKitContextMenuAction action) { return {action, false}; }

// The menus the web view offers by default, by what was clicked, and what of each is kept.
TEST(ContextMenu, KeepsTheEditingItemsOnly) {
    // `kept` holds zero-based positions in `menu`, in rising order; `what` names the case when it
    // fails.
    struct Case {
        const char* what;
        std::vector<ContextEntry> menu;
        std::vector<std::size_t> kept;
    };
    // In "selected text" copy at 0 stays, while the separator at 1 goes because only dropped items
    // follow it. In "a text field" the separators at 4 and 6 stand between kept items and stay;
    // the one at 8 goes together with the items at 9 and 10.
    const Case cases[] = {
        {"the page",
         {item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
          item(WEBKIT_CONTEXT_MENU_ACTION_STOP), item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)},
         {}},
        {"a link",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
         {}},
        {"an image",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD)},
         {}},
        {"selected text",
         {item(WEBKIT_CONTEXT_MENU_ACTION_COPY), kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK),
          item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)},
         {0}},
        {"a text field",
         {item(WEBKIT_CONTEXT_MENU_ACTION_CUT), item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE), item(WEBKIT_CONTEXT_MENU_ACTION_DELETE), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI),
          kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS), item(WEBKIT_CONTEXT_MENU_ACTION_UNICODE)},
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a misspelt word in a text field",
         {item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS), item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING), item(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT)},
         {0, 1, 2, 3, 4, 5, 6}},
        {"separators around dropped items",
         {kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
          kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT), kSeparator, kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM), kSeparator},
         {3, 7, 8}},
        {"nothing", {}, {}},
    };
    // In "separators around dropped items" copy is at 3 and select all at 8. Of the separators
    // between them, at 4, 6 and 7, just the last stays; those at 0 and 2 would open the menu and
    // those at 9 and 11 would close it, so they go.
    for (const auto& c : cases) EXPECT_EQ(shell::kept_entries(c.menu), c.kept) << c.what;
}

// Font menu and bold concern text but are refused too, as is a custom item.
TEST(ContextMenu, NoBrowserActionIsAnEditingAction) {
    for (auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
          WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
          WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, WEBKIT_CONTEXT_MENU_ACTION_BOLD, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM})
        EXPECT_FALSE(shell::is_editing_action(action)) << action;
}

}  // namespace
