/*
 * Builds small asset tables by running the real bundle generator over files written to a scratch
 * directory, and gives tests helpers to read answers, headers and content policies. FixtureTable's
 * members hold every string and list that the table's views point into. The build step fills those
 * members before the table is made from them. sha256_source hashes with OpenSSL directly, so a
 * test can check the generator's script hashes against an independent result.
 */
#include "fixture.h"

#include "bundle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace nvt::assets::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  // Two random draws go into the name so that concurrent or leftover runs are unlikely to share a
  // directory.
  path_ = fs::temp_directory_path() / ("nvt-assets-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, std::string_view content) const {
  fs::path file = path_ / relative;
  // Parent directories are made first, so a nested name such as "css/a.css" can be written in one
  // call.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream state covers both a failed open and a short write, and either one throws.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Copies every key, compressed body and hash out of the bundle into `strings`, so the views in the
// returned TableData stay valid after the bundle and the scratch directory are gone. Raw entries
// get a leading "/" and keep their bytes as given.
TableData build(const Files& files, const Files& raw, std::deque<std::string>& strings,
                std::vector<StoredAsset>& assets, std::vector<std::string_view>& scripts,
                std::deque<std::vector<std::string_view>>& lists, std::vector<DocumentHashes>& documents) {
  TempDir dir;
  for (const auto& [name, content] : files) dir.write(name, content);
  assetgen::Bundle bundle = assetgen::build_bundle(dir.path());
  // A deque never moves its existing elements on emplace_back, so each view returned here stays
  // valid as more strings are added.
  auto keep = [&strings](std::string text) -> std::string_view { return strings.emplace_back(std::move(text)); };
  for (auto& file : bundle.files) assets.push_back({keep(file.key), keep(file.compressed)});
  for (const auto& [name, content] : raw) assets.push_back({keep("/" + name), keep(content)});
  for (auto& hash : bundle.script_hashes) scripts.push_back(keep(hash));
  for (const auto& [key, hashes] : bundle.document_hashes) {
    // `lists` is a deque for the same reason: each document's list keeps its address when later
    // documents are appended.
    auto& list = lists.emplace_back();
    for (const auto& hash : hashes) list.push_back(keep(hash));
    documents.push_back({keep(key), list});
  }
  return TableData{assets, scripts, documents};
}

}  // namespace

// strings_ through documents_ are declared before table_, so they are already constructed when
// build fills them in this initializer.
FixtureTable::FixtureTable(const Files& files, const Files& raw)
    : table_(build(files, raw, strings_, assets_, scripts_, document_lists_, documents_)) {}

Answer must_answer(const AssetTable& table, std::string_view url) {
  auto result = answer(table, url, "nvt://app");
  // An error text marks the test failed but returns an empty Answer, so later checks fail instead
  // of crashing.
  if (auto* error = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << "request " << url << " failed: " << *error;
    return {};
  }
  return std::get<Answer>(std::move(result));
}

std::string header(const Answer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers)
    if (key == name) return value;
  return {};
}

// Splits on ';' and then on whitespace, so "img-src 'self' data:" becomes img-src -> ['self',
// data:]. Blank directives are skipped, and a repeated name appends to the same list.
std::map<std::string, std::vector<std::string>> parse_policy(std::string_view text) {
  std::map<std::string, std::vector<std::string>> directives;
  std::stringstream all{std::string(text)};
  std::string directive;
  while (std::getline(all, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    if (!(words >> name)) continue;
    auto& sources = directives[name];
    while (words >> source) sources.push_back(source);
  }
  return directives;
}

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  // The 32 digest bytes encode to 44 Base64 characters plus a terminator, which fits in 64.
  std::array<unsigned char, 64> base64{};
  int n = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(n)) + "'";
}

}  // namespace nvt::assets::testing
