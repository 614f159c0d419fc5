// Throughput and latency of the relay through the command layer (command table and
// worker pool, no web view), beside plain libcurl requests made from the same process
// against the same loopback HTTPS server in the same run.
//
//   relay_bench [calls=2000] [in_flight=64] [server=main|h1]

#include <curl/curl.h>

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

// Samples the thread count while a phase runs; resets the peak resident size first.
class Sampler {
 public:
  Sampler() {
    std::ofstream("/proc/self/clear_refs") << "5";
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_threads_ = std::max(peak_threads_.load(), status_field("Threads"));
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~Sampler() { finish(); }
  void finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      peak_kib_ = status_field("VmHWM");
    }
  }
  long peak_threads() const { return peak_threads_ - 1; }  // without the sampler itself
  long peak_kib() const { return peak_kib_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_threads_{0};
  long peak_kib_ = 0;
  std::thread thread_;
};

struct Figures {
  std::vector<double> latencies_ms;
  double seconds = 0;
  long peak_threads = 0;
  long peak_kib = 0;
  int failures = 0;

  double percentile(double p) const {
    auto sorted = latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
  }
};

Figures run_relay(const nvt::relay::Config& config, int calls, int in_flight) {
  nvt::CommandTable table;
  nvt::relay::register_commands(table, config);
  const nvt::Command* api = table.find("api");
  nvt::WorkerPool pool;
  const nvt::Json args = {{"method", "GET"},
                          {"path", "/api/echo"},
                          {"headers", {{"Accept", "application/json"}, {"Authorization", "Bearer bench"}}}};

  // Warm up: the client is built and connections are open before the clock starts.
  {
    std::promise<void> warm;
    api->run(args, [&](nvt::CommandOutcome) { warm.set_value(); });
    warm.get_future().wait();
  }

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
    pool.post([&, index, t0] {
      api->run(args, [&, index, t0](nvt::CommandOutcome outcome) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        bool last;
        {
          std::lock_guard lock(mutex);
          figures.latencies_ms[static_cast<size_t>(index)] = ms;
          if (std::holds_alternative<nvt::CommandError>(outcome)) ++figures.failures;
          last = ++finished == calls;
        }
        if (last) all_done.notify_all();
        start_one();
      });
    });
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
  return figures;
}

// The same requests made directly with libcurl: one multi handle, the same options
// that matter for speed (HTTP/2, the same roots), no command layer around it.
Figures run_plain_curl(const nvt::relay::Config& config, int calls, int in_flight) {
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer bench");
  const std::string url = config.origin + "/api/echo";
  curl_blob roots{const_cast<char*>(config.ca_pem.data()), config.ca_pem.size(), CURL_BLOB_NOCOPY};

  struct Slot {
    CURL* easy;
    std::string body;
    Clock::time_point t0;
  };
  const auto sink = +[](char* data, size_t size, size_t n, void* user) {
    static_cast<Slot*>(user)->body.append(data, size * n);
    return size * n;
  };
  const auto make = [&](Slot* slot) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Norvane-Team/0.1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, slot);
    curl_easy_setopt(e, CURLOPT_PRIVATE, slot);
    slot->easy = e;
    slot->body.clear();
    slot->t0 = Clock::now();
    curl_multi_add_handle(multi, e);
  };

  Figures figures;
  // Warm-up request.
  {
    Slot warm;
    make(&warm);
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    while (curl_multi_info_read(multi, &running)) {}
    curl_multi_remove_handle(multi, warm.easy);
    curl_easy_cleanup(warm.easy);
  }

  std::vector<Slot> slots(static_cast<size_t>(in_flight));
  int started = 0, finished = 0;
  Sampler sampler;
  const auto begin = Clock::now();
  for (auto& slot : slots) {
    if (started < calls) {
      make(&slot);
      ++started;
    }
  }
  while (finished < calls) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Slot* slot = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slot));
      if (msg->data.result != CURLE_OK) {
        ++figures.failures;
        std::fprintf(stderr, "plain libcurl: %s\n", curl_easy_strerror(msg->data.result));
      }
      figures.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - slot->t0).count());
      curl_multi_remove_handle(multi, slot->easy);
      curl_easy_cleanup(slot->easy);
      ++finished;
      if (started < calls) {
        make(slot);
        ++started;
      }
    }
    if (finished < calls) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  sampler.finish();
  figures.peak_threads = sampler.peak_threads();
  figures.peak_kib = sampler.peak_kib();
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
  return figures;
}

void print(const char* name, const Figures& f, int calls) {
  std::printf("%-14s %10.2f %10.2f %12.0f %10ld %12ld %9d\n", name, f.percentile(0.5), f.percentile(0.99),
              calls / f.seconds, f.peak_threads, f.peak_kib / 1024, f.failures);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int in_flight = argc > 2 ? std::atoi(argv[2]) : 64;
  const std::string server = argc > 3 ? argv[3] : "main";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  nvt::test::LoopbackServers servers;
  auto config = servers.config(server, 30s);
  std::printf("%d calls, %d in flight, loopback HTTPS (%s) at %s\n", calls, in_flight,
              server == "main" ? "HTTP/2 offered" : "HTTP/1.1 keep-alive", config.origin.c_str());
  std::printf("threads before: %ld\n\n", status_field("Threads"));

  // Plain libcurl first, then the relay, then plain libcurl again to see drift.
  const auto plain = run_plain_curl(config, calls, in_flight);
  const auto relay = run_relay(config, calls, in_flight);
  const auto plain_again = run_plain_curl(config, calls, in_flight);

  std::printf("%-14s %10s %10s %12s %10s %12s %9s\n", "", "median ms", "p99 ms", "calls/s", "peak thr",
              "peak MiB", "failures");
  print("plain libcurl", plain, calls);
  print("relay (api)", relay, calls);
  print("plain again", plain_again, calls);
  const double base = std::min(plain.percentile(0.5), plain_again.percentile(0.5));
  std::printf("\nmedian ratio relay / plain libcurl: %.2f (target at most 1.25)\n", relay.percentile(0.5) / base);
  curl_global_cleanup();
  return relay.failures == 0 ? 0 : 1;
}
