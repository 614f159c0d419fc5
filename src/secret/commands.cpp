#include "secret/commands.h"

#include <memory>

#include "secret/keyring.h"
#include "secret/page_storage.h"

namespace nvt::secret {

namespace {

// Company codes are short words; tokens a few hundred bytes. Anything far larger is
// not ours to put into the desktop's keyring.
constexpr size_t kCompanyLimit = 200;
constexpr size_t kTokenLimit = 16'384;

bool fits(const std::string& text, size_t limit) { return !text.empty() && text.size() <= limit; }

const std::string& text(const Json& args, const char* name) { return args.at(name).get_ref<const std::string&>(); }

// The result, with the keyring's reason beside it when it did not do its part.
Json with_reason(Json result, const std::string& reason) {
  if (!reason.empty()) result["reason"] = reason;
  return result;
}

void read(const Keyring& keyring, const Json& args, Reply reply) {
  const auto& company = text(args, "company");
  if (company.size() > kCompanyLimit) return reply(CommandError{"bad company"});
  keyring.read(company, [reply = std::move(reply)](Lookup found) {
    Json result{{"available", found.available}, {"token", nullptr}};
    if (found.token) result["token"] = *found.token;
    reply(with_reason(std::move(result), found.reason));
  });
}

void store(const Keyring& keyring, const Json& args, Reply reply) {
  const auto& company = text(args, "company");
  const auto& token = text(args, "token");
  if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
  if (!fits(token, kTokenLimit)) return reply(CommandError{"bad token"});
  keyring.store(company, token, [reply = std::move(reply)](Done done) {
    reply(with_reason(Json{{"stored", done.ok}}, done.reason));
  });
}

void remove(const Keyring& keyring, const Json& args, Reply reply) {
  const auto& company = text(args, "company");
  if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
  keyring.remove(company, [reply = std::move(reply)](Done done) {
    reply(with_reason(Json{{"deleted", done.ok}}, done.reason));
  });
}

}  // namespace

void register_commands(CommandTable& table, const std::string& application, std::chrono::milliseconds deadline) {
  auto keyring = std::make_shared<const Keyring>(application, deadline);
  const ArgSpec company{"company", ArgType::Text}, token{"token", ArgType::Text};
  // The keyring's calls are asynchronous on the GTK thread's loop: they start there at
  // once and take no worker, however long the keyring takes to answer.
  table.add(Command{"secret_read",
                    {company},
                    [keyring](const Json& args, Reply reply) { read(*keyring, args, std::move(reply)); },
                    true});
  table.add(Command{"secret_store",
                    {company, token},
                    [keyring](const Json& args, Reply reply) { store(*keyring, args, std::move(reply)); },
                    true});
  table.add(Command{"secret_delete",
                    {company},
                    [keyring](const Json& args, Reply reply) { remove(*keyring, args, std::move(reply)); },
                    true});
  // A token moved here from the web view's storage is then wiped from its files.
  register_storage_command(table);
}

}  // namespace nvt::secret
