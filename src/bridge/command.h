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
  Text,        // a JSON string
  TextOrNull,  // a JSON string or null; absent counts as null
  TextRecord,  // a JSON object whose every member is a string
};

struct ArgSpec {
  std::string name;
  ArgType type;
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  // Runs with the checked arguments object (unknown keys kept), which it owns.
  std::function<void(Json args, Reply reply)> run;
  // True when `run` only checks its arguments and hands the work to a thread of its
  // own, or to the caller's main loop, returning at once: it then runs on the caller's
  // thread, which saves a hop to a worker and back for every call. Otherwise it runs
  // on a worker thread.
  bool hands_off = false;
};

// Returns the bridge's rejection text when `args` does not fit `command`.
std::optional<std::string> check_args(const Command& command, const Json& args);

class WorkerPool;

// Starts a call whose arguments passed `check_args`: at once for a hand-off command,
// else as a task on `pool`. An exception from the handler becomes the call's error
// text; none reaches the caller.
void start_command(const Command& command, Json args, Reply reply, WorkerPool& pool);

// Exact, case-sensitive names to commands.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace nvt
