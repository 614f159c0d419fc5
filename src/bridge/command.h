#pragma once
// Host commands: named, asynchronous operations that the page runs through the bridge.
// A command declares its arguments; the bridge checks them by key name before the
// handler runs, then starts the handler on the worker pool. The handler finishes the
// call exactly once, from any thread, with a JSON result or an error text.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace nvt {

// Ordered, so results keep the member order their command gives them.
using Json = nlohmann::ordered_json;

// The outcome of one call: a JSON result, or a plain error text for the page.
struct CommandError {
  std::string text;
};
using CommandOutcome = std::variant<Json, CommandError>;

// Finishes a call. Safe to call from any thread; must be called exactly once.
using Reply = std::function<void(CommandOutcome)>;

enum class ArgType {
  Text,         // a JSON string
  TextOrNull,   // a JSON string or null; absent counts as null
  TextRecord,   // a JSON object whose every member is a string
};

struct ArgSpec {
  std::string name;
  ArgType type;
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  // Runs on a worker thread with the checked arguments object (unknown keys kept).
  std::function<void(const Json& args, Reply reply)> run;
};

// Returns the bridge's rejection text when `args` does not fit `command`.
std::optional<std::string> check_args(const Command& command, const Json& args);

// Exact, case-sensitive names to commands.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace nvt
