// The running program as a screen reader meets it: its accessibility tree read over
// AT-SPI from outside the process, on the test's own session bus (which starts the
// accessibility bus on demand). Every control shown must have a name: on the sign-in
// form, in the demo's role sheet, and on the first screen's list and tab bar.

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using Acc = std::unique_ptr<AtspiAccessible, Unref>;

std::string taken(gchar* text) {
  std::string kept = text ? text : "";
  g_free(text);
  return kept;
}

// One element of the tree as the reader sees it.
struct Node {
  std::string role;
  std::string name;
  bool showing = false;
  std::vector<std::string> path;  // the roles and names of its ancestors
  Acc acc;
};

bool has_state(AtspiAccessible* a, AtspiStateType state) {
  std::unique_ptr<AtspiStateSet, Unref> set(atspi_accessible_get_state_set(a));
  return set && atspi_state_set_contains(set.get(), state);
}

void walk(AtspiAccessible* a, std::vector<std::string> path, std::vector<Node>& out) {
  if (path.size() > 60) return;
  Node node{taken(atspi_accessible_get_role_name(a, nullptr)), taken(atspi_accessible_get_name(a, nullptr)),
            has_state(a, ATSPI_STATE_SHOWING), path, Acc(static_cast<AtspiAccessible*>(g_object_ref(a)))};
  path.push_back(node.role + ":" + node.name);
  out.push_back(std::move(node));
  const int count = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < count && i < 500; ++i) {
    Acc child(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (child) walk(child.get(), path, out);
  }
}

// The roles a person operates; each needs a name a screen reader can say.
const std::set<std::string> kControls = {"push button", "toggle button", "entry",     "password text",
                                         "combo box",   "link",          "check box", "radio button",
                                         "spin button", "menu item",     "slider",    "page tab"};

std::vector<std::string> unnamed_controls(const std::vector<Node>& tree) {
  std::vector<std::string> found;
  for (const Node& n : tree) {
    if (n.showing && kControls.count(n.role) && n.name.find_first_not_of(" \n\t") == std::string::npos) {
      std::string where;
      for (const auto& p : n.path) where += p + " > ";
      found.push_back(where + n.role);
    }
  }
  return found;
}

const Node* find(const std::vector<Node>& tree, const std::string& role, const std::string& name) {
  for (const Node& n : tree)
    if (n.showing && n.role == role && n.name == name) return &n;
  return nullptr;
}

const Node* find_starting(const std::vector<Node>& tree, const std::string& role, const std::string& start) {
  for (const Node& n : tree)
    if (n.showing && n.role == role && n.name.rfind(start, 0) == 0) return &n;
  return nullptr;
}

class Atspi : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/nvt-atspi-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    child_ = fork();
    if (child_ == 0) {
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
      unsetenv("NO_AT_BRIDGE");
      execl(NVT_EXECUTABLE, NVT_EXECUTABLE, nullptr);
      _exit(127);
    }
    ASSERT_GT(child_, 0);
    ASSERT_EQ(atspi_init(), 0);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGTERM);
      waitpid(child_, nullptr, 0);
    }
    const std::string rm = "rm -rf '" + home_ + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
  }

  // The program's tree once `ready` holds for it; an empty tree after 30 s.
  std::vector<Node> until(const std::function<bool(const std::vector<Node>&)>& ready) {
    for (int i = 0; i < 150; ++i) {
      Acc desktop(atspi_get_desktop(0));
      const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
      for (int a = 0; a < count; ++a) {
        Acc app(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
        if (!app || atspi_accessible_get_process_id(app.get(), nullptr) != static_cast<guint>(child_)) continue;
        std::vector<Node> tree;
        walk(app.get(), {}, tree);
        if (ready(tree)) return tree;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  }

  static void press(const Node* n) {
    ASSERT_NE(n, nullptr);
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(n->acc.get()));
    ASSERT_NE(action, nullptr) << n->name << " has no action";
    GError* error = nullptr;
    EXPECT_TRUE(atspi_action_do_action(action.get(), 0, &error)) << (error ? error->message : "");
    if (error) g_error_free(error);
  }

  std::string home_;
  pid_t child_ = -1;
};

TEST_F(Atspi, SignInFormSheetListAndTabsAreNamed) {
  auto tree = until([](const auto& t) { return find(t, "push button", "Try the demo") != nullptr; });
  ASSERT_FALSE(tree.empty()) << "the sign-in screen never reached the accessibility bus";
  EXPECT_NE(find(tree, "entry", "Email"), nullptr);
  EXPECT_NE(find(tree, "password text", "Password"), nullptr);
  EXPECT_NE(find(tree, "push button", "Sign in"), nullptr);
  EXPECT_NE(find_starting(tree, "entry", "Company code"), nullptr) << "the company code field is not named";
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{});

  // The demo's role sheet: a named dialog whose controls are named.
  press(find(tree, "push button", "Try the demo"));
  tree = until([](const auto& t) {
    for (const Node& n : t)
      if (n.showing && n.role == "dialog") return true;
    return false;
  });
  ASSERT_FALSE(tree.empty()) << "no dialog after Try the demo";
  const Node* dialog = nullptr;
  for (const Node& n : tree)
    if (n.showing && n.role == "dialog") dialog = &n;
  EXPECT_FALSE(dialog->name.empty()) << "the sheet has no name";
  // A choice is read with its label and its current value.
  EXPECT_NE(find_starting(tree, "combo box", "Role "), nullptr);
  EXPECT_NE(find(tree, "push button", "Cancel"), nullptr);
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{});
  const Node* confirm = nullptr;
  for (const Node& n : tree) {
    bool in_dialog = false;
    for (const auto& p : n.path) in_dialog |= p.rfind("dialog:", 0) == 0;
    if (in_dialog && n.showing && n.role == "push button" && n.name != "Cancel") confirm = &n;
  }
  press(confirm);

  // The first screen: its list of jobs and the tab bar, every row and tab named.
  tree = until([](const auto& t) { return find(t, "link", "Jobs") != nullptr; });
  ASSERT_FALSE(tree.empty()) << "the first screen never showed its tabs";
  for (const char* tab : {"Jobs", "Tickets", "Customers"}) EXPECT_NE(find(tree, "link", tab), nullptr) << tab;
  int rows = 0;
  for (const Node& n : tree) rows += n.showing && n.role == "link" && n.name.find("T-") != std::string::npos;
  EXPECT_GT(rows, 0) << "no job row is read with its ticket number";
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{});
}

}  // namespace
