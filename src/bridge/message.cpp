#include "bridge/message.h"

namespace nvt {

namespace {

const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

BridgeMessage decode_message(std::string_view json_text) {
  Json message = Json::parse(json_text, nullptr, false);
  if (!message.is_object()) return BadMessage{"invalid bridge message"};
  const Json* op = member(message, "op");
  if (!op || !op->is_string()) return BadMessage{"invalid bridge message"};

  if (*op == "command") {
    const Json* name = member(message, "command");
    if (!name || !name->is_string()) return BadMessage{"invalid bridge message: the command name must be a text"};
    Json* args = message.contains("args") ? &message["args"] : nullptr;
    if (args && !args->is_object()) {
      return BadMessage{"invalid args for command " + name->get<std::string>() + ": expected an object"};
    }
    return CommandMessage{name->get<std::string>(), args ? std::move(*args) : Json::object()};
  }
  if (*op == "open") {
    const Json* url = member(message, "url");
    if (!url || !url->is_string()) return BadMessage{"invalid args `url` for command `openLink`: expected a text"};
    return OpenMessage{url->get<std::string>()};
  }
  return BadMessage{"invalid bridge message"};
}

}  // namespace nvt
