#pragma once
// The fixed grant: what page code may reach through the bridge besides the app's
// own commands, and which URLs the URL opener hands to the desktop.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nvt {

// The app's own origin, served by the asset server; the only origin the main web
// view ever shows and the only one the bridge answers.
inline constexpr std::string_view kAppScheme = "nvt";
inline constexpr std::string_view kAppOrigin = "nvt://app";
inline constexpr std::string_view kAppEntry = "nvt://app/index.html";
inline constexpr std::string_view kMainWindow = "main";

// True when `uri` is a document or resource of the app's own origin.
bool is_app_origin(std::string_view uri);

// The longest link handed to the desktop; the page's map and chat links are a few
// hundred characters at most.
inline constexpr std::size_t kMaxLinkLength = 2048;

// The refusal for any link the opener does not hand on. It never repeats the link.
inline constexpr const char* kLinkRefused = "link not allowed";

// The opener's allow-list ("https://*", "tel:*", "mailto:*", "geo:*"), decided on
// the parsed URL and narrowed to what each scheme is for: an https URL with a host and
// no user name or password, a dial string, a latitude and longitude pair, a mail link.
// White space, control characters and anything longer than kMaxLinkLength are refused.
bool url_allowed(std::string_view url);

// What the desktop is given for `url`: nothing when the allow-list refuses it, and a
// mailto: link cut down to its recipients and text fields (see mail_link.h).
std::optional<std::string> url_to_open(std::string_view url);

enum class Operation { AppCommand, OpenUrl, Other };

// Whether a bridge call may run: app commands always; the URL opener only from the
// main window showing a page of the app's own origin; nothing else at all.
bool call_allowed(Operation op, std::string_view window_label, std::string_view page_uri);

}  // namespace nvt
