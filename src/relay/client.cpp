#include "relay/client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "identity.h"
#include "relay/redirect.h"
#include "util/owned.h"

namespace nvt::relay {

namespace {

constexpr const char* kUserAgent = "Norvane-Team/" NVT_VERSION;
constexpr int kMaxRedirects = 10;
constexpr long kChangeMaxIdleSeconds = 1;  // reused only when idle for under 2 s

using Clock = std::chrono::steady_clock;

using Easy = Owned<CURL, curl_easy_cleanup>;
using Slist = Owned<curl_slist, curl_slist_free_all>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  list.release();
  list.reset(grown);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Keep-alive probes every 15 s are set through libcurl; the probe count and the limit on
// unacknowledged data have no libcurl option in this version.
int on_socket(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  const int probes = 3;
  const unsigned int unacked_ms = 30'000;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked_ms, sizeof unacked_ms);
  return CURL_SOCKOPT_OK;
}

// What libcurl knows about a failure: its code, its error buffer, the operating
// system's error and the certificate check's result. None of these holds a request
// header or body.
std::string failure_detail(CURL* easy, CURLcode code, const char* error_buffer, long os_error) {
  std::string detail = curl_easy_strerror(code);
  if (error_buffer[0] != '\0') detail.append(" (").append(error_buffer).append(")");
  if (os_error != 0) {
    const char* what = strerrordesc_np(static_cast<int>(os_error));  // unlike strerror, safe on any thread
    detail.append("; system error: ").append(what ? what : std::to_string(os_error));
  }
  // The check's result means something only when the handshake got as far as the check.
  const bool tls_failure = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR;
  long verify = X509_V_OK;
  if (tls_failure && curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != X509_V_OK) {
    detail.append("; certificate check: ")
        .append(X509_verify_cert_error_string(verify))
        .append(" (")
        .append(std::to_string(verify))
        .append(")");
  }
  return detail;
}

// libcurl's own total time-out, set a little past the loop's so that the loop's comes
// first and says which limit was reached.
long backstop_ms(Clock::duration limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return static_cast<long>(std::max<long long>(ms, 0) + 1000);
}

}  // namespace

struct HttpClient::Multi {
  Owned<CURLM, curl_multi_cleanup> handle;
};

struct HttpClient::Transfer {
  Easy easy;
  Slist headers;
  HttpRequest request;
  HttpDone done;
  std::string response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string* origin = nullptr;  // the service's, which redirects may not leave
  std::string url;                      // where the current leg goes
  int redirects = 0;
  // The total time-out runs from the moment the request first has a connection to go
  // out on, and covers every leg; until then the call waits in the client's queue, for
  // at most the queue time. libcurl's own total time-out would count the queue too.
  Clock::time_point queued_until;
  std::optional<Clock::time_point> deadline;
  // Response-head tracking, to tell a time-out before the answer from one during it,
  // and to decide on a redirect once its head is complete.
  long head_status = 0;
  std::string location;
  std::optional<std::string> follow;
  bool final_head_seen = false;
  // Upload position across head, file and tail.
  curl_off_t sent = 0;

  void apply_request();
  void next_leg(long status);

  // When the loop must end this call unless it has finished.
  Clock::time_point expires() const { return deadline ? *deadline : queued_until; }

  // libcurl calls it once a connection is ready (made, or reused) and the request is
  // about to go out on it: once per leg, unless libcurl sends the leg again by itself,
  // which it does when a kept connection closes before any answer. The service may have
  // acted on a change before it closed, so a change is never sent again: the call ends
  // without an answer, and the page, which knows what it asked for, decides.
  static int on_connection(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->deadline) t->deadline = Clock::now() + t->total_timeout;
    if (++t->sends_this_leg > 1 && t->request.method != "GET") {
      t->failure = "the connection closed before an answer; a change is not sent again";
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }
  Clock::duration total_timeout{};
  long read_max_idle_s = 0;  // how long a connection may have been idle to carry a read
  int sends_this_leg = 0;
  const char* failure = nullptr;  // why the call was ended, when not by libcurl

  curl_off_t form_size() const {
    return static_cast<curl_off_t>(request.form_head.size() + request.form_file.size() + request.form_tail.size());
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
      t->read_header(std::string_view(data, n));
    } catch (...) {
      return 0;  // out of memory: the call fails with "network"
    }
    return n;
  }

