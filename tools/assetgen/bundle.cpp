#include "bundle.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace nvt::assetgen {
namespace {

namespace fs = std::filesystem;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != word[i]) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A tag name ends at white space, "/" or ">" (or the end of the text).
bool tag_name_ends(std::string_view text, std::size_t at) {
  return at >= text.size() || is_space(text[at]) || text[at] == '/' || text[at] == '>';
}

// Offset of "</name" (case-insensitive, followed by a tag-name end) at or after `from`,
// or npos.
std::size_t find_end_tag(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
    if (starts_with_ci(text, at + 2, name) && tag_name_ends(text, at + 2 + name.size())) return at;
  }
  return std::string_view::npos;
}

struct Tag {
  std::size_t end = std::string_view::npos;  // just past ">", npos when unterminated
  bool has_src = false;
  bool self_closing = false;
};

// Reads the attributes of a start tag whose name ends at `at`. Quoted values may hold ">".
Tag read_start_tag(std::string_view text, std::size_t at) {
  Tag tag;
  std::size_t i = at;
  while (i < text.size()) {
    char c = text[i];
    if (c == '>') {
      tag.end = i + 1;
      tag.self_closing = i > at && text[i - 1] == '/';
      return tag;
    }
    if (is_space(c) || c == '/') {
      ++i;
      continue;
    }
    // Attribute name.
    std::size_t name_start = i;
    while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
    std::string name;
    for (std::size_t k = name_start; k < i; ++k) name += lower(text[k]);
    if (name == "src") tag.has_src = true;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && is_space(text[i])) ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        char quote = text[i];
        std::size_t close = text.find(quote, i + 1);
        if (close == std::string_view::npos) return tag;
        i = close + 1;
      } else {
        while (i < text.size() && !is_space(text[i]) && text[i] != '>') ++i;
      }
    }
  }
  return tag;
}

// The parser turns "\r\n" and a lone "\r" into "\n" before scripts see their text, and
// the policy hash is taken over that text.
std::string normalise_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The entry module first, then what it imports; anything else after them by key.
int script_rank(std::string_view key) {
  static constexpr std::array<std::string_view, 3> kOrder{"/app.js", "/api.js", "/demo.js"};
  auto it = std::find(kOrder.begin(), kOrder.end(), key);
  return it == kOrder.end() ? static_cast<int>(kOrder.size()) : static_cast<int>(it - kOrder.begin());
}

void write_literal(std::ostream& out, std::string_view bytes) {
  // Octal escapes are at most three digits, so a digit after one can never be swallowed;
  // "?" is escaped so no trigraph-like sequence appears. Long literals are split across
  // lines (adjacent literals concatenate) to keep the file readable by tools.
  static constexpr char kDigits[] = "01234567";
  out << '"';
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 160) {
      out << "\"\n\"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      ++line;
    } else {
      out << '\\' << kDigits[(c >> 6) & 7] << kDigits[(c >> 3) & 7] << kDigits[c & 7];
      line += 4;
    }
  }
  out << '"';
}

void write_view(std::ostream& out, std::string_view bytes) {
  out << "std::string_view{";
  write_literal(out, bytes);
  out << ", " << bytes.size() << "u}";
}

}  // namespace

std::string hash_source(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 failed");
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written)) +
         "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      // "<!-->" and "<!--->" are complete (empty) comments too.
      if (html.compare(lt + 4, 1, ">") == 0) {
        i = lt + 5;
        continue;
      }
      if (html.compare(lt + 4, 2, "->") == 0) {
        i = lt + 6;
        continue;
      }
      std::size_t close = html.find("-->", lt + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    // Elements whose content is text, not markup: a "<script" inside them is not a tag.
    static constexpr std::array<std::string_view, 6> kTextElements{"script", "style",    "textarea",
                                                                   "title",  "noscript", "xmp"};
    std::string_view element;
    for (std::string_view name : kTextElements) {
      if (starts_with_ci(html, lt + 1, name) && tag_name_ends(html, lt + 1 + name.size())) {
        element = name;
        break;
      }
    }
    if (element.empty()) {
      char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
        // Any other start tag: skip its attributes, whose quoted values may hold markup.
        std::size_t name_end = lt + 1;
        while (!tag_name_ends(html, name_end)) ++name_end;
        Tag other = read_start_tag(html, name_end);
        if (other.end == std::string_view::npos) break;
        i = other.end;
      } else if (next == '/' || next == '!' || next == '?') {
        // End tag, doctype or bogus comment: up to the next ">".
        std::size_t close = html.find('>', lt + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else {
        i = lt + 1;  // a literal "<" in text
      }
      continue;
    }
    Tag tag = read_start_tag(html, lt + 1 + element.size());
    if (tag.end == std::string_view::npos) break;
    std::size_t close = find_end_tag(html, tag.end, element);
    std::size_t content_end = close == std::string_view::npos ? html.size() : close;
    if (element == "script" && !tag.has_src && content_end > tag.end)
      scripts.push_back(normalise_newlines(html.substr(tag.end, content_end - tag.end)));
    i = content_end;
  }
  return scripts;
}

