/*
 * Prunes the web view's context menu each time it opens. on_context_menu drops each item that is
 * not a separator and whose stock action menu_action_kept rejects, then tidy_separators removes
 * leading, trailing and doubled separators. Items are gathered first and removed afterwards, so
 * the list is not changed while it is walked. Answering TRUE when nothing is left stops an empty
 * menu from opening.
 */
#include "app/context_menu.h"

#include <vector>

namespace nvt {

namespace {

// Whether an item of this stock action stays in the menu.
bool menu_action_kept(WebKitContextMenuAction action) {
  // Any action not listed, custom items included, falls to the default and stays.
  switch (action) {
    // The inspector's case answers by build, so its branch may match this one.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return false;
    // The inspector stays only in builds that define NVT_DEVTOOLS.
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
#ifdef NVT_DEVTOOLS
      return true;
#else
      return false;
#endif
    default: return true;
  }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Removes separators at either end and doubled ones, which the removals leave behind.
void tidy_separators(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  WebKitContextMenuItem* previous = nullptr;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    // For Sep, Copy, Sep, Sep, Paste, Sep: the first separator has no previous item, the fourth
    // follows a separator and the last has no next, so Copy, Sep, Paste remain.
    if (is_separator(item) && (!previous || is_separator(previous) || !l->next)) {
      drop.push_back(item);
    } else {
      previous = item;
    }
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // A separator followed only by separators survives the pass: Copy, Sep, Sep keeps the first
  // separator and drops the second, so the last item is checked again here.
  const guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (!is_separator(item) && !menu_action_kept(webkit_context_menu_item_get_stock_action(item))) drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  tidy_separators(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace

void install_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace nvt
