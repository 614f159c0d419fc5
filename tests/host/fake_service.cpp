/*
 * Starts the fake service as a child `node` process that serves HTTPS on a loopback port it picks
 * itself, using certificates that openssl makes in a fresh temporary directory. The constructor
 * stops at the first failed step. The parent reads the service's origin from the first line the
 * child prints. The destructor stops the child and deletes the directory.
 */
#include "fake_service.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
      "(cd '" + dir +
      "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=nvt-test-ca -keyout ca.key -out ca.pem && "
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr && "
      "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf "
      "-out server.pem) >/dev/null 2>&1";
  // A failing openssl step gives an empty CA, and the constructor then returns before it starts
  // node.
  if (std::system(script.c_str()) != 0) return "";
  return slurp(dir + "/ca.pem");
}

}  // namespace

FakeService::FakeService() {
  char tmpl[] = "/tmp/nvt-service-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  ca_ = make_certificates(dir_);
  if (ca_.empty()) return;

  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  // In the child, stdout becomes the pipe's write end, so the parent reads what node prints first;
  // if execlp returns, the child exits with 127.
  if (pid_ == 0) {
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
  if (fgets(line, sizeof line, from_service)) {
    std::string origin(line);
    // Trailing spaces and line ends are trimmed. Any first line that does not begin with the
    // loopback https prefix leaves origin_ empty, so ok() is false.
    origin.erase(origin.find_last_not_of(" \r\n") + 1);
    if (origin.rfind("https://127.0.0.1:", 0) == 0) origin_ = origin;
  }
  fclose(from_service);
}

FakeService::~FakeService() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty() && std::system(("rm -rf '" + dir_ + "'").c_str()) != 0)
    std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
}

relay::Config FakeService::relay_config() const {
  return relay::Config{origin_, ca_, std::chrono::milliseconds(3000), std::chrono::milliseconds(10000)};
}

}  // namespace nvt::test
