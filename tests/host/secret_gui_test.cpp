// The bearer token in the desktop's keyring: the real page, the real relay and the real
// secret commands against a stand-in service on loopback. `Keyring` runs beside an
// unlocked keyring on its own session bus (with_keyring.sh); `NoKeyring` with a session
// bus address that nothing answers; `FakeKeyring` on a session bus of its own where the
// test itself owns the Secret Service's name and answers as a stuck, locked or refusing
// keyring would.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "fake_service.h"
#include "identity.h"
#include "secret/commands.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApplication = identity::kIdentifier;

// What the keyring holds for `company`, asked through the desktop's own tool, not our code.
std::string keyring_token(const std::string& company) {
  const std::string cmd =
      std::string("secret-tool lookup application ") + kApplication + " company '" + company + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// Every file under `dir` whose bytes hold `text` in UTF-8 or UTF-16 of either order.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& text) {
  std::vector<std::string> found;
  const std::string forms[] = {text, utf16(text, false), utf16(text, true)};
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& form : forms) {
      if (bytes.find(form) != std::string::npos) {
        found.push_back(entry.path().string());
        break;
      }
    }
  }
  return found;
}

// Entries under `dir` (and `dir` itself) that others could read, write or enter.
std::vector<std::string> open_to_others(const fs::path& dir) {
  std::vector<std::string> loose;
  auto check = [&](const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) != want) {
      std::ostringstream s;
      s << p.string() << " " << std::oct << (st.st_mode & 07777);
      loose.push_back(s.str());
    }
  };
  check(dir);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) check(entry.path());
  return loose;
}

class SecretTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new FakeService();
    ASSERT_TRUE(service_->ok()) << "the fake service did not start";
    commands_ = new CommandTable();
    relay::register_commands(*commands_, service_->relay_config());
    secret::register_commands(*commands_, kApplication);
  }
  static void TearDownTestSuite() {
    delete commands_;
    delete service_;
  }
  void SetUp() override {
    char tmpl[] = "/tmp/nvt-secret-test-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts the app (again) on the same data, as a restart would.
  void start_app() {
    app_.reset();
    app_ = std::make_unique<WebViewHarness>(*commands_, std::vector<Fixture>{}, "/index.html", root_);
  }
  std::string run(const std::string& body) { return app_->run(body); }
  std::string wait_for(const std::string& condition) {
    // Up to 17.5 s, within the harness's limit for one script: a loaded machine starts slowly.
    return run("for (let i = 0; i < 350; i++) { if (" + condition +
               ") return true; await new Promise((r) => setTimeout(r, 50)); } return false;");
  }
  static std::string wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 350; i++) {
      if (done()) return "true";
      WebViewHarness::spin(50);
    }
    return "false";
  }

  void sign_in(const std::string& email) {
    ASSERT_EQ(wait_for("document.querySelector('#lf')"), "true");
    run(R"(
      const form = document.querySelector('#lf');
      form.elements.tenant.value = 'acme';
      form.elements.email.value = ')" +
        email + R"(';
      form.elements.password.value = 'vexa';
      form.requestSubmit();
      return 1;)");
    ASSERT_EQ(wait_for(kSignedIn), "true");
  }
  std::string page_token() { return run("return (await import('./lib/session.js')).me?.token ?? null;"); }

  static constexpr const char* kSignedIn = "!document.querySelector('#lf') && document.querySelector('nav')";
  static constexpr const char* kSignInScreen = "document.querySelector('#lf') && !document.querySelector('nav')";
  static constexpr const char* kStored = "JSON.parse(localStorage.getItem('nvt.session'))";

  static FakeService* service_;
  static CommandTable* commands_;
  std::string root_;
  std::unique_ptr<WebViewHarness> app_;
};
FakeService* SecretTest::service_ = nullptr;
CommandTable* SecretTest::commands_ = nullptr;

using Keyring = SecretTest;
using NoKeyring = SecretTest;

