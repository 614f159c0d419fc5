#pragma once
// The messages the page's bridge script sends, decoded from their JSON text. Every
// field is checked before use: page code can post any value on the message channel,
// so a malformed message is an ordinary refusal, never an exception.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command.h"

namespace nvt {

struct CommandMessage {
  std::string name;
  Json args;  // an object; its members are checked against the command later
};

struct OpenMessage {
  std::string url;
};

// The refusal text for the page.
struct BadMessage {
  std::string text;
};

using BridgeMessage = std::variant<CommandMessage, OpenMessage, BadMessage>;

// How many levels of objects and arrays a command's arguments may hold, the arguments
// object itself included. The page's deepest is three; anything much deeper would only
// cost stack on the GTK thread when it is copied or freed.
inline constexpr int kMaxArgsDepth = 64;

// The longest message, in JavaScript string units, the host takes in. The largest
// honest one is an upload: 10 MiB of file data as Base64 (13.4 MiB) with its other
// arguments. A longer one is refused before it is copied out of the JavaScript engine,
// so page code cannot make the GTK thread convert and parse text of any size.
inline constexpr std::size_t kMaxMessageLength = std::size_t{16} * 1024 * 1024;
inline constexpr const char* kMessageTooLarge = "message too large";

// Refuses a message nested deeper than the arguments may be while parsing it, without
// building the deep part.
BridgeMessage decode_message(std::string_view json_text);

}  // namespace nvt
