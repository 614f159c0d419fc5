// The relay against real HTTPS servers on 127.0.0.1 (servers.mjs), with a test CA made
// at start and short time-outs.

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "relay/base64.h"

using namespace std::chrono_literals;
using namespace nvt;

namespace {

// Every test and fixture reaches the loopback servers through this pointer. It is set only between
// ServersEnvironment::SetUp and TearDown, so it must not be used from static initialisers or after
// the tests end.
test::LoopbackServers* servers = nullptr;

// A global environment starts the node child once for the whole binary, so every test shares its
// ports and test CA. gtest calls SetUp before the first test and TearDown after the last.
class ServersEnvironment : public testing::Environment {
 public:
  // The constructor blocks until the child prints its JSON line of ports and certificate
  // authorities. It throws if the child prints nothing, which stops the run before any test uses
  // the servers.
  void SetUp() override { servers = new test::LoopbackServers(); }
  void TearDown() override {
    // Deleting runs the destructor: it closes the child's standard input, sends SIGTERM and waits,
    // so no node process outlives the test binary.
    delete servers;
    servers = nullptr;
  }
};

// The relay's log records, caught by a GLib log writer installed in main.
struct LogRecord {
  // `kind` and `detail` hold the relay's own structured fields. They stay empty when a record
  // lacks them, and tests search `all` so a failure message shows the whole record.
  std::string kind, detail, all;  // `all`: every field as KEY=value lines
};
// The writer runs on whichever thread logs, while tests read the records from their own thread.
// Both sides take this mutex.
std::mutex log_mutex;
std::vector<LogRecord> relay_log;

// catch_log walks every structured field to build the record, then decides by the GLIB_DOMAIN
// field whether the record is the relay's. Other domains go to GLib's default writer unchanged, so
// ordinary output still appears. Relay records are checked for level and stored instead of
// printed.
GLogWriterOutput catch_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  LogRecord record;
  bool ours = false;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    // A GLogField length of -1 means a NUL-terminated string. Any other length gives the exact
    // byte count, and the value need not be terminated. For example, length 5 copies five bytes.
    const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
    const std::string key = fields[i].key;
    record.all += key + "=" + text + "\n";
    if (key == "GLIB_DOMAIN" && text == "nvt-relay") ours = true;
    if (key == "NVT_RELAY_KIND") record.kind = text;
    if (key == "NVT_RELAY_DETAIL") record.detail = text;
  }
  if (!ours) return g_log_writer_default(level, fields, count, data);
  // The relay may log only at debug level. The mask strips flag bits such as G_LOG_FLAG_FATAL so
  // that only the level itself is compared.
  EXPECT_EQ(level & G_LOG_LEVEL_MASK, G_LOG_LEVEL_DEBUG) << record.all;
  std::lock_guard lock(log_mutex);
  relay_log.push_back(std::move(record));
  return G_LOG_WRITER_HANDLED;
}

// take_log hands over the records and leaves the list empty under one lock. A test calls it once
// to drop leftovers from earlier tests, then again to get only the records of its own call.
std::vector<LogRecord> take_log() {
  std::lock_guard lock(log_mutex);
  return std::exchange(relay_log, {});
}

// EVP_Digest is a one-shot SHA-256 that sets `size` to the digest length, 32 bytes. Each byte
// becomes two lowercase hex digits, high nibble first: 0xA7 gives 10 -> 'a' and 7 -> '7'.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Base64 needs 4 characters per started group of 3 bytes. The 7-byte text {"a":1} gives 4 * ((7
  // + 2) / 3) = 12 characters, padding included. EVP_EncodeBlock returns the count it wrote, which
  // trims the string.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// api_args builds the arguments of the "api" command. The "body" key is left out when the body is
// null, so "no body" stays distinct from an empty-string body, which
// SendsEachMethodWithOrWithoutABody tests separately.
Json api_args(const std::string& method, const std::string& path, Json headers = Json::object(), Json body = nullptr) {
  Json args = {{"method", method}, {"path", path}, {"headers", std::move(headers)}};
  if (!body.is_null()) args["body"] = std::move(body);
  return args;
}

// The echo server's view of a request, parsed from a relay answer.
Json echoed(const test::Answer& answer) {
  // A failed answer is recorded as a test failure but returns an empty object rather than
  // throwing. Callers can test empty() and skip their checks. A successful answer must carry
  // status 200, and its body is the echo server's JSON text.
  EXPECT_TRUE(answer.ok()) << answer.error;
  if (!answer.ok()) return Json::object();
  EXPECT_EQ(answer.result.at("status"), 200);
  return Json::parse(answer.result.at("body").get<std::string>());
}

// Header values the server received under a name, compared without case.
std::vector<std::string> header_values(const Json& echo, std::string name) {
  std::vector<std::string> values;
  // The echo lists headers as [name, value] pairs, so repeated names appear once per occurrence.
  // Only the received name is lowercased, so callers must pass `name` already in lowercase.
  for (const auto& pair : echo.at("headers")) {
    std::string got = pair[0].get<std::string>();
    for (auto& c : got) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (got == name) values.push_back(pair[1].get<std::string>());
  }
  return values;
}

int requests_seen(const test::Commands& commands) {
  // The tests compare two readings and expect a difference of exactly the calls made between them.
  // The tests therefore rely on these count requests not raising the number they read.
  const auto answer = commands.call("api", api_args("GET", "/api/count"));
  return Json::parse(answer.result.at("body").get<std::string>()).at("requests").get<int>();
}

class Relay : public testing::Test {
 protected:
  // Each test gets a fresh command table aimed at the "main" server, so relay state such as kept
  // connections starts anew per test.
  test::Commands commands{servers->config("main")};
};