TEST_F(Keyring, TheSessionSurvivesARestartWithItsTokenOnlyInTheKeyring) {
  start_app();
  EXPECT_EQ(run("return document.querySelectorAll('#nokeep').length;"), "0");
  sign_in("tech@acme.test");
  const std::string token = keyring_token("ACME");
  ASSERT_EQ(token.rfind("fk_", 0), 0u) << token;
  EXPECT_EQ(page_token(), "\"" + token + "\"");
  EXPECT_EQ(run(std::string("const s = ") + kStored + "; return [s.tenant, 'token' in s];"), R"(["ACME",false])");

  start_app();
  EXPECT_EQ(wait_for(kSignedIn), "true");
  EXPECT_EQ(page_token(), "\"" + token + "\"");
  // The page has talked to the service with it again (permissions at start-up).
  EXPECT_EQ(run(std::string("return ") + kStored + ".perms.length > 0;"), "true");

  app_.reset();  // everything written out
  EXPECT_EQ(files_holding(root_, token), std::vector<std::string>{});
  EXPECT_EQ(open_to_others(fs::path(root_) / "data"), std::vector<std::string>{});
  EXPECT_EQ(open_to_others(fs::path(root_) / "cache"), std::vector<std::string>{});
}

TEST_F(Keyring, ATokenThatAnOlderBuildStoredMovesToTheKeyringAndOffTheDisk) {
  start_app();
  sign_in("tech@acme.test");
  const std::string token = keyring_token("ACME");
  ASSERT_FALSE(token.empty());
  // As an older build kept it: the whole record, token and all, in local storage, written
  // again at every start-up.
  run(std::string("const s = ") + kStored + "; for (let i = 0; i < 4; i++) localStorage.setItem('nvt.session', " +
      "JSON.stringify({ token: '" + token + "', ...s, perms: s.perms.slice(i) })); return 1;");
  ASSERT_EQ(std::system((std::string("secret-tool clear application ") + kApplication + " company ACME").c_str()), 0);
  app_.reset();
  ASSERT_NE(files_holding(root_, token), std::vector<std::string>{});

  start_app();
  EXPECT_EQ(wait_for(kSignedIn), "true");
  EXPECT_EQ(run(std::string("return 'token' in ") + kStored + ";"), "false");
  // The token that sat on disk is swapped for a new one, which only the keyring holds.
  EXPECT_EQ(wait_until([&] { return keyring_token("ACME") != token; }), "true");
  const std::string renewed = keyring_token("ACME");
  ASSERT_EQ(renewed.rfind("fk_", 0), 0u) << renewed;
  EXPECT_EQ(page_token(), "\"" + renewed + "\"");
  // Not a byte of the old token is left in any file, the storage engine's included: not
  // while the app runs on, nor once the person has signed out, nor after it has closed.
  EXPECT_EQ(files_holding(root_, token), std::vector<std::string>{});

  // Everything else the page kept was written again, and a restart finds it all.
  start_app();
  EXPECT_EQ(wait_for(kSignedIn), "true");
  EXPECT_EQ(page_token(), "\"" + renewed + "\"");
  EXPECT_EQ(run(std::string("return 'token' in ") + kStored + ";"), "false");
  EXPECT_EQ(run("return JSON.parse(localStorage.getItem('nvt.last')).tenant;"), R"("ACME")");
  run("(await import('./lib/signout.js')).signOut(); return 1;");
  EXPECT_EQ(wait_for(kSignInScreen), "true");
  EXPECT_EQ(files_holding(root_, token), std::vector<std::string>{});
  app_.reset();
  EXPECT_EQ(files_holding(root_, token), std::vector<std::string>{});
  EXPECT_EQ(files_holding(root_, renewed), std::vector<std::string>{});
}

TEST_F(Keyring, SignOutRemovesTheSecret) {
  start_app();
  sign_in("tech@acme.test");
  ASSERT_FALSE(keyring_token("ACME").empty());
  run("(await import('./lib/signout.js')).signOut(); return 1;");
  EXPECT_EQ(wait_for(kSignInScreen), "true");
  EXPECT_EQ(wait_until([] { return keyring_token("ACME").empty(); }), "true");
  EXPECT_EQ(run("return localStorage.getItem('nvt.session');"), "null");

  start_app();
  EXPECT_EQ(wait_for(kSignInScreen), "true");
}

TEST_F(Keyring, A401WhileSignedInRemovesTheSecret) {
  start_app();
  sign_in("tech@acme.test");
  ASSERT_FALSE(keyring_token("ACME").empty());
  // The service no longer knows the token the page holds: the next screen's request is refused.
  run(R"((await import('./api.js')).setSession({ token: 'fk_revoked', tenant: 'ACME' });
         (await import('./lib/router.js')).render(); return 1;)");
  EXPECT_EQ(wait_for(kSignInScreen), "true");
  EXPECT_EQ(wait_until([] { return keyring_token("ACME").empty(); }), "true");
}