  void read_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      const auto space = line.find(' ');
      long status = 0;
      for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        status = status * 10 + (line[i] - '0');
      }
      head_status = status;
      location.clear();
      follow.reset();
    } else if (line == "\r\n" || line == "\n") {
      // An interim answer, or a redirect that will be followed, is not the answer yet.
      if (head_status < 200) return;
      if (is_redirect(head_status)) follow = same_origin_target(*origin, url, location);
      if (!follow) final_head_seen = true;
    } else if (starts_with_nocase(line, "location:")) {
      location = trimmed(line.substr(9));
    }
  }

  // Past the cap, or out of memory, the call fails with "network" and what was read is
  // released at once (a short count makes libcurl end the transfer).
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->final_head_seen = true;
    if (n > kMaxAnswerBytes - t->response.size()) return t->drop_response();
    try {
      if (t->response.empty()) t->reserve_for_length();
      t->response.append(data, n);
    } catch (...) {
      return t->drop_response();
    }
    return n;
  }

  size_t drop_response() {
    std::string().swap(response);
    return 0;
  }

  // One allocation for an answer of known length, instead of doubling towards it.
  void reserve_for_length() {
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<size_t>(length) <= kMaxAnswerBytes) response.reserve(static_cast<size_t>(length));
  }

  static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t room = size * count;
    size_t written = 0;
    const std::string_view parts[] = {t->request.form_head, t->request.form_file, t->request.form_tail};
    auto offset = static_cast<size_t>(t->sent);
    for (const auto part : parts) {
      if (room == 0) break;
      if (offset >= part.size()) {
        offset -= part.size();
        continue;
      }
      const size_t take = std::min(room, part.size() - offset);
      std::memcpy(buffer + written, part.data() + offset, take);
      written += take;
      room -= take;
      offset = 0;
    }
    t->sent += static_cast<curl_off_t>(written);
    return written;
  }

  static int on_seek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > t->form_size()) return CURL_SEEKFUNC_FAIL;
    t->sent = offset;
    return CURL_SEEKFUNC_OK;
  }
};

HttpClient::HttpClient(const Config& config) : config_(config), multi_(std::make_unique<Multi>()) {
  if (!start_http_library()) throw std::runtime_error("libcurl did not initialise");
  const auto* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) throw std::runtime_error("libcurl has no TLS");
  if (!info->ssl_version || !std::string_view(info->ssl_version).starts_with("OpenSSL")) {
    throw std::runtime_error("libcurl is not built on OpenSSL, which the compiled-in roots need");
  }
  multi_->handle.reset(curl_multi_init());
  if (!multi_->handle) throw std::runtime_error("no multi handle");
  curl_multi_setopt(multi_->handle.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  // Bounded, so a burst of calls cannot use up the process's file descriptors; libcurl
  // keeps the calls beyond pending until a connection is free.
  curl_multi_setopt(multi_->handle.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
  curl_multi_setopt(multi_->handle.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
  io_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "nvt-http");  // for debuggers and profilers
    loop();
  });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_->handle.get());
  io_.join();
  multi_->handle.reset();
  curl_global_cleanup();
}

std::unique_ptr<HttpClient::Transfer> HttpClient::prepare(HttpRequest request, HttpDone done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  t->origin = &config_.origin;
  t->url = t->request.url;
  t->queued_until = Clock::now() + config_.queue_timeout;
  t->total_timeout = config_.total_timeout;
  t->easy.reset(curl_easy_init());
  if (!t->easy) throw std::bad_alloc();
  CURL* e = t->easy.get();

  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);

  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
  // The loop keeps the time-outs (see Transfer::deadline); libcurl's, which counts from
  // the moment the call was queued, only backs them up.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, backstop_ms(config_.queue_timeout + config_.total_timeout));
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_connection);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
  t->read_max_idle_s = static_cast<long>(config_.idle_connection_age.count());
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, on_socket);

  // Redirects are followed by the loop, and only within the service origin (see
  // redirect.h): libcurl itself would follow them to any https host.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);

  // Only the compiled-in roots: no CA file or directory of the system.
  curl_blob roots{const_cast<char*>(config_.ca_pem.data()), config_.ca_pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &roots);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));

  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(kMaxAnswerBytes));  // a declared length past it
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  t->apply_request();
  return t;
}

// The options that belong to one leg of a request: its URL, method, headers and body.
void HttpClient::Transfer::apply_request() {
  CURL* e = easy.get();
  const HttpRequest& r = request;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  sends_this_leg = 0;
  // A change goes out on a kept connection only when that connection carried something
  // in the last 2 s (libcurl counts whole seconds and refuses past the value), when a
  // server is least likely to be closing it; otherwise on a new one. Reads take any.
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, r.method == "GET" ? read_max_idle_s : kChangeMaxIdleSeconds);

  Slist list;
  bool page_content_type = false;
  for (const auto& [name, value] : r.headers) {
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it empty.
    append(list, value.empty() ? name + ";" : name + ": " + value);
    if (equals_nocase(name, "content-type")) page_content_type = true;
  }
  // The service sees only what the page sent: no Expect handshake and no Content-Type
  // that libcurl would otherwise invent for a body.
  append(list, "Expect:");
  if (r.is_form) {
    append(list, "Content-Type: " + r.content_type.value_or(""));
  } else if (!page_content_type) {
    append(list, "Content-Type:");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  headers = std::move(list);

  if (r.is_form) {
    sent = 0;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, form_size());
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
    return;
  }
  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    return;
  }
  // Methods that carry a payload get an explicit zero length when the page sends no body.
  const bool payload_method = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
  if (r.body || payload_method) {
    static const char kNoBody[] = "";
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body ? r.body->data() : kNoBody);
  } else {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);  // nothing left of an earlier leg's body
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (r.method != "POST" && r.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET" && r.body) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
  }
}

