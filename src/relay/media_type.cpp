/*
 * valid_media_type drives a Reader, a cursor that consumes one piece of syntax per call, through
 * type, slash, subtype and then each parameter, and fails at the first piece that does not match.
 */
#include "relay/media_type.h"

#include "relay/headers.h"

namespace nvt::relay {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool token() {
    size_t end = pos_;
    while (end < text_.size() && token_char(static_cast<unsigned char>(text_[end]))) ++end;
    if (end == pos_) return false;
    pos_ = end;
    return true;
  }
  void ows() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Consumes through the closing quote; a backslash takes the next byte whatever it is, so in
  // "a\"b" the inner quote does not close it. A string left open, or ending in a lone backslash,
  // fails.
  bool quoted_string() {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c == '\\') {
        if (pos_ == text_.size()) return false;
        const auto e = static_cast<unsigned char>(text_[pos_++]);
        if (!(e == '\t' || (e >= 0x20 && e != 0x7f))) return false;
        continue;
      }
      if (!(c == '\t' || (c >= 0x20 && c != 0x7f))) return false;
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool valid_media_type(std::string_view text) {
  Reader r(text);
  if (!r.token() || !r.take('/') || !r.token()) return false;
  // Tested on the whole text because ows eats trailing blanks before done() is asked; back() is
  // safe because a token was already read.
  const bool trailing_space = text.back() == ' ' || text.back() == '\t';
  for (;;) {
    r.ows();
    if (r.done()) return !trailing_space;
    if (!r.take(';')) return false;
    r.ows();
    if (r.done()) return !trailing_space;
    if (r.peek(';')) continue;  // an empty parameter, as in "a/b;;c=d"
    if (!r.token() || !r.take('=')) return false;
    if (!r.token() && !r.quoted_string()) return false;
  }
}

}  // namespace nvt::relay
