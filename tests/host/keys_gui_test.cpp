// The desktop's keys, mouse buttons and context menu in the real window, sent through
// the X server with XTest as a person's keyboard and mouse would send them.

// gtest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "app/desktop_keys.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

// The page's hook counts its calls and answers what the test sets; the token changes
// when the document loads again.
const char* kKeysScript = R"(
window.token = String(Math.random());
window.backs = 0;
window.answer = false;
window.__nvBack = () => { window.backs += 1; return window.answer; };
window.keys = [];
addEventListener('keydown', (e) => {
  if (['Control', 'Alt', 'Shift'].includes(e.key)) return;
  window.keys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + e.key);
});
)";

const std::vector<Fixture> kPages = {
    {"/keys.html", "text/html",
     "<!doctype html><title>keys</title><script src=\"keys.js\"></script>"
     "<input id=\"t\" aria-label=\"t\"><div style=\"height:3000px\">tall</div>"},
    {"/keys.js", "text/javascript", kKeysScript},
};

// One press and release of keysym `key` with the modifier keysyms held.
struct Chord {
  std::vector<KeySym> mods;
  KeySym key;
};

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(x_, &event, &error, &major, &minor)) << "no XTest";
    harness_ = std::make_unique<WebViewHarness>(commands_, kPages, "/keys.html");
    WebViewHarness::spin(300);
    // Keyboard focus on the window and the pointer inside it, as after a click.
    GtkWidget* view = GTK_WIDGET(harness_->view());
    gtk_widget_grab_focus(view);
    xid_ = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(harness_->window().window())));
    XRaiseWindow(x_, xid_);
    XSetInputFocus(x_, xid_, RevertToParent, CurrentTime);
    point_at(200, 400);
  }
  // Moves the pointer to window coordinates.
  void point_at(int wx, int wy) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(x_, xid_, DefaultRootWindow(x_), wx, wy, &x, &y, &child);
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
    WebViewHarness::spin(200);
  }
  void TearDown() override {
    harness_.reset();
    if (x_) XCloseDisplay(x_);
  }

  void keycode(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(x_, sym);
    ASSERT_NE(code, 0) << "no key for keysym " << sym;
    XTestFakeKeyEvent(x_, code, down, CurrentTime);
  }
  // Lets the X server and then GTK handle everything sent so far.
  void deliver() {
    XSync(x_, False);
    gdk_display_sync(gdk_display_get_default());
    WebViewHarness::spin(100);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    WebViewHarness::spin(150);
  }
  void press(const Chord& chord) {
    for (KeySym m : chord.mods) keycode(m, true);
    keycode(chord.key, true);
    keycode(chord.key, false);
    for (auto m = chord.mods.rbegin(); m != chord.mods.rend(); ++m) keycode(*m, false);
    deliver();
  }
  void click(unsigned button, std::vector<KeySym> mods = {}) {
    for (KeySym m : mods) keycode(m, true);
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    for (KeySym m : mods) keycode(m, false);
    deliver();
  }
  std::string run(const std::string& body) { return harness_->run(body); }
  bool window_open() { return harness_->window().window() != nullptr; }

  CommandTable commands_;
  Display* x_ = nullptr;
  Window xid_ = 0;
  std::unique_ptr<WebViewHarness> harness_;
};

TEST_F(Keys, BackKeysAndTheMouseBackButtonAskThePage) {
  // Two history entries, so that a browser's own back would show in the hash.
  run("location.hash = '#/a'; await new Promise(r => setTimeout(r, 50)); location.hash = '#/b';"
      " await new Promise(r => setTimeout(r, 50));");
  press({{XK_Alt_L}, XK_Left});
  EXPECT_EQ(run("return window.backs;"), "1") << "Alt+Left";
  click(8);
  EXPECT_EQ(run("return window.backs;"), "2") << "mouse back button";
  // The page answered false: nothing else happens.
  EXPECT_EQ(run("return location.hash;"), "\"#/b\"");
  run("window.answer = true;");
  press({{XK_Alt_L}, XK_Left});
  EXPECT_EQ(run("return window.backs;"), "3");
  // Forward has no meaning here.
  run("history.back(); await new Promise(r => setTimeout(r, 100));");
  ASSERT_EQ(run("return location.hash;"), "\"#/a\"");
  press({{XK_Alt_L}, XK_Right});
  click(9);
  EXPECT_EQ(run("return location.hash;"), "\"#/a\"");
  EXPECT_EQ(run("return window.backs;"), "3");
}

