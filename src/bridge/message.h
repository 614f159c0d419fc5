#pragma once
// The messages the page's bridge script sends, decoded from their JSON text. Every
// field is checked before use: page code can post any value on the message channel,
// so a malformed message is an ordinary refusal, never an exception.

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

BridgeMessage decode_message(std::string_view json_text);

}  // namespace nvt
