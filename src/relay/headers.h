#pragma once
// The page's request headers that reach the service, and the check that keeps a
// malformed header (a line break, a control character) off the wire.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvt::relay {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HeaderSet {
  Request,  // accept, authorization, content-type, x-tenant-code
  Upload,   // the same less content-type: the form sets its own
};

// Keeps, in order, the headers whose ASCII-lower-cased name is forwarded; name and
// value are kept exactly as given. Of names that differ only in case, the first is kept
// and the rest dropped: a request never carries two tokens or two tenants.
HeaderList forwarded_headers(const HeaderList& page_headers, HeaderSet set);

// A character of an HTTP token (field names, media types, parameter names).
bool token_char(unsigned char c);
// A field name: one or more token characters.
bool valid_header_name(std::string_view name);
// A field value: no control character other than horizontal tab.
bool valid_header_value(std::string_view value);

}  // namespace nvt::relay
