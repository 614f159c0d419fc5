#pragma once
// Helpers for running the relay's commands in tests: a call that waits for its answer,
// and the loopback servers of servers.mjs in a child process.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/command.h"
#include "relay/relay.h"

extern char** environ;

namespace nvt::test {

// What a command finished with: a result, or an error text.
struct Answer {
  Json result;
  std::string error;
  bool ok() const { return error.empty(); }
};

class Commands {
 public:
  explicit Commands(const relay::Config& config) { relay::register_commands(table_, config); }

  // Starts a call and returns a future for its answer. The arguments are checked the
  // way the bridge checks them.
  std::future<Answer> start(const std::string& name, Json args) const {
    const Command* command = table_.find(name);
    if (!command) throw std::logic_error("no command " + name);
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    if (auto refusal = check_args(*command, args)) {
      promise->set_value(Answer{{}, "bridge: " + *refusal});
      return future;
    }
    command->run(std::move(args), [promise](CommandOutcome outcome) {
      if (auto* error = std::get_if<CommandError>(&outcome)) {
        promise->set_value(Answer{{}, error->text});
      } else {
        promise->set_value(Answer{std::get<Json>(std::move(outcome)), ""});
      }
    });
    return future;
  }

  Answer call(const std::string& name, Json args) const {
    auto future = start(name, std::move(args));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      throw std::runtime_error("no answer from " + name);
    }
    return future.get();
  }

 private:
  CommandTable table_;
};

// servers.mjs running as a child; the child ends when its standard input closes.
class LoopbackServers {
 public:
  LoopbackServers() {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const char* argv[] = {NVT_NODE, NVT_RELAY_SERVERS, nullptr};
    if (posix_spawn(&pid_, NVT_NODE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("could not start node");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    std::string line;
    char c;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    close(from_child[0]);
    if (line.empty()) throw std::runtime_error("the loopback servers did not start");
    const Json info = Json::parse(line);
    ca_ = info.at("ca").get<std::string>();
    stranger_ca_ = info.at("strangerCa").get<std::string>();
    ports_ = info.at("ports");
  }
  ~LoopbackServers() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  int port(const std::string& name) const { return ports_.at(name).get<int>(); }
  std::string origin(const std::string& name, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port(name));
  }
  const std::string& ca() const { return ca_; }
  // The authority behind the "stranger" server, which the relay must not trust.
  const std::string& stranger_ca() const { return stranger_ca_; }

  // A configuration aimed at one of the servers, with short time-outs.
  relay::Config config(const std::string& name,
                       std::chrono::milliseconds total = std::chrono::milliseconds(5000)) const {
    relay::Config c;
    c.origin = origin(name);
    c.ca_pem = ca_;
    c.connect_timeout = std::chrono::milliseconds(1500);
    c.total_timeout = total;
    return c;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string ca_;
  std::string stranger_ca_;
  Json ports_;
};

}  // namespace nvt::test
