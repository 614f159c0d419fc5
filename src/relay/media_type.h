#pragma once
// The media type given for an uploaded file.

#include <string_view>

namespace nvt::relay {

// True for `type "/" subtype *( OWS ";" OWS [ parameter ] )` with token type and
// subtype and `parameter = token "=" ( token / quoted-string )`. Nothing around it:
// no leading or trailing white space. A text that passes holds no line break or other
// control character except a tab inside a quoted parameter value, so it may be written
// into a header as it is.
bool valid_media_type(std::string_view text);

}  // namespace nvt::relay
