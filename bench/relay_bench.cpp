// Throughput and latency of the relay through the command layer (command table and the
// bridge's dispatch, no web view), beside plain libcurl requests made from the same
// process against the same loopback HTTPS server in the same run.
//
//   relay_bench [calls=2000] [in_flight=64] [rounds=3] [pauses=5]
//
// Each server is measured in rounds, plain libcurl and the relay taking turns, after an
// untimed warm-up of both; the figures to compare are the medians over the rounds.
//
// Then what the rule for changes costs (a change takes a kept connection only when it
// was used in the last 2 s, and is never sent twice): one change at a time through the
// relay against the same request made bare with libcurl on a kept connection, and a
// change after a pause of 2.5 s (a new connection) against a read after the same pause
// (the kept one). `pauses` is the number of such pauses per kind.
//
// Against the HTTP/2 server a few calls of either kind may fail: at this request rate
// Node's HTTP/2 server ends a connection with GOAWAY (INTERNAL_ERROR) once about a
// thousand streams have gone through it quickly, and libcurl fails the streams that were
// still in flight on it. At a few requests a second (the app's pace) it does not happen.

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/worker_pool.h"
#include "harness.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

long status_field(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Samples the thread count while a phase runs; resets the peak resident size first.
// Also takes the process's CPU time over the phase (the server is another process),
// less the sampler's own.
class Sampler {
 public:
  Sampler() : cpu_start_(cpu_seconds(RUSAGE_SELF)) {
    std::ofstream("/proc/self/clear_refs") << "5";
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_threads_ = std::max(peak_threads_.load(), status_field("Threads"));
        std::this_thread::sleep_for(2ms);
      }
      sampler_cpu_ = cpu_seconds(RUSAGE_THREAD);
    });
  }
  ~Sampler() { finish(); }
  void finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      peak_kib_ = status_field("VmHWM");
      cpu_ = cpu_seconds(RUSAGE_SELF) - cpu_start_ - sampler_cpu_;
    }
  }
  long peak_threads() const { return peak_threads_ - 1; }  // without the sampler itself
  long peak_kib() const { return peak_kib_; }
  double cpu() const { return cpu_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_threads_{0};
  long peak_kib_ = 0;
  double cpu_start_ = 0, sampler_cpu_ = 0, cpu_ = 0;
  std::thread thread_;
};

struct Figures {
  std::vector<double> latencies_ms;
  double seconds = 0;
  long peak_threads = 0;
  long peak_kib = 0;
  double cpu_seconds = 0;
  int failures = 0;

  double percentile(double p) const {
    auto sorted = latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
  }
};

// Calls through the command layer: the command table and the dispatch the bridge uses
// (`api` starts on the calling thread, which is the client's I/O thread for every call
// after the first in flight), one relay (so one shared client) for every round.
class RelayRunner {
 public:
  // `through_worker`: every call hops to a pool worker first, as each command did before
  // `api` started on the caller's thread; kept to show what that hop costs.
  RelayRunner(const nvt::relay::Config& config, bool through_worker) : through_worker_(through_worker) {
    nvt::relay::register_commands(table_, config);
    api_ = table_.find("api");
  }

  Figures run(int calls, int in_flight) {
    Figures figures;
    figures.latencies_ms.resize(static_cast<size_t>(calls));
    std::mutex mutex;
    std::condition_variable all_done;
    int started = 0, finished = 0;
    std::function<void()> start_one;
    start_one = [&] {
      int index;
      {
        std::lock_guard lock(mutex);
        if (started == calls) return;
        index = started++;
      }
      const auto t0 = Clock::now();
      nvt::Reply reply = [&, index, t0](nvt::CommandOutcome outcome) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        {
          std::lock_guard lock(mutex);
          figures.latencies_ms[static_cast<size_t>(index)] = ms;
          if (const auto* error = std::get_if<nvt::CommandError>(&outcome)) {
            ++figures.failures;
            std::fprintf(stderr, "relay: %s\n", error->text.c_str());
          }
          // The last answer touches nothing of this round after the lock goes: the
          // waiting thread may return and end the round's locals at once.
          if (++finished == calls) {
            all_done.notify_all();
            return;
          }
        }
        start_one();
      };
      // Started as the bridge starts it, with a fresh arguments object as the bridge parses.
      if (through_worker_) {
        pool_.post([this, reply = std::move(reply)] { api_->run(args_, reply); });
      } else {
        nvt::start_command(*api_, args_, std::move(reply), pool_);
      }
    };

    Sampler sampler;
    const auto begin = Clock::now();
    for (int i = 0; i < in_flight; ++i) start_one();
    {
      std::unique_lock lock(mutex);
      all_done.wait(lock, [&] { return finished == calls; });
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    sampler.finish();
    figures.peak_threads = sampler.peak_threads();
    figures.peak_kib = sampler.peak_kib();
    figures.cpu_seconds = sampler.cpu();
    return figures;
  }

