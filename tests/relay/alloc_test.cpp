// How much the upload relay allocates for a file it refuses: the size check comes from
// the Base64 text's length, so a huge upload is refused without decoding it. This
// executable replaces the global operator new to record the largest single request.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "harness.h"

namespace {

std::atomic<size_t> largest{0};

void note(size_t size) {
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  note(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace nvt {
namespace {

TEST(UploadMemory, AHugeFileIsRefusedWithoutDecodingIt) {
  relay::Config config;
  config.origin = "https://127.0.0.1:9";  // nothing is sent: every case is refused locally
  const test::Commands commands(config);
  const size_t text_size = 40u << 20;  // decodes to 30 MiB
  const struct {
    std::string data, error;
  } cases[] = {
      {std::string(text_size, 'A'), "file too large"},
      {std::string(text_size - 4, 'A') + "AA==", "file too large"},
      {std::string(text_size - 1, 'A') + "!", "bad file"},
      {std::string(text_size / 2, 'A') + "\n" + std::string(text_size / 2 - 1, 'A'), "bad file"},
  };
  for (const auto& c : cases) {
    Json args = {{"path", "/api/x"},    {"headers", Json::object()},   {"field", "file"},
                 {"fileName", "a.jpg"}, {"contentType", "image/jpeg"}, {"data", c.data}};
    largest = 0;
    const auto answer = commands.call("api_upload", std::move(args));
    EXPECT_EQ(answer.error, c.error);
    EXPECT_LT(largest.load(), size_t{1} << 20) << c.error << ": the refused file was allocated";
  }
}

}  // namespace
}  // namespace nvt
