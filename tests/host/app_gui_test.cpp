// The real page in the real window, with the real relay, signing in to a stand-in
// Norvane service over HTTPS on loopback (certificate from a CA made for this run).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "fake_service.h"
#include "relay/relay.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

class RealPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new FakeService();
    ASSERT_TRUE(service_->ok()) << "the fake service did not start";
    commands_ = new CommandTable();
    relay::register_commands(*commands_, service_->relay_config());
    harness_ = new WebViewHarness(*commands_, {}, "/index.html");
  }
  static void TearDownTestSuite() {
    delete harness_;
    delete commands_;
    delete service_;
  }
  static std::string run(const std::string& body) { return harness_->run(body); }
  // Waits in the page until `condition` (an expression) holds; returns whether it did.
  static std::string wait_for(const std::string& condition) {
    return run("for (let i = 0; i < 200; i++) { if (" + condition +
               ") return true; await new Promise((r) => setTimeout(r, 50)); } return false;");
  }

  static FakeService* service_;
  static CommandTable* commands_;
  static WebViewHarness* harness_;
};
FakeService* RealPage::service_ = nullptr;
CommandTable* RealPage::commands_ = nullptr;
WebViewHarness* RealPage::harness_ = nullptr;

TEST_F(RealPage, ShowsTheSignInScreenFromItsOwnFilesOnly) {
  EXPECT_EQ(wait_for("document.querySelector('#lf')"), "true");
  EXPECT_EQ(run("return performance.getEntriesByType('resource').filter((e) => !e.name.startsWith('nvt://app/'))"
                ".map((e) => e.name);"),
            "[]");
  EXPECT_EQ(run("return document.title;"), R"("Rodorav Avav")");
}

TEST_F(RealPage, RelayRefusalsReachThePageAsTheirTexts) {
  EXPECT_EQ(run("return await __hostBridge.runCommand('api', {method: 'GET', path: '/x', headers: {}});"),
            R"({"thrown":"bad path"})");
  EXPECT_EQ(run("return await __hostBridge.runCommand('api', {method: 'get', path: '/api/x', headers: {}});"),
            R"({"thrown":"bad method"})");
  EXPECT_EQ(run("return await __hostBridge.runCommand('api_upload', {path: '/api/x', headers: {}, field: 'file',"
                " fileName: 'a.jpg', contentType: 'image', data: 'AA=='});"),
            R"({"thrown":"bad file type"})");
}

TEST_F(RealPage, SignsInThroughTheRelayAndTheService) {
  ASSERT_EQ(wait_for("document.querySelector('#lf')"), "true");
  run(R"(
    const form = document.querySelector('#lf');
    form.elements.tenant.value = 'acme';
    form.elements.email.value = 'tech@acme.test';
    form.elements.password.value = 'vexa';
    form.requestSubmit();
    return 1;)");
  EXPECT_EQ(wait_for("(JSON.parse(localStorage.getItem('nvt.session') || '{}').token || '').startsWith('fk_')"),
            "true");
  EXPECT_EQ(run("return JSON.parse(localStorage.getItem('nvt.session')).tenant;"), R"("ACME")");
  // The service now answers the signed-in page through the relay, token and all.
  EXPECT_EQ(wait_for("!document.querySelector('#lf') && document.querySelector('nav')"), "true");
  // Typed text with two dots in a row passes the host's path rule and reaches the service.
  EXPECT_EQ(run(R"(
    const { api } = await import('./api.js');
    const answers = await Promise.allSettled([api.search('Mr.. Kamau'), api.search('jane..doe@mail.test')]);
    return answers.map((a) => a.status + (a.reason ? ': ' + a.reason.message : ''));)"),
            R"(["fulfilled","fulfilled"])");
  // A photo goes up through the upload relay as a multipart form.
  EXPECT_EQ(run(R"(
    const { api } = await import('./api.js');
    await api.attach('t1', 'site "A".jpg', 'image/jpeg', btoa('\xff\xd8\xff\xe0 not much of a photo'));
    return 'sent';)"),
            R"("sent")");
}

TEST_F(RealPage, APhotoChosenOnATicketGoesUpAsOneFilePartAndIsCounted) {
  ASSERT_EQ(wait_for("document.querySelector('#lf') || document.querySelector('nav')"), "true");
  run(R"(
    const form = document.querySelector('#lf');
    if (form) {
      form.elements.tenant.value = 'acme';
      form.elements.email.value = 'tech@acme.test';
      form.elements.password.value = 'vexa';
      form.requestSubmit();
    }
    return 1;)");
  ASSERT_EQ(wait_for("!document.querySelector('#lf') && document.querySelector('nav')"), "true");
  run("location.hash = '#/ticket?id=t2'; return 1;");
  ASSERT_EQ(wait_for("document.querySelector('.bar h1') && document.querySelector('.bar h1').textContent === 'T-2290'"
                     " && document.querySelector('#photo')"),
            "true");
  EXPECT_EQ(run("return [...document.querySelectorAll('main > small.muted')].map((e) => e.textContent);"), "[]");
  // The person's choice, as the file chooser would hand it over: a picture larger than the upload size.
  run(R"(
    const canvas = document.createElement('canvas');
    canvas.width = 2000;
    canvas.height = 1000;
    canvas.getContext('2d').fillRect(0, 0, 2000, 1000);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    const chosen = new DataTransfer();
    chosen.items.add(new File([blob], 'IMG_0001.png', { type: 'image/png' }));
    const input = document.querySelector('#photo');
    input.files = chosen.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return 1;)");
  EXPECT_EQ(
      wait_for(
          "[...document.querySelectorAll('main > small.muted')].some((e) => e.textContent === '1 photo attached')"),
      "true");
  EXPECT_EQ(run("return document.querySelector('#toast').textContent;"), R"("Photo added.")");
  // What the service read from the one part it accepted.
  EXPECT_EQ(run(R"(
    const { api } = await import('./api.js');
    const [a] = (await api.ticket('t2')).attachments;
    return [/^job-T-2290-\d{13}\.jpg$/.test(a.fileName), a.contentType, a.size > 1000];)"),
            R"([true,"image/jpeg",true])");
}

// The desktop's language list reaches the page before its scripts run, and the page reads
// in the first language it has texts for.
TEST(DesktopLanguage, ThePageReadsInTheDesktopsLanguage) {
  g_setenv("LANGUAGE", "fr_FR:sw_KE:en_GB", TRUE);
  CommandTable commands;
  {
    WebViewHarness harness(commands, {}, "/index.html");
    EXPECT_EQ(harness.run("for (let i = 0; i < 200; i++) { if (document.querySelector('#lf')) return true;"
                          " await new Promise((r) => setTimeout(r, 50)); } return false;"),
              "true");
    EXPECT_EQ(harness.run("return window.__nvDesktopLanguages;"), R"(["fr","sw","en"])");
    EXPECT_EQ(harness.run("return [document.documentElement.lang,"
                          " document.querySelector('#lf button[type=submit]').textContent];"),
              R"(["sw","Ingia"])");
  }
  g_unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace nvt::test
