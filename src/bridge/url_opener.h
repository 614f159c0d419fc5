#pragma once
// Hands allowed URLs to the desktop's default handler for their scheme.

#include <chrono>
#include <functional>
#include <string>

namespace nvt {

// Launches `url` and calls `done(error)` on the GTK thread: an empty error on success.
using UrlLauncher = std::function<void(const std::string& url, std::function<void(std::string error)> done)>;

// The desktop's launcher (GIO's default-handler lookup; no shell involved). Its error
// is a fixed text: GIO's own may repeat the link.
UrlLauncher desktop_launcher();

// `inner`, allowed one link per `gap` (see link_pace.h); one that comes sooner is
// refused with kTooManyLinks and never reaches `inner`. GTK thread only.
UrlLauncher paced(UrlLauncher inner, std::chrono::milliseconds gap);

}  // namespace nvt