// Turns a finished redirect into the next leg: the method and body a browser would
// send, the same headers less the body's type when the body goes. The total time-out
// goes on from the first leg.
void HttpClient::Transfer::next_leg(long status) {
  url = std::move(*follow);
  follow.reset();
  response.clear();
  final_head_seen = false;
  HttpRequest& r = request;
  if (!keeps_method_and_body(status, r.method)) {
    r.method = "GET";
    r.body.reset();
    r.is_form = false;
    r.content_type.reset();
    std::string().swap(r.form_head);
    std::string().swap(r.form_file);
    std::string().swap(r.form_tail);
    std::erase_if(r.headers, [](const auto& header) { return equals_nocase(header.first, "content-type"); });
  }
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, backstop_ms(expires() - Clock::now()));
  apply_request();
}

void HttpClient::send(HttpRequest request, HttpDone done) {
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      done(HttpResult{Outcome::NoAnswer, 0, {}, "a header that HTTP does not allow"});
      return;
    }
  }
  auto transfer = prepare(std::move(request), std::move(done));
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  // A call started from an answer (on the I/O thread itself) is picked up before the
  // loop waits again; only other threads need to wake it.
  if (std::this_thread::get_id() != io_.get_id()) curl_multi_wakeup(multi_->handle.get());
}

void HttpClient::preconnect() {
  HttpRequest request;
  request.method = "HEAD";
  request.url = config_.origin + "/";
  send(std::move(request), [](const HttpResult&) {});  // nothing to say about a connection opened ahead
}

void HttpClient::loop() {
  CURLM* multi = multi_->handle.get();
  std::unordered_set<Transfer*> running;

  const auto finish = [&](Transfer* t, CURLcode code, const char* why = nullptr) {
    curl_multi_remove_handle(multi, t->easy.get());
    running.erase(t);
    std::unique_ptr<Transfer> owned(t);
    HttpResult result;
    if (code == CURLE_OK) {
      curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
      result.body = std::move(t->response);
    } else {
      long os_error = 0;
      curl_easy_getinfo(t->easy.get(), CURLINFO_OS_ERRNO, &os_error);
      const bool timed_out = code == CURLE_OPERATION_TIMEDOUT || os_error == ETIMEDOUT;
      result.outcome = timed_out && !t->final_head_seen ? Outcome::TimedOut : Outcome::NoAnswer;
      if (!why) why = t->failure;
      result.detail = why ? why : failure_detail(t->easy.get(), code, t->error_buffer, os_error);
    }
    auto done = std::move(t->done);
    owned.reset();  // free the request (and an upload's file) before answering
    done(std::move(result));
  };

  // A redirect within the service origin goes on as the next leg on the same handle
  // (and so the same connection pool); anything else is the call's end.
  const auto complete = [&](Transfer* t, CURLcode code) {
    if (code != CURLE_OK || !t->follow) return finish(t, code);
    long status = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (++t->redirects > kMaxRedirects) return finish(t, CURLE_TOO_MANY_REDIRECTS);
    if (t->expires() <= Clock::now()) return finish(t, CURLE_OPERATION_TIMEDOUT, "total time-out before a redirect");
    curl_multi_remove_handle(multi, t->easy.get());
    try {
      t->next_leg(status);
    } catch (...) {
      return finish(t, CURLE_OUT_OF_MEMORY);
    }
    if (curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK) finish(t, CURLE_FAILED_INIT);
  };

  for (;;) {
    std::deque<std::unique_ptr<Transfer>> batch;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      batch.swap(incoming_);
      stop = stopping_;
    }
    for (auto& t : batch) {
      Transfer* raw = t.release();
      running.insert(raw);
      if (curl_multi_add_handle(multi, raw->easy.get()) != CURLM_OK) finish(raw, CURLE_FAILED_INIT);
    }
    if (stop) break;

    int still_running = 0;
    curl_multi_perform(multi, &still_running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      const CURLcode code = msg->data.result;
      complete(t, code);
    }
    // Calls past their time, and the next time the loop must wake for one.
    const auto now = Clock::now();
    auto wake = now + std::chrono::seconds(1);
    std::vector<Transfer*> expired;
    for (Transfer* t : running) {
      if (t->expires() <= now) {
        expired.push_back(t);
      } else {
        wake = std::min(wake, t->expires());
      }
    }
    for (Transfer* t : expired) {
      finish(t, CURLE_OPERATION_TIMEDOUT,
             t->deadline ? "total time-out" : "no connection came free within the queue time");
    }
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      more = !incoming_.empty() || stopping_;
    }
    if (!more && expired.empty()) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(ms, 0, 1000)), nullptr);
    }
  }

  while (!running.empty()) finish(*running.begin(), CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace nvt::relay
