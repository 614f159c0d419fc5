// The bearer token in the desktop's keyring: the real page, the real relay and the real
// secret commands against a stand-in service on loopback. `Keyring` runs beside an
// unlocked keyring on its own session bus (with_keyring.sh); `NoKeyring` with a session
// bus address that nothing answers.

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST_F(Keyring, ATokenThatAnOlderBuildStoredMovesToTheKeyring) {
  start_app();
  sign_in("tech@acme.test");
  const std::string token = keyring_token("ACME");
  ASSERT_FALSE(token.empty());
  // As an older build kept it: the whole record, token and all, in local storage.
  run(std::string("const s = ") + kStored + "; localStorage.setItem('nvt.session', JSON.stringify({ token: '" + token +
      "', ...s })); return 1;");
  ASSERT_EQ(std::system((std::string("secret-tool clear application ") + kApplication + " company ACME").c_str()), 0);
  app_.reset();
  ASSERT_NE(files_holding(root_, token), std::vector<std::string>{});

  start_app();
  EXPECT_EQ(wait_for(kSignedIn), "true");
  EXPECT_EQ(run(std::string("return 'token' in ") + kStored + ";"), "false");
  EXPECT_EQ(keyring_token("ACME"), token);
  // The storage engine may keep the old row's bytes in freed pages until it reuses them:
  // the record no longer holds the token, but the file is not scrubbed.
}

TEST_F(Keyring, SignOutRemovesTheSecret) {
  start_app();
  sign_in("tech@acme.test");
  ASSERT_FALSE(keyring_token("ACME").empty());
  run("(await import('./lib/router.js')).signOut(); return 1;");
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
  };
  for (const auto& [call, want] : cases) {
    EXPECT_EQ(run("return await __hostBridge.runCommand('" + call + ");"), want) << call;
  }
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

}  // namespace
}  // namespace nvt::test
