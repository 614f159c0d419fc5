// An action saved without a connection survives the app being killed: the real window,
// web view and relay in a process of their own (page_process) against the stand-in service
// over HTTPS on loopback. The service goes down and a whole job is worked (start, arrival,
// photo, note, mark fixed), each saved; the whole process group is killed right after the
// last toast; the service comes back, the app starts again on the same data and sends every
// action, once each, in the order taken.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A child process spoken to in lines over its standard input and output. It runs in a
// process group of its own, so that everything it starts can be ended with it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    close(in[0]), close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() { kill_all(SIGTERM); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line the child writes, or "" after `timeout_ms` without one.
  std::string line(int timeout_ms = 30000) {
    const auto start = Clock::now();
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const int left = timeout_ms - static_cast<int>(ms_since(start));
      if (left <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Sends one line (line breaks inside become spaces) and answers the reply line.
  std::string ask(std::string text, int timeout_ms = 30000) {
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    text += '\n';
    if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    return line(timeout_ms);
  }

  // Closes the child's input, which ends it normally, and reaps it; false if it did not end in time.
  bool end(int timeout_ms = 20000) {
    if (pid_ <= 0) return true;
    close(to_);
    to_ = -1;
    const auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        close(from_);
        from_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Ends the child and everything in its process group, and reaps the child.
  void kill_all(int signal) {
    if (pid_ <= 0) return;
    kill(-pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    to_ = from_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

std::string make_certificates(const std::string& dir) {
  const std::string script =
      "cd '" + dir +
      "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=nvt-test-ca -keyout ca.key -out ca.pem && "
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr && "
      "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf "
      "-out server.pem";
  return std::system((script + " >/dev/null 2>&1").c_str()) == 0 ? dir + "/ca.pem" : "";
}

// Waits in the page until `condition` (an expression) holds: "true", else "false".
std::string wait_for(Child& page, const std::string& condition, int seconds = 20) {
  return page.ask("for (let i = 0; i < " + std::to_string(seconds * 20) + "; i++) { if (" + condition +
                      ") return true; await new Promise((r) => setTimeout(r, 50)); } return false;",
                  (seconds + 10) * 1000);
}

const char* const kSaved = "Saved. It will be sent when you\\u0027re back online.";

class OutboxAcrossRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvt-outbox-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ca_ = make_certificates(dir_);
    ASSERT_FALSE(ca_.empty()) << "cannot make test certificates";
  }
  void TearDown() override {
    if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
  }
  std::string dir_, ca_;
};

TEST_F(OutboxAcrossRestart, AJobWorkedOfflineSurvivesSigkillAndReachesTheServiceOnceAfterTheNextStart) {
  Child service({"node", NVT_SOURCE_DIR "/tools/fake-service.mjs", "--port", "0", "--tls-key", dir_ + "/server.key",
                 "--tls-cert", dir_ + "/server.pem"});
  ASSERT_TRUE(service.started());
  const std::string origin = service.line();
  ASSERT_EQ(origin.rfind("https://127.0.0.1:", 0), 0u) << origin;
  const std::string app_dir = dir_ + "/app";

  {
    // Signed in on an earlier run, as a technician is for days: the session is on disk.
    Child page({NVT_PAGE_PROCESS, origin, ca_, app_dir});
    ASSERT_EQ(page.line(), "ready");
    ASSERT_EQ(wait_for(page, "document.querySelector('#lf')"), "true");
    page.ask(R"(
      const form = document.querySelector('#lf');
      form.elements.tenant.value = 'acme';
      form.elements.email.value = 'tech@acme.test';
      form.elements.password.value = 'vexa';
      form.requestSubmit();
      return 1;)");
    ASSERT_EQ(wait_for(page, "!document.querySelector('#lf') && document.querySelector('.dark-head')"), "true");
    ASSERT_TRUE(page.end()) << "the app did not end when asked";
  }
  {
    Child page({NVT_PAGE_PROCESS, origin, ca_, app_dir});
    ASSERT_EQ(page.line(), "ready");
    ASSERT_EQ(wait_for(page, "document.querySelector('.dark-head')"), "true") << "still signed in";
    page.ask("location.hash = '#/ticket?id=t1'; return 1;");
    ASSERT_EQ(wait_for(page,
                       "document.querySelector('.bar h1') && document.querySelector('.bar h1').textContent === "
                       "'T-2291' && document.querySelector('#ack')"),
              "true");

    // The whole job with the service gone: each action answers at once that it is saved.
    ASSERT_EQ(service.ask("down"), "ok");
    std::vector<long> to_toast;
    const auto saved = [&](const std::string& act, const std::string& then) {
      const auto tapped = Clock::now();
      page.ask("const toast = document.querySelector('#toast'); if (toast) toast.textContent = ''; " + act +
               " return 1;");
      const std::string done = wait_for(
          page, std::string("(document.querySelector('#toast') || {}).textContent === '") + kSaved + "' && " + then);
      to_toast.push_back(ms_since(tapped));
      return done;
    };
    ASSERT_EQ(saved("document.querySelector('#ack').click();", "!!document.querySelector('#here')"), "true");
    ASSERT_EQ(saved(R"(
      navigator.geolocation.getCurrentPosition = (ok) => ok({ coords: { latitude: -1.2195, longitude: 36.8868, accuracy: 12.6 } });
      document.querySelector('#here').click();)",
                    "!!document.querySelector('#photo')"),
              "true");
    ASSERT_EQ(saved(R"(
      const canvas = document.createElement('canvas');
      canvas.width = 640;
      canvas.height = 480;
      canvas.getContext('2d').fillRect(0, 0, 640, 480);
      const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
      const chosen = new DataTransfer();
      chosen.items.add(new File([blob], 'IMG_0001.png', { type: 'image/png' }));
      const input = document.querySelector('#photo');
      input.files = chosen.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));)",
                    "!!document.querySelector('#cf')"),
              "true");
    ASSERT_EQ(saved(R"(
      const form = document.querySelector('#cf');
      form.elements.body.value = 'Splice redone at C-17 before the kill';
      form.requestSubmit();)",
                    "document.querySelectorAll('#unsent > .row').length === 4"),
              "true");
    ASSERT_EQ(saved(R"(
      document.querySelector('#resolve').click();
      const sheet = document.querySelector('.sheet');
      sheet.elements.resolution.value = 'Replaced patch cord at C-17';
      sheet.requestSubmit();)",
                    "location.hash === '#/jobs'"),
              "true");
    // Killed right after the last toast, web and storage processes with it.
    page.kill_all(SIGKILL);
    std::cout << "[ measured ] from each action to its saved toast with the service down (ms):";
    for (long t : to_toast) std::cout << ' ' << t;
    std::cout << '\n';
  }
  EXPECT_EQ(service.ask("log"), "[]") << "nothing reached the service while it was down";
  ASSERT_EQ(service.ask("up"), "ok");

  Child again({NVT_PAGE_PROCESS, origin, ca_, app_dir});
  const auto restarted = Clock::now();
  ASSERT_EQ(again.line(), "ready");
  const std::string all = R"([["PATCH","/api/tickets/t1/status"],["POST","/api/technicians/location-ping"],)"
                          R"(["POST","/api/tickets/t1/comments"],["POST","/api/tickets/t1/attachments"],)"
                          R"(["POST","/api/tickets/t1/comments"],["PATCH","/api/tickets/t1/status"]])";
  std::string log;
  for (int i = 0; i < 300; ++i) {
    log = service.ask("log");
    if (log.size() >= all.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const long to_sent = ms_since(restarted);
  EXPECT_EQ(log, all) << "every action, once, in the order taken";
  std::cout << "[ measured ] from the new start to the last action on the service: " << to_sent << " ms\n";

  // The outbox is empty and the ticket holds each action once.
  EXPECT_EQ(again.ask(R"(
    const { localDb } = await import('./lib/localdb.js');
    for (let i = 0; i < 200; i++) {
      if ((await (await localDb()).entries()).length === 0) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const { api } = await import('./api.js');
    const t = await api.ticket('t1');
    const count = (text) => t.comments.filter((c) => c.body === text).length;
    return [(await (await localDb()).entries()).length, t.status, count('Technician on site (\u00b113 m).'),
            count('Splice redone at C-17 before the kill'), t.attachments.length,
            /^job-T-2291-\d{13}\.jpg$/.test(t.attachments[0].fileName)];)"),
            R"([0,"RESOLVED",1,1,1,true])");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(service.ask("log"), all) << "nothing sent twice";
  again.kill_all(SIGTERM);
}

}  // namespace