TEST_F(Keys, BrowserShortcutsDoNothing) {
  const std::string token = run("return window.token;");
  const std::vector<std::pair<const char*, Chord>> reloads = {
      {"F5", {{}, XK_F5}},
      {"Ctrl+R", {{XK_Control_L}, XK_r}},
      {"Ctrl+Shift+R", {{XK_Control_L, XK_Shift_L}, XK_r}},
      {"Ctrl+F5", {{XK_Control_L}, XK_F5}},
  };
  for (const auto& [name, chord] : reloads) {
    press(chord);
    WebViewHarness::spin(300);
    EXPECT_EQ(run("return window.token;"), token) << name << " reloaded the page";
  }
  click(4, {XK_Control_L});
  click(5, {XK_Control_L});
  EXPECT_EQ(webkit_web_view_get_zoom_level(harness_->view()), 1.0) << "Ctrl with the wheel zoomed";
  EXPECT_EQ(run("return visualViewport.scale;"), "1");

  press({{XK_Control_L, XK_Shift_L}, XK_i});
  press({{}, XK_F12});
  EXPECT_EQ(webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(harness_->view())), nullptr)
      << "the inspector opened";
  EXPECT_TRUE(window_open());
}

TEST_F(Keys, ZoomKeysStepThePageAndKeepTheLevel) {
  const std::string zoom_file = std::string(webkit_website_data_manager_get_base_data_directory(
                                    webkit_web_view_get_website_data_manager(harness_->view()))) +
                                "/zoom";
  const std::string wide = run("return innerWidth;");
  const std::vector<std::tuple<const char*, Chord, double>> steps = {
      {"Ctrl+plus", {{XK_Control_L, XK_Shift_L}, XK_equal}, 1.1},
      {"Ctrl+=", {{XK_Control_L}, XK_equal}, 1.25},
      {"Ctrl+keypad plus", {{XK_Control_L}, XK_KP_Add}, 1.5},
      {"Ctrl+minus", {{XK_Control_L}, XK_minus}, 1.25},
      {"Ctrl+keypad minus", {{XK_Control_L}, XK_KP_Subtract}, 1.1},
      {"Ctrl+plus", {{XK_Control_L, XK_Shift_L}, XK_equal}, 1.25},
  };
  for (const auto& [name, chord, level] : steps) {
    press(chord);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), level) << name;
  }
  // The page lays itself out in fewer CSS pixels, as at a narrower window.
  EXPECT_LT(std::stoi(run("return innerWidth;")), std::stoi(wide));
  gchar* kept = nullptr;
  ASSERT_TRUE(g_file_get_contents(zoom_file.c_str(), &kept, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(read_zoom(kept), 1.25);
  g_free(kept);
  for (int i = 0; i < 8; ++i) press({{XK_Control_L, XK_Shift_L}, XK_equal});
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), 2.0) << "200 % at most";
  press({{XK_Control_L}, XK_0});
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), 1.0);
  EXPECT_EQ(run("return innerWidth;"), wide);
  EXPECT_EQ(run("return window.keys.length;"), "0") << "the page saw a zoom key";

  // The next window on the same data directory opens at the level kept.
  ASSERT_TRUE(g_file_set_contents(zoom_file.c_str(), "1.5", -1, nullptr));
  install_desktop_keys(harness_->window().window(), harness_->view());
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), 1.5);
}

TEST_F(Keys, ThePageShortcutsReachThePage) {
  run("document.body.focus();");
  const std::vector<std::pair<const char*, Chord>> keys = {
      {"Ctrl+k", {{XK_Control_L}, XK_k}}, {"Alt+1", {{XK_Alt_L}, XK_1}},
      {"Alt+5", {{XK_Alt_L}, XK_5}},      {"Ctrl+Enter", {{XK_Control_L}, XK_Return}},
      {"?", {{XK_Shift_L}, XK_slash}},    {"/", {{}, XK_slash}},
      {"ArrowDown", {{}, XK_Down}},       {"Escape", {{}, XK_Escape}},
  };
  std::string want = "[";
  for (const auto& [name, chord] : keys) {
    press(chord);
    want += std::string(want.size() > 1 ? "," : "") + "\"" + name + "\"";
  }
  want += "]";
  EXPECT_EQ(run("return window.keys;"), want);
  EXPECT_EQ(run("return window.backs;"), "0");
}

TEST_F(Keys, TypingStillReachesThePage) {
  run("document.getElementById('t').focus();");
  press({{}, XK_h});
  press({{XK_Shift_L}, XK_i});
  press({{}, XK_BackSpace});
  press({{}, XK_o});
  EXPECT_EQ(run("return document.getElementById('t').value;"), "\"ho\"");
  EXPECT_EQ(run("return window.backs;"), "0");
}

// Records the items of a context menu that would open, and keeps it closed.
struct Menus {
  int count = 0;
  std::vector<WebKitContextMenuAction> actions;
};

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* menus = static_cast<Menus*>(data);
  ++menus->count;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    menus->actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
  return TRUE;
}

