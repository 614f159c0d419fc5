// The real page in the real window, with the real relay, signing in to a stand-in
// Norvane service over HTTPS on loopback (certificate from a CA made for this run).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "relay/relay.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A CA and a server certificate for 127.0.0.1, made with the openssl tool.
std::string make_certificates(const std::string& dir) {
  const std::string script =
      "cd '" + dir +
      "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=nvt-test-ca -keyout ca.key -out ca.pem && "
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr && "
      "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf "
      "-out server.pem";
  if (std::system((script + " >/dev/null 2>&1").c_str()) != 0) return "";
  return slurp(dir + "/ca.pem");
}

class RealPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/nvt-app-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string ca = make_certificates(dir_);
    ASSERT_FALSE(ca.empty()) << "cannot make test certificates";

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    service_ = fork();
    if (service_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string key = dir_ + "/server.key", cert = dir_ + "/server.pem";
      execlp("node", "node", NVT_SOURCE_DIR "/tools/fake-service.mjs", "--port", "0", "--tls-key", key.c_str(),
             "--tls-cert", cert.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* from_service = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, from_service), nullptr) << "the fake service did not start";
    std::string origin(line);
    origin.erase(origin.find_last_not_of(" \r\n") + 1);
    ASSERT_EQ(origin.rfind("https://127.0.0.1:", 0), 0u) << origin;

    commands_ = new CommandTable();
    relay::register_commands(
        *commands_, relay::Config{origin, ca, std::chrono::milliseconds(3000), std::chrono::milliseconds(10000)});
    harness_ = new WebViewHarness(*commands_, {}, "/index.html");
  }
  static void TearDownTestSuite() {
    delete harness_;
    delete commands_;
    if (service_ > 0) {
      kill(service_, SIGTERM);
      waitpid(service_, nullptr, 0);
    }
    if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
  }
  static std::string run(const std::string& body) { return harness_->run(body); }
  // Waits in the page until `condition` (an expression) holds; returns whether it did.
  static std::string wait_for(const std::string& condition) {
    return run("for (let i = 0; i < 200; i++) { if (" + condition +
               ") return true; await new Promise((r) => setTimeout(r, 50)); } return false;");
  }

  static std::string dir_;
  static pid_t service_;
  static CommandTable* commands_;
  static WebViewHarness* harness_;
};
std::string RealPage::dir_;
pid_t RealPage::service_ = -1;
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
    input.dispatchEvent(new Event('change'));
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

}  // namespace
}  // namespace nvt::test
