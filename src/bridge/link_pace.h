#pragma once
// How often links may go to the desktop. Each link starts a program outside the app;
// page script must not be able to start them in a burst.

#include <chrono>
#include <optional>

namespace nvt {

// The shortest time between two links handed to the desktop, and the refusal for one
// that comes sooner.
inline constexpr std::chrono::milliseconds kLinkGap{1000};
inline constexpr const char* kTooManyLinks = "too many links";

class LinkPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinkPace(std::chrono::milliseconds gap) : gap_(gap) {}

  // True when a link may go out at `now`, which then counts as the last one. A refused
  // link does not count: a burst gets its first link out, then one a gap.
  bool admit(Clock::time_point now) {
    if (last_ && now - *last_ < gap_) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds gap_;
  std::optional<Clock::time_point> last_;
};

}  // namespace nvt