TEST_F(Keys, ContextMenuKeepsTextItemsAndNoBrowserItems) {
  Menus seen;
  g_signal_connect(harness_->view(), "context-menu", G_CALLBACK(record_menu), &seen);
  // On the page itself a browser offers only back, forward and reload: no menu may
  // open there. Then on a text field, whose menu comes after the page's would have.
  click(3);
  run("document.getElementById('t').value = 'text'; document.getElementById('t').select();");
  const std::string rect =
      run("const r = document.getElementById('t').getBoundingClientRect();"
          " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(rect.c_str(), "[%d,%d]", &x, &y), 2) << rect;
  point_at(x, y);
  click(3);
  for (int waited = 0; seen.count == 0 && waited < 5000; waited += 50) WebViewHarness::spin(50);
  ASSERT_NE(seen.count, 0) << "no menu on a text field";
  WebViewHarness::spin(300);
  EXPECT_EQ(seen.count, 1) << "the page's menu opened";
  auto has = [&](WebKitContextMenuAction a) {
    return std::find(seen.actions.begin(), seen.actions.end(), a) != seen.actions.end();
  };
  EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  for (auto gone :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
    EXPECT_FALSE(has(gone)) << "stock action " << gone;
  }
  g_signal_handlers_disconnect_by_func(harness_->view(), reinterpret_cast<gpointer>(record_menu), &seen);
}

TEST_F(Keys, CtrlQClosesTheWindow) {
  press({{XK_Control_L}, XK_q});
  EXPECT_FALSE(window_open());
}

TEST_F(Keys, CtrlWClosesTheWindow) {
  press({{XK_Control_L}, XK_w});
  EXPECT_FALSE(window_open());
}

TEST(KeyTable, ZoomStepsStayBetweenOneAndTwo) {
  EXPECT_DOUBLE_EQ(next_zoom(1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom(1.1, 1), 1.25);
  EXPECT_DOUBLE_EQ(next_zoom(2.0, 1), 2.0);
  EXPECT_DOUBLE_EQ(next_zoom(1.0, -1), 1.0);
  EXPECT_DOUBLE_EQ(next_zoom(1.3, -1), 1.25);  // between steps: the nearest that way
  EXPECT_DOUBLE_EQ(next_zoom(1.3, 1), 1.5);
  EXPECT_DOUBLE_EQ(read_zoom("1.75"), 1.75);
  EXPECT_DOUBLE_EQ(read_zoom("1.75\n"), 1.75);
  for (const char* bad : {"", "abc", "3", "0.5", "1.3", "-1"}) EXPECT_DOUBLE_EQ(read_zoom(bad), 1.0) << bad;
  EXPECT_DOUBLE_EQ(read_zoom(nullptr), 1.0);
}

TEST(KeyTable, ModifiersMustMatchExactly) {
  const auto ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  struct Case {
    guint keyval;
    guint state;
    KeyAction action;
  } cases[] = {
      {GDK_KEY_Left, alt, KeyAction::Back},
      {GDK_KEY_Left, alt | shift, KeyAction::Pass},
      {GDK_KEY_Left, 0, KeyAction::Pass},
      {GDK_KEY_Back, 0, KeyAction::Back},
      {GDK_KEY_q, ctrl, KeyAction::Close},
      {GDK_KEY_Q, ctrl, KeyAction::Close},  // Caps Lock on
      {GDK_KEY_w, ctrl, KeyAction::Close},
      {GDK_KEY_q, 0, KeyAction::Pass},
      {GDK_KEY_q, ctrl | alt, KeyAction::Pass},
      {GDK_KEY_r, ctrl, KeyAction::Swallow},
      {GDK_KEY_c, ctrl, KeyAction::Pass},  // copy stays the page's
      {GDK_KEY_v, ctrl, KeyAction::Pass},
      {GDK_KEY_a, ctrl, KeyAction::Pass},
      {GDK_KEY_Left, ctrl | shift, KeyAction::Pass},  // selecting a word
      // Num Lock (Mod2) and Caps Lock are no part of a shortcut.
      {GDK_KEY_Left, alt | GDK_MOD2_MASK | GDK_LOCK_MASK, KeyAction::Back},
      {GDK_KEY_Escape, 0, KeyAction::Pass},  // the page closes its sheets
      // The page's own shortcuts.
      {GDK_KEY_k, ctrl, KeyAction::Pass},
      {GDK_KEY_1, alt, KeyAction::Pass},
      {GDK_KEY_5, alt, KeyAction::Pass},
      {GDK_KEY_Return, ctrl, KeyAction::Pass},
      {GDK_KEY_question, shift, KeyAction::Pass},
      {GDK_KEY_slash, 0, KeyAction::Pass},
      {GDK_KEY_equal, ctrl, KeyAction::ZoomIn},
      {GDK_KEY_plus, ctrl | shift, KeyAction::ZoomIn},
      {GDK_KEY_minus, ctrl, KeyAction::ZoomOut},
      {GDK_KEY_0, ctrl, KeyAction::ZoomReset},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_action(c.keyval, static_cast<GdkModifierType>(c.state)), c.action)
        << gdk_keyval_name(c.keyval) << " with state " << c.state;
  }
}

}  // namespace
}  // namespace nvt::test