TEST_F(Relay, AnswersEveryStatusWithTheBodyAsText) {
  const struct {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/api/status/200", 200, "<html><body><h1>Status 200</h1></body></html>"},
      {"/api/status/500", 500, "<html><body><h1>Status 500</h1></body></html>"},
      {"/api/status/401", 401, "<html><body><h1>Status 401</h1></body></html>"},
      {"/api/nothing-here", 404, R"({"success":false,"message":"Not found."})"},
      {"/api/bytes/empty", 200, ""},
      {"/api/bytes/bad", 200,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"/api/bytes/bom", 200, "\xEF\xBB\xBFx"},
  };
  // Bodies are compared as exact strings. Error statuses such as 401, 404 and 500 still give a
  // successful command answer carrying the status; only failures to get an answer become errors.
  for (const auto& c : cases) {
    const auto answer = commands.call("api", api_args("GET", c.path));
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error;
    EXPECT_EQ(answer.result, (Json{{"status", c.status}, {"body", c.body}})) << c.path;
  }
}

TEST_F(Relay, NeverDecodesCompression) {
  const auto answer = commands.call("api", api_args("GET", "/api/gzipped"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  const auto body = answer.result.at("body").get<std::string>();
  EXPECT_TRUE(body.starts_with("\x1F\xEF\xBF\xBD")) << body;  // the gzip magic, 1F 8B, with 8B replaced
  // Decompressing would expose the server's plain text, so its absence shows the bytes came
  // through as sent.
  EXPECT_EQ(body.find("hello"), std::string::npos);
}

TEST_F(Relay, ForwardsOnlyTheServiceHeaders) {
  // Names are given in mixed case to show that the relay matches them without case. Only accept,
  // authorization, content-type and x-tenant-code pass through. The page's User-Agent is replaced
  // by the relay's own.
  const Json headers = {{"ACCEPT", "application/json"},
                        {"authorization", "Bearer tok"},
                        {"Content-Type", "application/json"},
                        {"x-Tenant-CODE", "ACME"},
                        {"User-Agent", "page/1"},
                        {"Cookie", "a=b"},
                        {"Origin", "https://evil.test"},
                        {"X-Custom", "1"},
                        {"Accept-Encoding", "gzip"}};
  const auto echo = echoed(commands.call("api", api_args("POST", "/api/echo?size=20&q=a%20b", headers, "{\"a\":1}")));
  EXPECT_EQ(echo.at("method"), "POST");
  EXPECT_EQ(echo.at("path"), "/api/echo?size=20&q=a%20b");
  EXPECT_EQ(header_values(echo, "accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(echo, "authorization"), std::vector<std::string>{"Bearer tok"});
  EXPECT_EQ(header_values(echo, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(echo, "x-tenant-code"), std::vector<std::string>{"ACME"});
  EXPECT_EQ(header_values(echo, "user-agent"), std::vector<std::string>{"Norvane-Team/0.1.0"});
  // "expect" is never sent by the page; it is checked to show the relay adds no such header of its
  // own to a request with a body.
  for (const char* dropped : {"cookie", "origin", "x-custom", "accept-encoding", "expect"}) {
    EXPECT_TRUE(header_values(echo, dropped).empty()) << dropped;
  }
  EXPECT_EQ(echo.at("bodyB64"), base64("{\"a\":1}"));
}

TEST_F(Relay, SendsOneOfNamesThatDifferOnlyInCase) {
  // Each pair differs only in case. Both commands must send exactly one value per name, and it is
  // the capitalised variant of both pairs that reaches the server.
  const Json headers = {{"Authorization", "Bearer first"},
                        {"authorization", "Bearer second"},
                        {"X-Tenant-Code", "ONE"},
                        {"x-tenant-code", "TWO"}};
  // Both calls complete while the list is built, so the loop only checks two finished answers.
  for (const auto& answer : {commands.call("api", api_args("GET", "/api/echo", headers)),
                             commands.call("api_upload", {{"path", "/api/echo"},
                                                          {"headers", headers},
                                                          {"field", "file"},
                                                          {"fileName", "a.jpg"},
                                                          {"contentType", "image/jpeg"},
                                                          {"data", "Zm9v"}})}) {
    const auto echo = echoed(answer);
    EXPECT_EQ(header_values(echo, "authorization"), std::vector<std::string>{"Bearer first"});
    EXPECT_EQ(header_values(echo, "x-tenant-code"), std::vector<std::string>{"ONE"});
  }
}

TEST_F(Relay, AddsOnlyTheDefaultAcceptOfItsOwn) {
  const auto echo = echoed(commands.call("api", api_args("PUT", "/api/echo", Json::object(), "raw text \xC3\xA9")));
  EXPECT_EQ(header_values(echo, "accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(header_values(echo, "content-type").empty());
  EXPECT_EQ(echo.at("bodyB64"), base64("raw text \xC3\xA9"));
}

TEST_F(Relay, SendsEachMethodWithOrWithoutABody) {
  const struct {
    std::string method;
    Json body;
  } cases[] = {
      {"GET", nullptr},   {"POST", nullptr},   {"PUT", nullptr},
      {"PATCH", nullptr}, {"DELETE", nullptr}, {"POST", "x=1"},
      {"PUT", "{}"},      {"PATCH", "[1]"},    {"DELETE", "{\"why\":\"dup\"}"},
      {"POST", ""},       {"GET", "q=1"},
  };
  // The cases include GET with a body and POST with an empty string. A null body counts as zero
  // bytes sent, and the server's length and base64 must match what was passed in each case.
  for (const auto& c : cases) {
    const auto echo = echoed(commands.call("api", api_args(c.method, "/api/echo", Json::object(), c.body)));
    EXPECT_EQ(echo.at("method"), c.method);
    const std::string sent = c.body.is_null() ? "" : c.body.get<std::string>();
    EXPECT_EQ(echo.at("bodyLength"), sent.size()) << c.method;
    EXPECT_EQ(echo.at("bodyB64"), base64(sent)) << c.method;
  }
}

TEST_F(Relay, RequestBodiesAreCapped) {
  // A body of exactly kMaxApiBodyBytes goes through. One extra byte is refused with "body too
  // large" for every method, including GET.
  const std::string limit(relay::kMaxApiBodyBytes, 'a');
  const auto echo = echoed(commands.call("api", api_args("PUT", "/api/echo", Json::object(), limit)));
  EXPECT_EQ(echo.at("bodyLength"), limit.size());

  const int before = requests_seen(commands);
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "GET"}) {
    const auto answer = commands.call("api", api_args(method, "/api/echo", Json::object(), limit + "b"));
    EXPECT_EQ(answer.error, "body too large") << method;
  }
  // The path and the method are still judged first.
  EXPECT_EQ(commands.call("api", api_args("HEAD", "/api/echo", Json::object(), limit + "b")).error, "bad method");
  // The count is unchanged after all six refusals, so none of the oversized requests reached the
  // server.
  EXPECT_EQ(requests_seen(commands), before);
}

TEST_F(Relay, NegotiatesHttp2AndReusesTheConnection) {
  // The server numbers its connections. Equal numbers for two calls in a row mean the second call
  // reused the first connection, and "2.0" shows that HTTP/2 was negotiated.
  const auto first = echoed(commands.call("api", api_args("GET", "/api/echo")));
  const auto second = echoed(commands.call("api", api_args("GET", "/api/echo")));
  EXPECT_EQ(first.at("httpVersion"), "2.0");
  EXPECT_EQ(first.at("connection"), second.at("connection"));
}

TEST(RelayHttp1, FallsBackAndReusesTheConnection) {
  // The "h1" server is expected to end up on HTTP/1.1. Reuse there relies on the first connection
  // being kept open after its answer.
  const test::Commands commands(servers->config("h1"));
  const auto first = echoed(commands.call("api", api_args("GET", "/api/echo")));
  const auto second = echoed(commands.call("api", api_args("GET", "/api/echo")));
  EXPECT_EQ(first.at("httpVersion"), "1.1");
  EXPECT_EQ(first.at("connection"), second.at("connection"));
}

// A file for the session mark in a fresh directory, removed at the end.
class MarkFile {
 public:
  // g_dir_make_tmp creates a new directory from the template and returns a newly allocated name.
  // The name is copied before g_free. The destructor removes the directory together with any mark
  // file the relay left.
  MarkFile() {
    gchar* dir = g_dir_make_tmp("nvt-mark-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
  }
  ~MarkFile() { std::filesystem::remove_all(dir_); }
  MarkFile(const MarkFile&) = delete;
  MarkFile& operator=(const MarkFile&) = delete;
  // The mark file does not exist until a test writes it or the relay creates it. present()
  // reflects the relay's latest decision.
  std::string path() const { return dir_ + "/service-session"; }
  bool present() const { return std::filesystem::exists(path()); }
  // The temporary stream is flushed and closed at the end of the statement, so the mark is
  // complete before the Commands under test are built.
  void write(const std::string& text) const { std::ofstream(path()) << text; }

 private:
  std::string dir_;
};

// A start with the mark of a session with this service opens its connection before the
// first call, and the call goes out on it; without one, or with the mark of another
// service, nothing goes out before the page asks.
TEST(Preconnect, OnlyWithTheSessionMarkOfThisService) {
  // `probe` has no session mark, so reading the server's count through it never depends on the
  // mark under test.
  const test::Commands probe(servers->config("main"));
  const struct {
    const char* name;
    std::string mark;  // empty: none
    bool ahead;
  } cases[] = {
      {"no mark", "", false},
      {"mark of this service", servers->origin("main"), true},
      {"mark of another service", "https://service.invalid", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkFile mark;
    if (!c.mark.empty()) mark.write(c.mark);
    auto config = servers->config("main");
    config.session_mark = mark.path();
    const int before = requests_seen(probe);
    const test::Commands commands(config);
    if (c.ahead) {
      // Waits up to 500 * 10 ms = 5 s for the early request to reach the server before the page's
      // first call is made.
      for (int i = 0; i < 500 && requests_seen(probe) == before; ++i) std::this_thread::sleep_for(10ms);
    }
    const auto first = echoed(commands.call("api", api_args("GET", "/api/echo")));
    // With a matching mark, the relay's early request is first on the connection, so the page's
    // echo is second there and the count rises by 2. Otherwise the echo is first on its connection
    // and the count rises by 1.
    EXPECT_EQ(first.at("onConnection"), c.ahead ? 2 : 1);
    EXPECT_EQ(requests_seen(probe) - before, c.ahead ? 2 : 1);
  }
}

// The mark follows the service's answers to signed-in calls: set by a success, cleared
// by a 401; calls without a token, and failures of other kinds, leave it as it is.
TEST(Preconnect, TheMarkFollowsSignedInAnswers) {
  MarkFile mark;
  auto config = servers->config("main");
  config.session_mark = mark.path();
  const test::Commands commands(config);
  const Json token = {{"Authorization", "Bearer t"}};
  const struct {
    const char* name;
    Json headers;
    const char* path;
    bool present_after;
  } steps[] = {
      {"success without a token", Json::object(), "/api/status/200", false},
      {"signed-in success", token, "/api/status/200", true},
      {"signed-in refusal of another kind", token, "/api/status/403", true},
      {"401 without a token", Json::object(), "/api/status/401", true},
      {"signed-in 401", token, "/api/status/401", false},
      {"signed in again", token, "/api/status/201", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto answer = commands.call("api", api_args("GET", step.path, step.headers));
    ASSERT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(mark.present(), step.present_after);
  }
  // After the final step the file holds exactly the origin, with no trailing newline. Its mode
  // must be owner read and write only; the perms::all mask leaves out special bits.
  std::ifstream file(mark.path());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, servers->origin("main"));
  EXPECT_EQ(std::filesystem::status(mark.path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Relay, AnswersCallsAsTheyFinish) {
  // Both calls start together. The 10 ms call must be ready within 700 ms while the 800 ms call is
  // still pending, which shows answers are not delivered in start order.
  auto slow = commands.start("api", api_args("GET", "/api/delay/800"));
  auto fast = commands.start("api", api_args("GET", "/api/delay/10"));
  EXPECT_EQ(fast.wait_for(700ms), std::future_status::ready);
  EXPECT_NE(slow.wait_for(0ms), std::future_status::ready);
  EXPECT_TRUE(slow.get().ok());
  EXPECT_TRUE(fast.get().ok());
}

TEST_F(Relay, ManyCallsAtOnceShareOneConnection) {
  std::vector<std::future<test::Answer>> calls;
  // Forty calls in flight at once over HTTP/2 must all be multiplexed onto a single connection, so
  // the set of connection numbers has size 1.
  for (int i = 0; i < 40; ++i)
    calls.push_back(commands.start("api", api_args("GET", "/api/echo?i=" + std::to_string(i))));
  std::set<int> connections;
  for (auto& call : calls) connections.insert(echoed(call.get()).at("connection").get<int>());
  EXPECT_EQ(connections.size(), 1u);
}

TEST(RelayLimits, ConnectionsPerHostAreBoundedAndCallsBeyondWait) {
  // HTTP/1.1 takes a connection per call in flight: 300 slow calls at once would open
  // 300 without the bound.
  const test::Commands commands(servers->config("h1", 30s));
  std::vector<std::future<test::Answer>> calls;
  // The 30 s total time-out leaves room for all 300 calls to queue behind the bounded connections.
  // The test then checks only how many distinct connections served them.
  for (int i = 0; i < 300; ++i) calls.push_back(commands.start("api", api_args("GET", "/api/delay/40")));
  std::set<int> connections;
  for (auto& call : calls) {
    const auto answer = call.get();
    ASSERT_TRUE(answer.ok()) << answer.error;
    connections.insert(Json::parse(answer.result.at("body").get<std::string>()).at("connection").get<int>());
  }
  EXPECT_LE(connections.size(), static_cast<size_t>(relay::kMaxConnectionsPerHost));
}

// HTTP/1.1 carries one call per connection, so most of a burst waits for a connection;
// the total time-out is for the call's time on the wire, not its time in the queue.
TEST(RelayLimits, TheTotalTimeoutCountsFromTheConnection) {
  // 200 calls of 300 ms over 16 connections take about 4 s, well past the time-out.
  const test::Commands commands(servers->config("h1", 1500ms));
  std::vector<std::future<test::Answer>> calls;
  for (int i = 0; i < 200; ++i) calls.push_back(commands.start("api", api_args("GET", "/api/delay/300")));
  int failed = 0;
  std::string first_error;
  for (auto& call : calls) {
    const auto answer = call.get();
    // `failed++ == 0` is true only for the first failure, so only that error text is kept while
    // every failure is counted.
    if (!answer.ok() && failed++ == 0) first_error = answer.error;
  }
  EXPECT_EQ(failed, 0) << "first failure: " << first_error;
}

TEST(RelayLimits, ACallThatGetsNoConnectionInTimeIsNeverSent) {
  auto config = servers->config("h1", 20s);
  // A 400 ms queue time is shorter than the 1500 ms each call holds its connection, so no waiting
  // call can get a freed connection in time.
  config.queue_timeout = 400ms;
  const test::Commands commands(config);
  const int before = requests_seen(commands);
  // Each call holds its connection for longer than the queue time, so only the calls
  // that got a connection at once are sent.
  const int count = 3 * static_cast<int>(relay::kMaxConnectionsPerHost);
  std::vector<std::future<test::Answer>> calls;
  for (int i = 0; i < count; ++i) calls.push_back(commands.start("api", api_args("GET", "/api/delay/1500")));
  int answered = 0, timed_out = 0;
  for (auto& call : calls) {
    const auto answer = call.get();
    answered += answer.ok();
    timed_out += answer.error == "timeout";
  }
  EXPECT_GE(answered, 1);
  EXPECT_LE(answered, relay::kMaxConnectionsPerHost);
  EXPECT_EQ(answered + timed_out, count);
  // Every call either answered or timed out. The server count rises by exactly the answered ones,
  // which shows that timed-out calls never went out.
  EXPECT_EQ(requests_seen(commands), before + answered);
}

// A connection that dies under a request: a read may be sent again on a fresh
// connection, a change never is (the service may have acted on it already).
TEST(RelayHttp1, ChangesAreNeverSentTwiceByTheClient) {
  const test::Commands commands(servers->config("h1"));
  // `seen` asks the server how often it received the keyed request. drop-once drops the connection
  // the first time a key arrives.
  const auto seen = [&](const std::string& method, const std::string& key) {
    const auto answer = commands.call("api", api_args("GET", "/api/dropped/" + key + "?method=" + method));
    return Json::parse(answer.result.at("body").get<std::string>()).at("seen").get<int>();
  };
  for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    const bool change = method != "GET";
    const std::string key = "k" + method;
    // A call just before, so the next one goes out on a kept connection.
    ASSERT_TRUE(commands.call("api", api_args("GET", "/api/echo")).ok());
    const auto answer = commands.call(
        "api", api_args(method, "/api/drop-once/" + key, Json::object(), change ? Json("{}") : Json(nullptr)));
    // A GET is retried on a fresh connection, so the server sees it twice and the page gets an
    // answer. A change is seen once and fails with "network".
    EXPECT_EQ(seen(method, key), change ? 1 : 2) << method;
    if (change) {
      EXPECT_EQ(answer.error, "network") << method;
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error;
    }
  }
}

// Changes take a kept connection only when it was idle for under 2 s, when the server
// is least likely to be closing it; reads take any kept connection.
TEST(RelayHttp1, ChangesTakeOnlyARecentlyUsedConnection) {
  const test::Commands commands(servers->config("h1"));
  // `connection` returns -1 for a failed call, so the comparisons fail instead of at() throwing on
  // an empty object.
  const auto connection = [&](const std::string& method) {
    const auto echo = echoed(commands.call("api", api_args(method, "/api/echo")));
    return echo.empty() ? -1 : echo.at("connection").get<int>();
  };
  // Timeline: the POST right after the first GET reuses its connection. After 2.2 s idle the GET
  // still reuses it, which resets the idle time. After another 2.2 s the PATCH needs a fresh
  // connection, and the DELETE right after reuses that fresh one. This relies on the server
  // keeping connections open for at least 4.4 s.
  const int first = connection("GET");
  EXPECT_EQ(connection("POST"), first);
  std::this_thread::sleep_for(2200ms);
  EXPECT_EQ(connection("GET"), first);
  std::this_thread::sleep_for(2200ms);
  const int fresh = connection("PATCH");
  EXPECT_NE(fresh, first);
  EXPECT_EQ(connection("DELETE"), fresh);
}

TEST_F(Relay, FollowsTenRedirectsButNotEleven) {
  // Ten hops end at a 200 answer with the final body. An eleventh hop exceeds the limit and the
  // whole call fails with "network".
  const auto ten = commands.call("api", api_args("GET", "/api/redir/10"));
  ASSERT_TRUE(ten.ok()) << ten.error;
  EXPECT_EQ(ten.result, (Json{{"status", 200}, {"body", R"({"arrived":true})"}}));
  EXPECT_EQ(commands.call("api", api_args("GET", "/api/redir/11")).error, "network");
}

TEST_F(Relay, RedirectsStayOnHttps) {
  // Not followed: the redirect itself is the answer, and the plain server hears nothing.
  const int before = requests_seen(commands);
  const auto answer = commands.call("api", api_args("GET", "/api/to-http"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.result.at("status"), 302);
  // Only the redirecting request reached the server, so the relay made no request to the http
  // target.
  EXPECT_EQ(requests_seen(commands), before + 1);
}

// These are the redirect statuses checked by both the API and the upload tests.
const int kRedirectCodes[] = {301, 302, 303, 307, 308};

TEST_F(Relay, RedirectsLeavingTheServiceOriginAreAnsweredNotFollowed) {
  const Json headers = {
      {"Authorization", "Bearer secret"}, {"X-Tenant-Code", "ACME"}, {"Content-Type", "application/json"}};
  const std::string sign_in = R"({"email":"a@b.test","password":"hunter2"})";
  // For each status and each way of leaving the origin (host, port or scheme), the page receives
  // the redirect itself with its "moved ..." body. The server saw one request, so the token and
  // the sign-in body went nowhere else.
  for (const int code : kRedirectCodes) {
    for (const std::string where : {"host", "port", "scheme"}) {
      const std::string path = "/api/redirect/" + std::to_string(code) + "/" + where;
      const int before = requests_seen(commands);
      const auto answer = commands.call("api", api_args("POST", path, headers, sign_in));
      ASSERT_TRUE(answer.ok()) << path << ": " << answer.error;
      EXPECT_EQ(answer.result, (Json{{"status", code}, {"body", "moved " + where}})) << path;
      EXPECT_EQ(requests_seen(commands), before + 1) << path << ": the redirect's target was asked";
    }
  }
}

TEST_F(Relay, RedirectsWithinTheServiceOriginAreFollowed) {
  const Json headers = {
      {"Authorization", "Bearer secret"}, {"X-Tenant-Code", "ACME"}, {"Content-Type", "application/json"}};
  const struct {
    int code;
    std::string method, where, method_after;
    bool body_kept;
  } cases[] = {
      {301, "POST", "same", "GET", false},  {302, "POST", "same-absolute", "GET", false},
      {303, "POST", "same", "GET", false},  {307, "POST", "same-absolute", "POST", true},
      {308, "POST", "same", "POST", true},  {301, "PUT", "same", "PUT", true},
      {303, "PATCH", "same", "GET", false}, {308, "DELETE", "same-absolute", "DELETE", true},
  };
  for (const auto& c : cases) {
    const std::string path = "/api/redirect/" + std::to_string(c.code) + "/" + c.where;
    const auto echo = echoed(commands.call("api", api_args(c.method, path, headers, "{\"a\":1}")));
    // The failure was already recorded by echoed; skipping avoids at() throwing on the empty
    // object.
    if (echo.empty()) continue;
    EXPECT_EQ(echo.at("path"), "/api/echo") << path;
    EXPECT_EQ(echo.at("method"), c.method_after) << c.method << " " << path;
    EXPECT_EQ(echo.at("bodyB64"), c.body_kept ? base64("{\"a\":1}") : "") << c.method << " " << path;
    EXPECT_EQ(header_values(echo, "content-type").size(), c.body_kept ? 1u : 0u) << c.method << " " << path;
    EXPECT_EQ(header_values(echo, "authorization"), std::vector<std::string>{"Bearer secret"}) << path;
    EXPECT_EQ(header_values(echo, "x-tenant-code"), std::vector<std::string>{"ACME"}) << path;
  }
}

TEST_F(Relay, InvalidHeaderNeverReachesTheWire) {
  const int before = requests_seen(commands);
  // Values holding CR LF, a lone LF or a NUL must fail with "network" and send nothing. The
  // explicit length keeps the embedded NUL, which a plain literal would end at.
  for (const Json& headers : {Json{{"Authorization", "Bearer a\r\nX-Injected: 1"}}, Json{{"Accept", "a\nb"}},
                              Json{{"X-Tenant-Code", std::string("a\0b", 3)}}}) {
    EXPECT_EQ(commands.call("api", api_args("GET", "/api/echo", headers)).error, "network");
  }
  // A refused name is dropped rather than checked: it is never sent anyway.
  EXPECT_TRUE(commands.call("api", api_args("GET", "/api/echo", {{"Bad\r\nName", "x"}})).ok());
  // "/api" fails the path check before sending. Of all the calls here, only the dropped-name call
  // reaches the server, hence a count of before + 1.
  EXPECT_TRUE(commands.call("api", api_args("GET", "/api", {{"Accept", "x"}})).error == "bad path");
  EXPECT_EQ(requests_seen(commands), before + 1);
}

TEST(RelayFailures, TimeoutsAndNetworkFailures) {
  const struct {
    std::string server, path, error;
  } cases[] = {
      {"main", "/api/hang", "timeout"},                                             // the head never comes
      {"main", "/api/to-hang", "timeout"},                                          // a redirect whose target hangs
      {"silent", "/api/x", "timeout"},                                              // no TLS handshake either
      {"main", "/api/stall", "network"},                                            // the head came, the body stalls
      {"closed", "/api/x", "network"},       {"stranger", "/api/echo", "network"},  // unknown certificate authority
      {"wrongName", "/api/echo", "network"},                                        // certificate for another name
      {"plain", "/api/echo", "network"},                                            // not TLS at all
  };
  for (const auto& c : cases) {
    // Each server gets its own command table with a 1.2 s total time-out. The 5 s bound shows that
    // every failure is ended by a time-out or a network error, not left hanging.
    const test::Commands commands(servers->config(c.server, 1200ms));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(commands.call("api", api_args("GET", c.path)).error, c.error) << c.server << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.server << c.path;
  }
}

// The page gets the fixed text; the log gets libcurl's own account, and never a header
// value, a body or the query.
TEST(RelayLog, FailuresAreLoggedWithTheLibrarysDetailOnly) {
  const struct {
    std::string server, error, kind, detail;
  } cases[] = {
      {"stranger", "network", "no answer", "unable to get local issuer certificate"},
      {"wrongName", "network", "no answer", "certificate"},
      {"closed", "network", "no answer", "Connection refused"},
      {"silent", "timeout", "timed out", "Timeout"},
  };
  // The token, tenant, query and password are planted so the log can be searched for them
  // afterwards.
  const Json headers = {{"Authorization", "Bearer sekrit-7f3a"}, {"X-Tenant-Code", "ACME"}};
  for (const auto& c : cases) {
    const test::Commands commands(servers->config(c.server, 1200ms));
    // Discards records from earlier tests and earlier iterations, so the next take_log holds only
    // this call's record.
    take_log();
    const auto answer = commands.call(
        "api", api_args("POST", "/api/auth/login?email=someone%40x.test", headers, R"({"password":"hunter2"})"));
    EXPECT_EQ(answer.error, c.error) << c.server;
    const auto log = take_log();
    ASSERT_EQ(log.size(), 1u) << c.server;
    EXPECT_EQ(log[0].kind, c.kind) << log[0].all;
    EXPECT_NE(log[0].detail.find(c.detail), std::string::npos) << log[0].all;
    // The log keeps the method and the path without its query string, and no value from the
    // headers, query or body.
    EXPECT_NE(log[0].all.find("POST /api/auth/login"), std::string::npos) << log[0].all;
    for (const char* secret : {"sekrit", "hunter2", "someone", "ACME"}) {
      EXPECT_EQ(log[0].all.find(secret), std::string::npos) << secret << " in " << log[0].all;
    }
  }
}

TEST(RelayLimits, AnswersAreCapped) {
  // The cap is tested on both sides: exactly `cap` bytes pass over HTTP/2 and over chunked
  // HTTP/1.1. One byte more fails as "network" with a known length or chunked, and so does an
  // endless body.
  const size_t cap = relay::kMaxAnswerBytes;
  const struct {
    std::string server, path;
    bool ok;
  } cases[] = {
      {"main", "/api/big/" + std::to_string(cap), true},
      {"h1", "/api/big/" + std::to_string(cap) + "?chunked", true},
      {"main", "/api/big/" + std::to_string(cap + 1), false},
      {"h1", "/api/big/" + std::to_string(cap + 1), false},
      {"h1", "/api/big/" + std::to_string(cap + 1) + "?chunked", false},
      {"main", "/api/endless", false},
      {"h1", "/api/endless", false},
  };
  for (const auto& c : cases) {
    const test::Commands commands(servers->config(c.server, 30s));
    const auto started = std::chrono::steady_clock::now();
    const auto answer = commands.call("api", api_args("GET", c.path));
    if (c.ok) {
      ASSERT_TRUE(answer.ok()) << c.server << c.path << ": " << answer.error;
      // get_ref reads the body in place rather than copying a string of `cap` bytes.
      EXPECT_EQ(answer.result.at("body").get_ref<const std::string&>().size(), cap) << c.server << c.path;
    } else {
      EXPECT_EQ(answer.error, "network") << c.server << c.path;
      // Ended by the cap, not by the total time-out.
      EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.server << c.path;
    }
  }
}

TEST(RelayFailures, ConnectTimeoutCoversTheHandshake) {
  // The silent server accepts TCP but never answers the TLS handshake: the connect
  // time-out, not the much longer total one, ends the call.
  auto config = servers->config("silent", 20s);
  config.connect_timeout = 300ms;
  const test::Commands commands(config);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(commands.call("api", api_args("GET", "/api/x")).error, "timeout");
  // The 5 s bound, far below the 20 s total, shows that the 300 ms connect time-out ended the
  // call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

class Upload : public Relay {
 protected:
  // upload_args builds the arguments of "api_upload". `data` is the base64 text of the file, and
  // the defaults name a JPEG posted to the echo path.
  Json upload_args(const std::string& data, Json headers = Json::object(), std::string file_name = "photo.jpg",
                   std::string path = "/api/echo") {
    return {{"path", path},          {"headers", std::move(headers)}, {"field", "file"},
            {"fileName", file_name}, {"contentType", "image/jpeg"},   {"data", data}};
  }
};

TEST_F(Upload, SendsTheFormByteForByte) {
  // The 13-byte length keeps the NUL. CR LF followed by "--" resembles a boundary line, so the
  // file must still be sent verbatim.
  const std::string file = std::string("\xFF\xD8\xFF\xE0\0JFIF\r\n--", 13) + "tail";
  const Json headers = {{"Content-Type", "application/json"},
                        {"Accept", "application/json"},
                        {"Authorization", "Bearer t"},
                        {"X-Tenant-Code", "ACME"},
                        {"Cookie", "x"}};
  // The page's Content-Type must give way to the form's own, and its Cookie is dropped. The file
  // name mixes quotes, a backslash and CR LF.
  const auto echo = echoed(commands.call("api_upload", upload_args(base64(file), headers, "say \"cheese\"\\\r\n.jpg")));
  EXPECT_EQ(echo.at("method"), "POST");
  const auto content_type = header_values(echo, "content-type");
  ASSERT_EQ(content_type.size(), 1u);
  ASSERT_TRUE(content_type[0].starts_with("multipart/form-data; boundary=")) << content_type[0];
  // "multipart/form-data; boundary=" is 30 characters long, so the rest of the value is the
  // boundary.
  const std::string boundary = content_type[0].substr(30);
  const std::string expected =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"say %22cheese%22\\%0D%0A.jpg\""
      "\r\nContent-Type: image/jpeg\r\n\r\n" +
      file + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(relay::decode_base64(echo.at("bodyB64").get<std::string>()), expected);
  // Content-Length equals the exact form size, so the form goes out with a known length and is
  // never chunked.
  EXPECT_EQ(header_values(echo, "content-length"), std::vector<std::string>{std::to_string(expected.size())});
  EXPECT_EQ(header_values(echo, "accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(echo, "authorization"), std::vector<std::string>{"Bearer t"});
  EXPECT_EQ(header_values(echo, "x-tenant-code"), std::vector<std::string>{"ACME"});
  EXPECT_TRUE(header_values(echo, "cookie").empty());

  // Each upload has its own boundary.
  const auto again = echoed(commands.call("api_upload", upload_args(base64(file))));
  // The whole Content-Type differs only by its boundary, so inequality shows that a new boundary
  // was drawn.
  EXPECT_NE(header_values(again, "content-type"), content_type);
}

TEST_F(Upload, EmptyFileAndRefusedUpload) {
  // Empty data still sends a form with a zero-length file. A 413 from the server is an ordinary
  // answer with that status, not an error.
  const auto empty = echoed(commands.call("api_upload", upload_args("")));
  EXPECT_EQ(empty.at("form").at("fileLength"), 0);

  const auto refused = commands.call("api_upload", upload_args("Zm9v", Json::object(), "a.jpg", "/api/refuse-upload"));
  ASSERT_TRUE(refused.ok()) << refused.error;
  EXPECT_EQ(refused.result.at("status"), 413);
}

TEST_F(Upload, TheSizeLimitIsOnTheDecodedBytes) {
  // The fixed seed gives the same 10 MiB (10 * 1024 * 1024 bytes) every run. Its base64 text is 4
  // * 3495254 = 13981016 characters, well past 10 MiB, yet it passes because the limit applies
  // after decoding.
  std::mt19937 random(7);
  std::string file(10'485'760, '\0');
  for (auto& c : file) c = static_cast<char>(random());
  const auto echo = echoed(commands.call("api_upload", upload_args(base64(file))));
  EXPECT_EQ(echo.at("form").at("fileLength"), file.size());
  EXPECT_EQ(echo.at("form").at("fileSha256"), sha256_hex(file));

  const int before = requests_seen(commands);
  file.push_back('x');
  // One decoded byte over the limit is refused as "file too large", and the unchanged count shows
  // nothing was sent.
  EXPECT_EQ(commands.call("api_upload", upload_args(base64(file))).error, "file too large");
  EXPECT_EQ(requests_seen(commands), before);
}

TEST_F(Upload, RedirectsLeavingTheServiceOriginAreAnsweredNotFollowed) {
  for (const int code : kRedirectCodes) {
    for (const std::string where : {"host", "port"}) {
      const std::string path = "/api/redirect/" + std::to_string(code) + "/" + where;
      const int before = requests_seen(commands);
      const auto answer =
          commands.call("api_upload", upload_args("Zm9v", {{"Authorization", "Bearer t"}}, "a.jpg", path));
      ASSERT_TRUE(answer.ok()) << path << ": " << answer.error;
      EXPECT_EQ(answer.result, (Json{{"status", code}, {"body", "moved " + where}})) << path;
      EXPECT_EQ(requests_seen(commands), before + 1) << path;
    }
  }
  // Within the origin a 307 sends the same form again.
  const auto echo =
      echoed(commands.call("api_upload", upload_args("Zm9v", Json::object(), "a.jpg", "/api/redirect/307/same")));
  ASSERT_FALSE(echo.empty());
  EXPECT_EQ(echo.at("form").at("fileLength"), 3);
}

TEST_F(Upload, StrangersAndTimeouts) {
  // A 1 s total time-out against the hanging path gives "timeout". The stranger server's unknown
  // authority gives "network".
  const test::Commands hanging(servers->config("main", 1000ms));
  EXPECT_EQ(hanging.call("api_upload", upload_args("Zm9v", Json::object(), "a.jpg", "/api/hang")).error, "timeout");
  const test::Commands stranger(servers->config("stranger"));
  EXPECT_EQ(stranger.call("api_upload", upload_args("Zm9v")).error, "network");
}

// TLS secrets are never written out, whatever the environment asks. Runs in its own
// process (see CMakeLists.txt): the variable is read when the HTTP library starts.
TEST(TlsKeyLog, TheVariableIsClearedAndNothingIsWritten) {
  // mkdtemp fills in the template in place and returns it. The variable is set before any Commands
  // exist, because the HTTP library reads it when it starts.
  char dir_template[] = "/tmp/nvt-keylog-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string file = dir + "/keys.log";
  setenv("SSLKEYLOGFILE", file.c_str(), 1);
  {
    const test::Commands commands(servers->config("main"));
    EXPECT_TRUE(commands.call("api", api_args("GET", "/api/echo")).ok());
    const test::Commands h1(servers->config("h1"));
    EXPECT_TRUE(h1.call("api", api_args("GET", "/api/echo")).ok());
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "TLS secrets were written to " << file;
  EXPECT_EQ(getenv("SSLKEYLOGFILE"), nullptr);
  std::filesystem::remove_all(dir);
}

// Proxy settings come from the environment; each of these runs in its own process
// (see CMakeLists.txt) so the variables are set before any client exists.
void proxy_case(const char* variable, const char* no_proxy, bool expect_proxied) {
  // proxy_case points the chosen variable at the loopback proxy server. When `no_proxy` is given,
  // it names the target host so the proxy is bypassed. Every proxied call would show up in the
  // proxy's log of tunnels.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(servers->port("proxy"));
  setenv(variable, proxy.c_str(), 1);
  if (no_proxy) setenv("no_proxy", no_proxy, 1);
  const test::Commands commands(servers->config("main"));
  const auto echo = echoed(commands.call("api", api_args("GET", "/api/echo")));
  EXPECT_EQ(echo.at("method"), "GET");
  // This second call also goes through the proxy when one is used. One logged tunnel to main's
  // port therefore means both calls shared it.
  const auto log = commands.call("api", api_args("GET", "/api/proxy-log"));
  const auto tunnels = Json::parse(log.result.at("body").get<std::string>());
  if (expect_proxied) {
    EXPECT_EQ(tunnels.size(), 1u);  // one tunnel, reused for the second call
    EXPECT_EQ(tunnels.at(0), "127.0.0.1:" + std::to_string(servers->port("main")));
  } else {
    EXPECT_TRUE(tunnels.empty()) << tunnels;
  }
}

// Each test sets a single variable form: upper- or lower-case HTTPS_PROXY, ALL_PROXY, or
// HTTPS_PROXY with a no_proxy match.
TEST(Proxy, UpperCaseHttpsProxy) { proxy_case("HTTPS_PROXY", nullptr, true); }
TEST(Proxy, LowerCaseHttpsProxy) { proxy_case("https_proxy", nullptr, true); }
TEST(Proxy, AllProxy) { proxy_case("ALL_PROXY", nullptr, true); }
TEST(Proxy, NoProxyBypasses) { proxy_case("HTTPS_PROXY", "127.0.0.1", false); }

// The roots given to the relay are the only ones: pointing OpenSSL's default store at
// the stranger's authority changes nothing. Runs in its own process (see CMakeLists.txt).
TEST(Roots, TheSystemStoreIsNeverConsulted) {
  char dir_template[] = "/tmp/nvt-roots-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string file = dir + "/roots.pem";
  // OpenSSL's default file and directory and libcurl's bundle variable all point at the stranger's
  // authority. The stranger must still fail, and main must still succeed with the relay's own
  // roots.
  std::ofstream(file) << servers->stranger_ca();
  setenv("SSL_CERT_FILE", file.c_str(), 1);
  setenv("SSL_CERT_DIR", dir.c_str(), 1);
  setenv("CURL_CA_BUNDLE", file.c_str(), 1);
  const test::Commands commands(servers->config("stranger"));
  EXPECT_EQ(commands.call("api", api_args("GET", "/api/echo")).error, "network");
  // And the relay's own roots still work under the same environment.
  const test::Commands trusted(servers->config("main"));
  EXPECT_TRUE(trusted.call("api", api_args("GET", "/api/echo")).ok());
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // The writer is installed before any test or relay code can log. GLib allows a process to set it
  // only once. gtest takes ownership of the environment and deletes it after the run.
  g_log_set_writer_func(catch_log, nullptr, nullptr);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ServersEnvironment);
  return RUN_ALL_TESTS();
}
