// Answers the web view's requests for the app's own origin from the asset table.
#pragma once

#include "assets/asset_table.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nvt::assets {

struct Answer {
  int status = 200;
  std::string content_type;
  std::string body;
  // "Content-Type", "Access-Control-Allow-Origin" and, for HTML only,
  // "Content-Security-Policy"; nothing else.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The asset name a request URL asks for: its path without query and fragment, one
// trailing "/" dropped, percent-decoded, without the leading "/"; "index.html" for the
// root.
std::string requested_name(std::string_view request_url);

// An unknown name falls back to name.html, name/index.html, then the entry document;
// only when even that is missing is the answer an error text ("asset not found: …").
std::variant<Answer, std::string> answer(const AssetTable& table, std::string_view request_url,
                                         std::string_view own_origin);

// The same, from the table built into the executable.
std::variant<Answer, std::string> answer(std::string_view request_url, std::string_view own_origin);

}  // namespace nvt::assets