 private:
  bool through_worker_;
  nvt::CommandTable table_;
  const nvt::Command* api_ = nullptr;
  nvt::WorkerPool pool_;
  const nvt::Json args_ = {{"method", "GET"},
                           {"path", "/api/echo"},
                           {"headers", {{"Accept", "application/json"}, {"Authorization", "Bearer bench"}}}};
};

// The same requests made directly with libcurl: one multi handle driven by the calling
// thread, the options that matter for speed (HTTP version, the same roots, the same
// bounds on connections), no command layer around it.
class PlainRunner {
 public:
  explicit PlainRunner(const nvt::relay::Config& config)
      : multi_(curl_multi_init()),
        url_(config.origin + "/api/echo"),
        roots_{const_cast<char*>(config.ca_pem.data()), config.ca_pem.size(), CURL_BLOB_NOCOPY} {
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, nvt::relay::kMaxConnectionsPerHost);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, nvt::relay::kMaxConnections);
    headers_ = curl_slist_append(headers_, "Accept: application/json");
    headers_ = curl_slist_append(headers_, "Authorization: Bearer bench");
  }
  ~PlainRunner() {
    curl_slist_free_all(headers_);
    curl_multi_cleanup(multi_);
  }

  Figures run(int calls, int in_flight) {
    Figures figures;
    std::vector<Slot> slots(static_cast<size_t>(in_flight));
    int started = 0, finished = 0;
    Sampler sampler;
    const auto begin = Clock::now();
    for (auto& slot : slots) {
      if (started < calls) {
        start(&slot);
        ++started;
      }
    }
    while (finished < calls) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Slot* slot = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slot));
        if (msg->data.result != CURLE_OK) {
          ++figures.failures;
          std::fprintf(stderr, "plain libcurl: %s\n", curl_easy_strerror(msg->data.result));
        }
        figures.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - slot->t0).count());
        curl_multi_remove_handle(multi_, slot->easy);
        curl_easy_cleanup(slot->easy);
        ++finished;
        if (started < calls) {
          start(slot);
          ++started;
        }
      }
      if (finished < calls) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    sampler.finish();
    figures.peak_threads = sampler.peak_threads();
    figures.peak_kib = sampler.peak_kib();
    figures.cpu_seconds = sampler.cpu();
    return figures;
  }

 private:
  struct Slot {
    CURL* easy = nullptr;
    std::string body;
    Clock::time_point t0;
  };

  static size_t sink(char* data, size_t size, size_t n, void* user) {
    static_cast<Slot*>(user)->body.append(data, size * n);
    return size * n;
  }

  void start(Slot* slot) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots_);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Norvane-Team/0.1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &PlainRunner::sink);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, slot);
    curl_easy_setopt(e, CURLOPT_PRIVATE, slot);
    slot->easy = e;
    slot->body.clear();
    slot->t0 = Clock::now();
    curl_multi_add_handle(multi_, e);
  }

  CURLM* multi_;
  std::string url_;
  curl_blob roots_;
  curl_slist* headers_ = nullptr;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One request at a time with one easy handle, which keeps its connection: the bare cost.
class BareRequest {
 public:
  explicit BareRequest(const nvt::relay::Config& config)
      : easy_(curl_easy_init()),
        url_(config.origin + "/api/echo"),
        roots_{const_cast<char*>(config.ca_pem.data()), config.ca_pem.size(), CURL_BLOB_NOCOPY} {
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Authorization: Bearer bench");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &roots_);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "{\"note\":\"bench\"}");
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  }
  ~BareRequest() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  double post_ms() {
    const auto t0 = Clock::now();
    const CURLcode code = curl_easy_perform(easy_);
    const double ms = ms_since(t0);
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200)
      std::fprintf(stderr, "bare POST: %s, %ld\n", curl_easy_strerror(code), status);
    return ms;
  }

 private:
  CURL* easy_;
  std::string url_;
  curl_blob roots_;
  curl_slist* headers_ = nullptr;
};

void measure_changes(const nvt::test::LoopbackServers& servers, const std::string& server, int calls, int pauses) {
  const auto config = servers.config(server, 30s);
  const nvt::test::Commands relay(config);
  const nvt::Json headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer bench"}};
  const auto call_ms = [&](const char* method) {
    nvt::Json args = {{"method", method}, {"path", "/api/echo"}, {"headers", headers}};
    if (std::string(method) != "GET") args["body"] = "{\"note\":\"bench\"}";
    const auto t0 = Clock::now();
    const auto answer = relay.call("api", std::move(args));
    const double ms = ms_since(t0);
    if (!answer.ok()) std::fprintf(stderr, "relay %s: %s\n", method, answer.error.c_str());
    return ms;
  };
  BareRequest bare(config);
  for (int i = 0; i < 20; ++i) {  // warm-up: connections open, the server's code warm
    bare.post_ms();
    call_ms("POST");
  }
  std::vector<double> bare_ms, relay_ms;
  for (int i = 0; i < calls; ++i) {
    bare_ms.push_back(bare.post_ms());
    relay_ms.push_back(call_ms("POST"));
  }
  std::printf(
      "changes on %s, one at a time, %d each: bare libcurl POST median %.3f ms, relay POST median %.3f ms, "
      "difference %.3f ms (target at most 5 ms)\n",
      server.c_str(), calls, median(bare_ms), median(relay_ms), median(relay_ms) - median(bare_ms));

  std::vector<double> read_after_pause, change_after_pause;
  for (int i = 0; i < pauses; ++i) {
    call_ms("GET");
    std::this_thread::sleep_for(2500ms);
    read_after_pause.push_back(call_ms("GET"));  // the kept connection
    std::this_thread::sleep_for(2500ms);
    change_after_pause.push_back(call_ms("POST"));  // a new connection
  }
  std::printf(
      "after a 2.5 s pause, %d each: read median %.3f ms (kept connection), change median %.3f ms "
      "(new connection): a change after a pause costs %.3f ms more\n\n",
      pauses, median(read_after_pause), median(change_after_pause),
      median(change_after_pause) - median(read_after_pause));
}