TEST_F(Keyring, A401AtStartUpRemovesTheSecret) {
  start_app();
  sign_in("tech@acme.test");
  // A token the service no longer honours, kept the way the app keeps its own.
  ASSERT_EQ(run("return await __hostBridge.runCommand('secret_store', {company: 'ACME', token: 'fk_revoked'});"),
            R"({"stored":true})");
  ASSERT_EQ(keyring_token("ACME"), "fk_revoked");

  start_app();
  EXPECT_EQ(wait_for(kSignInScreen), "true");
  EXPECT_EQ(wait_until([] { return keyring_token("ACME").empty(); }), "true");
  EXPECT_EQ(run("return localStorage.getItem('nvt.session');"), "null");
}

TEST_F(Keyring, CommandsRefuseWhatIsNotACompanyOrAToken) {
  start_app();
  const std::string cases[][2] = {
      {"secret_store', {company: '', token: 'x'}", R"({"thrown":"bad company"})"},
      {"secret_store', {company: 'ACME', token: ''}", R"({"thrown":"bad token"})"},
      {"secret_store', {company: 'ACME', token: 'x'.repeat(20000)}", R"({"thrown":"bad token"})"},
      {"secret_delete', {company: ''}", R"({"thrown":"bad company"})"},
      {"secret_read', {company: 'NOBODY'}", R"({"available":true,"token":null})"},
      {"secret_read', {}",
       R"({"thrown":"invalid args `company` for command `secret_read`: missing required key company"})"},
      {"storage_clear', 'all'", R"({"thrown":"invalid args for command storage_clear: expected an object"})"},
  };
  for (const auto& [call, want] : cases) {
    EXPECT_EQ(run("return await __hostBridge.runCommand('" + call + ");"), want) << call;
  }
}

TEST_F(NoKeyring, TheCommandsSayThereIsNoKeyring) {
  start_app();
  EXPECT_EQ(run("return await __hostBridge.runCommand('secret_read', {company: 'ACME'});"),
            R"({"available":false,"token":null,"reason":"no-service"})");
  EXPECT_EQ(run("return await __hostBridge.runCommand('secret_store', {company: 'ACME', token: 'fk_x'});"),
            R"({"stored":false,"reason":"no-service"})");
  EXPECT_EQ(run("return await __hostBridge.runCommand('secret_delete', {company: 'ACME'});"),
            R"({"deleted":false,"reason":"no-service"})");
}

TEST_F(NoKeyring, SignInWorksForThisRunOnlyAndTheSignInScreenSaysSo) {
  start_app();
  ASSERT_EQ(wait_for("document.querySelector('#lf')"), "true");
  EXPECT_EQ(run("return [...document.querySelectorAll('#nokeep')].map((p) => p.textContent);"),
            R"(["This computer can't keep you signed in. You'll need to sign in again each time you open the app."])");
  sign_in("tech@acme.test");
  EXPECT_EQ(run("return (await import('./lib/session.js')).me.token.startsWith('fk_');"), "true");
  EXPECT_EQ(run("return localStorage.getItem('nvt.session');"), "null");

  start_app();
  EXPECT_EQ(wait_for(kSignInScreen), "true");
  EXPECT_EQ(run("return document.querySelectorAll('#nokeep').length;"), "1");
  EXPECT_EQ(run("return JSON.parse(localStorage.getItem('nvt.last')).tenant;"), R"("ACME")");
}

// Owns the Secret Service's name on the session bus through a connection of its own and
// answers every call made to it as a keyring in trouble would: not at all, "locked" or
// "access denied".
class FakeSecrets {
 public:
  enum class Mode { Silent, Locked, Refusing };

