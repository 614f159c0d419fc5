#pragma once
// The shared HTTP client: one libcurl multi handle driven by one I/O thread, so that
// every call shares one connection pool (with HTTP/2 multiplexing and TLS reuse)
// without a thread per call.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "relay/headers.h"
#include "relay/outcome.h"
#include "relay/relay.h"

namespace nvt::relay {

struct HttpRequest {
  std::string method;  // one of the five relayed methods
  std::string url;
  HeaderList headers;  // already filtered; checked for validity by the client
  // Either a plain body, or an upload's form: head, file bytes and tail, sent in place.
  std::optional<std::string> body;
  std::optional<std::string> content_type;  // the form's own, for uploads
  std::string form_head, form_file, form_tail;
  bool is_form = false;
};

struct HttpResult {
  Outcome outcome = Outcome::Answered;  // Answered, TimedOut or NoAnswer
  long status = 0;
  std::string body;    // raw bytes
  std::string detail;  // for a failure: the HTTP library's account of it, for the log
};

using HttpDone = std::function<void(HttpResult)>;

class HttpClient {
 public:
  // Throws std::runtime_error when the client cannot be built.
  explicit HttpClient(const Config& config);
  ~HttpClient();  // ends transfers still running with "network"
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a request; `done` runs exactly once, on the I/O thread or, for a request
  // refused before sending, on the caller's thread.
  void send(HttpRequest request, HttpDone done);

  // Opens a connection to the service ahead of the first call (DNS, TCP and TLS, then a
  // HEAD of the origin's root whose answer is dropped), which leaves it in the pool for
  // the calls that follow.
  void preconnect();

 private:
  struct Transfer;
  struct Multi;
  void loop();
  std::unique_ptr<Transfer> prepare(HttpRequest request, HttpDone done);

  const Config config_;
  std::unique_ptr<Multi> multi_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::thread io_;
};

}  // namespace nvt::relay
