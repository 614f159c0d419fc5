/*
 * Turns the JSON text the page's bridge script posts into a CommandMessage, an OpenMessage or a
 * BadMessage refusal, without exceptions. Nesting past kMaxArgsDepth is refused as its own case;
 * otherwise only the op, command, args and url members are read, and the arguments object is moved
 * out whole for later checks.
 */
#include "bridge/message.h"

namespace nvt {

namespace {

const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

BridgeMessage decode_message(std::string_view json_text) {
  // The parser itself keeps its own stack, not the thread's; the callback drops any
  // container past the bound (the message object sits one level above the arguments).
  bool too_deep = false;
  const Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth > kMaxArgsDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  // With exceptions off, malformed text yields a discarded value, which is not an object and so is
  // refused below.
  Json message = Json::parse(json_text, bound, false);
  // Checked before anything else: dropping the deep container can leave the rest well-formed, and
  // the message would otherwise pass with part of it silently gone.
  if (too_deep) {
    return BadMessage{"invalid bridge message: nested more than " + std::to_string(kMaxArgsDepth) + " levels deep"};
  }
  if (!message.is_object()) return BadMessage{"invalid bridge message"};
  const Json* op = member(message, "op");
  if (!op || !op->is_string()) return BadMessage{"invalid bridge message"};

  if (*op == "command") {
    const Json* name = member(message, "command");
    if (!name || !name->is_string()) return BadMessage{"invalid bridge message: the command name must be a text"};
    // contains is checked first so that operator[] on the non-const message never adds a member; a
    // missing args becomes an empty object.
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
