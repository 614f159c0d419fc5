#pragma once
// Hands allowed URLs to the desktop's default handler for their scheme.

#include <functional>
#include <string>

namespace nvt {

// Launches `url` and calls `done(error)` on the GTK thread: an empty error on success.
using UrlLauncher = std::function<void(const std::string& url, std::function<void(std::string error)> done)>;

// The desktop's launcher (GIO's default-handler lookup; no shell involved).
UrlLauncher desktop_launcher();

}  // namespace nvt
