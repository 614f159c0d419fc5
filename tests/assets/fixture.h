// Small asset tables built in the test with the real generator, plus helpers to read
// answers.
#pragma once

#include "assets/asset_server.h"
#include "assets/asset_table.h"

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvt::assets::testing {

using Files = std::vector<std::pair<std::string, std::string>>;  // relative path, content

// A scratch directory removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Runs the generator over `files` and serves the result; `raw` entries are stored as
// given, without compression, to model streams that do not decode.
class FixtureTable {
 public:
  explicit FixtureTable(const Files& files, const Files& raw = {});
  const AssetTable& table() const { return table_; }

 private:
  std::deque<std::string> strings_;  // stable addresses for the views below
  std::vector<StoredAsset> assets_;
  std::vector<std::string_view> scripts_;
  std::deque<std::vector<std::string_view>> document_lists_;
  std::vector<DocumentHashes> documents_;
  AssetTable table_;
};

// Answers, failing the test when the request produced an error text instead.
Answer must_answer(const AssetTable& table, std::string_view url);

// Header value by name, or empty.
std::string header(const Answer& answer, std::string_view name);

// A policy split into directive name -> sources.
std::map<std::string, std::vector<std::string>> parse_policy(std::string_view text);

// "'sha256-…'" computed here with OpenSSL, independently of the generator.
std::string sha256_source(std::string_view bytes);

}  // namespace nvt::assets::testing
