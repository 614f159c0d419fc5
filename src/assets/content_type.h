// Content types of the assets, so that the web view accepts modules, styles and fonts.
#pragma once

#include <string_view>

namespace nvt::assets {

// The type that a recognised signature at the start of `content` gives, or empty when
// none is recognised.
std::string_view sniff_content_type(std::string_view content);

// The type that the extension of `name` gives; "application/octet-stream" when unknown.
std::string_view extension_content_type(std::string_view name);

// SVG by its extension (its text carries no reliable signature and must never be taken
// for HTML); anything else by its signature, then by its extension.
std::string_view content_type_for(std::string_view name, std::string_view content);

}  // namespace nvt::assets
