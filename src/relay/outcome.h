#pragma once
// How a relay call ended, as a value: what kind of end it was, the fixed text the page
// receives for a failure (the page tells the kinds apart by that text alone), and the
// HTTP library's own account of a failure, which only ever goes to the log.

#include <string>
#include <string_view>

namespace nvt::relay {

enum class Outcome {
  Answered,  // the service answered, whatever its status
  // Refused by the relay itself; nothing was sent.
  BadPath,
  BadMethod,
  BodyTooLarge,
  BadFile,
  FileTooLarge,
  BadFileType,
  BadFileName,
  // Sent, or queued to be sent, without a complete answer.
  TimedOut,
  NoAnswer,
};

// The text the page receives for a failure: one of a fixed set, never built from what
// the caller sent. Empty for Answered.
std::string_view error_text(Outcome outcome);

// A short name for the log: "answered", "refused: bad path", "timed out", "no answer".
std::string kind_name(Outcome outcome);

bool refused(Outcome outcome);

// Writes a failed call to the log at debug level, through GLib's structured logging
// (and so to the journal): the kind, the method, the path without its query, and
// `detail`. Headers and bodies are never given to it.
void log_failure(Outcome outcome, std::string_view method, std::string_view path, std::string_view detail);

}  // namespace nvt::relay
