/*
 * Unpacks the page's Brotli-compressed files on demand and indexes them by key. The constructor
 * builds two hash maps whose keys are views into the static data. lookup decodes the matching
 * stream on every call through decompress, and hashes_for joins the global script hashes with a
 * document's own inline hashes. The built-in table is made on first use.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace nvt::assets {
namespace {

// No page file comes near this; a stream that claims more is not one of ours.
constexpr std::size_t kMaxDecodedSize = std::size_t{256} << 20;

// Lets unique_ptr free the decoder state on every return path.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> decompress(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  // Starts at the stored size, at least one byte so there is room to write, and doubles on demand:
  // 10 KB stored grows to 20, then 40 KB, until the stream fits.
  std::string out(std::max<std::size_t>(stored.size(), 1), '\0');
  std::size_t available_in = stored.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The bytes produced so far are the buffer size less the room still left.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // trailing bytes: not one clean stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Growth stops at 256 MiB: a stream that still needs more output is rejected instead of
        // growing the buffer further.
        if (out.size() >= kMaxDecodedSize) return std::nullopt;
        out.resize(std::min(out.size() * 2, kMaxDecodedSize));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input is already given
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

AssetTable::AssetTable(TableData data) : data_(data) {
  by_key_.reserve(data_.assets.size());
  // A duplicate key keeps its first entry, because emplace does not overwrite.
  for (const StoredAsset& asset : data_.assets) by_key_.emplace(asset.key, asset.stored);
  for (const DocumentHashes& document : data_.documents) documents_.emplace(document.key, document.hashes);
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  return decompress(it->second);
}

bool AssetTable::contains(std::string_view key) const { return by_key_.contains(key); }

std::vector<std::string_view> AssetTable::hashes_for(std::string_view html_key) const {
  // Every document gets all the global script hashes followed by its own; an unknown key gets just
  // the global list.
  std::vector<std::string_view> hashes(data_.script_hashes.begin(), data_.script_hashes.end());
  if (auto it = documents_.find(html_key); it != documents_.end())
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  return hashes;
}

const AssetTable& builtin_table() {
  // Built once, thread-safely, on the first call; the generated data it views is static.
  static const AssetTable table(detail::builtin_data());
  return table;
}

}  // namespace nvt::assets
