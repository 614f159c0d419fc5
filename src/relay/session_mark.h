#pragma once
// A small file in the app's data directory that says the service answered a signed-in
// call, and for which origin. Its presence at start is the one sign the host has that
// the page will talk to the service at once (its session lives in the web view's
// storage, out of the host's sight), and so that a connection opened ahead is not
// wasted. A person who only tries the demo, and any fresh run (every test run among
// them), has none, and the host then opens no connection before the page asks.

#include <atomic>
#include <string>

namespace nvt::relay {

class SessionMark {
 public:
  // An empty `path` keeps no mark: present() is false and answers change nothing.
  SessionMark(std::string path, std::string origin);

  // True when the mark is there and names this origin: a mark left by a build aimed at
  // another service says nothing about this one.
  bool present() const;

  // Keeps the mark up to date with an answer of the service: a signed-in call answered
  // 2xx sets it, a signed-in call answered 401 (the session has ended) clears it. Calls
  // without a bearer token say nothing about a session. Safe from any thread.
  void answered(bool signed_in, long status);

 private:
  const std::string path_, origin_;
  std::atomic<int> known_{-1};  // -1 not known yet, 0 absent, 1 present
};

}  // namespace nvt::relay