  explicit FakeSecrets(Mode mode) : mode_(mode) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      connection_ =
          g_dbus_connection_new_for_address_sync(address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error);
      g_free(address);
    }
    if (!connection_) {
      ADD_FAILURE() << "no session bus: " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    filter_ = g_dbus_connection_add_filter(connection_, &FakeSecrets::filter, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 outcome = 0;
    if (reply) g_variant_get(reply, "(u)", &outcome), g_variant_unref(reply);
    if (outcome != 1) ADD_FAILURE() << "the Secret Service's name was not ours: " << (error ? error->message : "");
    g_clear_error(&error);
  }
  ~FakeSecrets() {
    if (!connection_) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  int calls() const { return calls_; }

 private:
  // On GDBus's own thread, for every message that comes in.
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<FakeSecrets*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    ++self->calls_;
    if (self->mode_ != Mode::Silent) {
      const bool locked = self->mode_ == Mode::Locked;
      GDBusMessage* reply = g_dbus_message_new_method_error_literal(
          message, locked ? "org.freedesktop.Secret.Error.IsLocked" : "org.freedesktop.DBus.Error.AccessDenied",
          locked ? "The collection is locked" : "Not allowed");
      g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(reply);
    }
    g_object_unref(message);  // answered, or left without an answer on purpose
    return nullptr;
  }

  Mode mode_;
  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  std::atomic<int> calls_{0};
};

// The keyring commands with a short deadline, beside a command on the worker pool.
class FakeKeyring : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kDeadline{1000};

  void SetUp() override {
    secret::register_commands(commands_, kApplication, kDeadline);
    commands_.add({"ping", {}, [](const Json&, Reply reply) { reply(Json("pong")); }});
  }
  std::string run(const std::string& body) {
    if (!app_)
      app_ = std::make_unique<WebViewHarness>(
          commands_, std::vector<Fixture>{{"/k.html", "text/html", "<!doctype html><title>k</title>"}}, "/k.html");
    return app_->run(body);
  }
  void TearDown() override { app_.reset(); }

  CommandTable commands_;
  std::unique_ptr<WebViewHarness> app_;
};

TEST_F(FakeKeyring, AKeyringThatNeverAnswersHoldsNothingUpAndTimesOut) {
  FakeSecrets keyring(FakeSecrets::Mode::Silent);
  // Two waiting keyring calls, as many as there are workers on a small machine; other
  // commands still answer at once, and the keyring's after the deadline.
  EXPECT_EQ(run(R"(
    const order = [];
    const note = (name) => (value) => { order.push([name, value]); };
    const calls = [
      __hostBridge.runCommand('secret_read', {company: 'ACME'}).then(note('read')),
      __hostBridge.runCommand('secret_store', {company: 'ACME', token: 'fk_x'}).then(note('store')),
      __hostBridge.runCommand('secret_delete', {company: 'ACME'}).then(note('delete')),
    ];
    await new Promise((r) => setTimeout(r, 100));
    await __hostBridge.runCommand('ping', {}).then(note('ping'));
    await Promise.all(calls);
    return order.sort((a, b) => (a[0] === 'ping' ? -1 : b[0] === 'ping' ? 1 : a[0] < b[0] ? -1 : 1));)"),
            R"([["ping","pong"],)"
            R"(["delete",{"deleted":false,"reason":"timeout"}],)"
            R"(["read",{"available":false,"token":null,"reason":"timeout"}],)"
            R"(["store",{"stored":false,"reason":"timeout"}]])");
  EXPECT_GT(keyring.calls(), 0) << "the calls never reached the stand-in keyring";
}

TEST_F(FakeKeyring, ALockedOrRefusingKeyringSaysWhy) {
  struct Case {
    FakeSecrets::Mode mode;
    const char* reason;
  } cases[] = {{FakeSecrets::Mode::Locked, "locked"}, {FakeSecrets::Mode::Refusing, "refused"}};
  for (const auto& c : cases) {
    FakeSecrets keyring(c.mode);
    const std::string reason = std::string(R"("reason":")") + c.reason + "\"}";
    EXPECT_EQ(run("return await __hostBridge.runCommand('secret_read', {company: 'ACME'});"),
              R"({"available":false,"token":null,)" + reason);
    EXPECT_EQ(run("return await __hostBridge.runCommand('secret_store', {company: 'ACME', token: 'fk_x'});"),
              R"({"stored":false,)" + reason);
    EXPECT_EQ(run("return await __hostBridge.runCommand('secret_delete', {company: 'ACME'});"),
              R"({"deleted":false,)" + reason);
  }
}

}  // namespace
}  // namespace nvt::test
