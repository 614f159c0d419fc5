/*
 * Checks a call's JSON arguments against the command's declared specs, then runs the handler
 * either at once on the caller's thread or as a task on the worker pool, turning a thrown
 * `std::exception` into the call's error reply. `CommandTable` maps exact names to commands for
 * the bridge to look up.
 */
#include "bridge/command.h"

#include <exception>

#include "bridge/worker_pool.h"

namespace nvt {

namespace {

bool fits(ArgType type, const Json& value) {
  switch (type) {
    case ArgType::Text: return value.is_string();
    case ArgType::TextOrNull: return value.is_string() || value.is_null();
    // Only the member values are tested, and an empty object fits.
    case ArgType::TextRecord:
      if (!value.is_object()) return false;
      for (const auto& member : value) {
        if (!member.is_string()) return false;
      }
      return true;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

const char* describe(ArgType type) {
  switch (type) {
    case ArgType::Text: return "a text";
    case ArgType::TextOrNull: return "a text or null";
    case ArgType::TextRecord: return "an object of texts";
  }
  return "?";
}

}  // namespace

// Only declared keys are checked; extra keys pass. The first failing spec, in declaration order,
// gives the text. Example: a spec `to: Text` with args `{}` yields "...missing required key to".
std::optional<std::string> check_args(const Command& command, const Json& args) {
  if (!args.is_object()) {
    return "invalid args for command " + command.name + ": expected an object";
  }
  for (const auto& spec : command.args) {
    auto it = args.find(spec.name);
    if (it == args.end()) {
      if (spec.type == ArgType::TextOrNull) continue;
      return "invalid args `" + spec.name + "` for command `" + command.name + "`: missing required key " + spec.name;
    }
    if (!fits(spec.type, *it)) {
      return "invalid args `" + spec.name + "` for command `" + command.name + "`: expected " + describe(spec.type);
    }
  }
  return std::nullopt;
}

namespace {

// Being noexcept, nothing escapes to the worker thread or to GTK. A throwing `reply` while
// reporting the error is swallowed too.
void run_guarded(const Command& command, Json args, const Reply& reply) noexcept {
  try {
    command.run(std::move(args), reply);
  } catch (const std::exception& e) {
    try {
      reply(CommandError{"command " + command.name + " failed: " + e.what()});
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace

void start_command(const Command& command, Json args, Reply reply, WorkerPool& pool) {
  if (command.hands_off) return run_guarded(command, std::move(args), reply);
  // The task keeps a reference to `command`, so the table must outlive every queued task.
  pool.post([&command, args = std::move(args), reply = std::move(reply)]() mutable {
    run_guarded(command, std::move(args), reply);
  });
}

void CommandTable::add(Command command) {
  // The name is copied first because `command` is moved on the next line; a duplicate name
  // replaces the earlier command.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace nvt