double median_of(const std::vector<Figures>& rounds, double p) {
  std::vector<double> values;
  for (const auto& f : rounds) values.push_back(f.percentile(p));
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print(const char* name, const Figures& f, int calls) {
  std::printf("%-18s %10.2f %10.2f %12.0f %12.1f %10ld %12ld %9d\n", name, f.percentile(0.5), f.percentile(0.99),
              calls / f.seconds, f.cpu_seconds * 1e6 / calls, f.peak_threads, f.peak_kib / 1024, f.failures);
}

void compare(const nvt::test::LoopbackServers& servers, const std::string& server, int calls, int in_flight, int rounds,
             int& relay_failures) {
  const auto config = servers.config(server, 30s);
  std::printf("%d calls, %d in flight, loopback HTTPS %s at %s\n", calls, in_flight,
              server == "main" ? "offering HTTP/2" : "HTTP/1.1 keep-alive", config.origin.c_str());
  PlainRunner plain(config);
  // Untimed warm-up: connections open in both pools, the server's code warm.
  plain.run(4 * in_flight, in_flight);
  const long threads_plain = status_field("Threads");
  RelayRunner relay(config, false);
  RelayRunner hopping(config, true);
  const long threads_pool = status_field("Threads");
  relay.run(4 * in_flight, in_flight);
  hopping.run(4 * in_flight, in_flight);
  std::printf(
      "process threads: %ld with plain libcurl, %ld with the worker pools, %ld once the relays' clients "
      "are built (one I/O thread each)\n",
      threads_plain, threads_pool, status_field("Threads"));

  std::printf("%-18s %10s %10s %12s %12s %10s %12s %9s\n", "", "median ms", "p99 ms", "calls/s", "cpu us/call",
              "peak thr", "peak MiB", "failures");
  std::vector<Figures> plain_rounds, relay_rounds, hop_rounds;
  for (int round = 1; round <= rounds; ++round) {
    plain_rounds.push_back(plain.run(calls, in_flight));
    relay_rounds.push_back(relay.run(calls, in_flight));
    hop_rounds.push_back(hopping.run(calls, in_flight));
    print(("plain libcurl   #" + std::to_string(round)).c_str(), plain_rounds.back(), calls);
    print(("relay (api)     #" + std::to_string(round)).c_str(), relay_rounds.back(), calls);
    print(("relay, via pool #" + std::to_string(round)).c_str(), hop_rounds.back(), calls);
    relay_failures += relay_rounds.back().failures;
  }
  const double plain_median = median_of(plain_rounds, 0.5), relay_median = median_of(relay_rounds, 0.5),
               hop_median = median_of(hop_rounds, 0.5);
  std::printf(
      "median of the rounds' medians: plain %.2f ms, relay %.2f ms, ratio %.2f (target at most 1.10); "
      "via pool %.2f ms, ratio %.2f\n",
      plain_median, relay_median, relay_median / plain_median, hop_median, hop_median / plain_median);
  std::printf("median of the rounds' p99: plain %.2f ms, relay %.2f ms, via pool %.2f ms\n\n",
              median_of(plain_rounds, 0.99), median_of(relay_rounds, 0.99), median_of(hop_rounds, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int in_flight = argc > 2 ? std::atoi(argv[2]) : 64;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int pauses = argc > 4 ? std::atoi(argv[4]) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int relay_failures = 0;
  {
    nvt::test::LoopbackServers servers;
    std::printf(
        "peak threads: the whole process while a round runs (the sampler not counted);\n"
        "peak MiB: the process's peak resident size during the round;\n"
        "cpu us/call: this process's CPU time (all its threads but the sampler) per call\n\n");
    for (const char* server : {"h1", "main"}) compare(servers, server, calls, in_flight, rounds, relay_failures);
    for (const char* server : {"h1", "main"}) measure_changes(servers, server, 200, pauses);
  }
  curl_global_cleanup();
  return relay_failures == 0 ? 0 : 1;
}
