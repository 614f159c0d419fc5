#include "relay/outcome.h"

#include <glib.h>

#include <string>

namespace nvt::relay {

std::string_view error_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::Answered: return "";
    case Outcome::BadPath: return "bad path";
    case Outcome::BadMethod: return "bad method";
    case Outcome::BodyTooLarge: return "body too large";
    case Outcome::BadFile: return "bad file";
    case Outcome::FileTooLarge: return "file too large";
    case Outcome::BadFileType: return "bad file type";
    case Outcome::BadFileName: return "bad file name";
    case Outcome::TimedOut: return "timeout";
    case Outcome::NoAnswer: return "network";
  }
  return "network";
}

std::string kind_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Answered: return "answered";
    case Outcome::TimedOut: return "timed out";
    case Outcome::NoAnswer: return "no answer";
    default: return "refused: " + std::string(error_text(outcome));
  }
}

bool refused(Outcome outcome) {
  return outcome != Outcome::Answered && outcome != Outcome::TimedOut && outcome != Outcome::NoAnswer;
}

void log_failure(Outcome outcome, std::string_view method, std::string_view path, std::string_view detail) {
  // The query can hold what a person typed (a customer search): the path part is enough
  // to tell which call failed.
  const std::string kind = kind_name(outcome);
  std::string where(method);
  if (!path.empty()) where.append(" ").append(path.substr(0, path.find('?')));
  const std::string text(detail);
  // Fields before MESSAGE are taken as they are; only MESSAGE is a format.
  g_log_structured(G_LOG_DOMAIN, G_LOG_LEVEL_DEBUG, "NVT_RELAY_KIND", kind.c_str(), "NVT_RELAY_CALL", where.c_str(),
                   "NVT_RELAY_DETAIL", text.c_str(), "MESSAGE", "relay call %s: %s%s%s", where.c_str(), kind.c_str(),
                   text.empty() ? "" : ": ", text.c_str());
}

}  // namespace nvt::relay