std::string compress(std::string_view bytes) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
  if (capacity == 0) throw std::runtime_error("file too large to compress");
  std::string out(capacity, '\0');
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE)
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

Bundle build_bundle(const fs::path& web_dir) {
  if (!fs::is_directory(web_dir)) throw std::runtime_error("not a directory: " + web_dir.string());
  Bundle bundle;
  std::vector<std::pair<std::string, std::string>> scripts;  // key, hash
  auto it = fs::recursive_directory_iterator(web_dir);
  for (auto entry = fs::begin(it); entry != fs::end(it); ++entry) {
    const fs::path& path = entry->path();
    if (path.filename().string().starts_with(".")) {
      if (entry->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file()) continue;
    std::string key = "/" + path.lexically_relative(web_dir).generic_string();
    std::string bytes = read_file(path);
    // The entry document's own modules are named by hash; the library and screen modules
    // in folders beneath them are admitted by 'self' alone, so the header stays short.
    if (ends_with(key, ".js") && key.find('/', 1) == std::string::npos) scripts.emplace_back(key, hash_source(bytes));
    if (ends_with(key, ".html")) {
      auto& hashes = bundle.document_hashes[key];
      for (const std::string& script : inline_scripts(bytes)) hashes.push_back(hash_source(script));
    }
    bundle.files.push_back({key, compress(bytes), bytes.size()});
  }
  std::sort(bundle.files.begin(), bundle.files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  std::sort(scripts.begin(), scripts.end(), [](const auto& a, const auto& b) {
    int ra = script_rank(a.first), rb = script_rank(b.first);
    return ra != rb ? ra < rb : a.first < b.first;
  });
  for (auto& [key, hash] : scripts) bundle.script_hashes.push_back(std::move(hash));
  return bundle;
}

void emit_source(const Bundle& bundle, std::ostream& out) {
  out << "// Generated by nvt-assetgen from the web directory at build time. Do not edit.\n"
         "#include \"assets/asset_table.h\"\n\n"
         "namespace nvt::assets::detail {\nnamespace {\n\n"
         "using namespace std::string_view_literals;\n\n";

  if (!bundle.script_hashes.empty()) {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : bundle.script_hashes) {
      out << "    ";
      write_literal(out, hash);
      out << "sv,\n";
    }
    out << "};\n";
  }

  std::size_t n = 0;
  for (const auto& [key, hashes] : bundle.document_hashes) {
    if (!hashes.empty()) {
      out << "constexpr std::string_view kDocument" << n << "[] = {\n";
      for (const auto& hash : hashes) {
        out << "    ";
        write_literal(out, hash);
        out << "sv,\n";
      }
      out << "};\n";
    }
    ++n;
  }
  if (!bundle.document_hashes.empty()) {
    out << "\nconstexpr DocumentHashes kDocuments[] = {\n";
    n = 0;
    for (const auto& [key, hashes] : bundle.document_hashes) {
      out << "    {";
      write_literal(out, key);
      out << "sv, ";
      if (hashes.empty())
        out << "{}";
      else
        out << "kDocument" << n;
      out << "},\n";
      ++n;
    }
    out << "};\n\n";
  }

  if (!bundle.files.empty()) {
    out << "constexpr StoredAsset kAssets[] = {\n";
    for (const auto& file : bundle.files) {
      out << "    {";
      write_literal(out, file.key);
      out << "sv,  // " << file.original_size << " bytes, stored as " << file.compressed.size() << "\n";
      write_view(out, file.compressed);
      out << "},\n";
    }
    out << "};\n\n";
  }

  out << "}  // namespace\n\nTableData builtin_data() {\n  return TableData{\n";
  out << (bundle.files.empty() ? "      {},\n" : "      kAssets,\n");
  out << (bundle.script_hashes.empty() ? "      {},\n" : "      kScriptHashes,\n");
  out << (bundle.document_hashes.empty() ? "      {},\n" : "      kDocuments,\n");
  out << "  };\n}\n\n}  // namespace nvt::assets::detail\n";
}

}  // namespace nvt::assetgen
