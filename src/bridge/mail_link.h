#pragma once
// mailto: links as the desktop gets them. Some mail programs honour header fields such
// as "attach" and would add a local file to the message, so a link keeps only its
// recipients and the fields "to", "cc", "bcc", "subject" and "body", re-encoded.

#include <optional>
#include <string>
#include <string_view>

namespace nvt {

// The cleaned link for a "mailto:" URL (scheme in any case); nothing when its encoding
// is broken, or a recipient or the subject holds a control character.
std::optional<std::string> clean_mail_link(std::string_view url);

}  // namespace nvt
