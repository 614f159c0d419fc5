#include "secret/commands.h"

#include <memory>

#include "secret/keyring.h"

namespace nvt::secret {

namespace {

// Company codes are short words; tokens a few hundred bytes. Anything far larger is
// not ours to put into the desktop's keyring.
constexpr size_t kCompanyLimit = 200;
constexpr size_t kTokenLimit = 16'384;

bool fits(const std::string& text, size_t limit) { return !text.empty() && text.size() <= limit; }

const std::string& text(const Json& args, const char* name) { return args.at(name).get_ref<const std::string&>(); }

void read(const Keyring& keyring, const Json& args, const Reply& reply) {
  const auto& company = text(args, "company");
  if (company.size() > kCompanyLimit) return reply(CommandError{"bad company"});
  const Lookup found = keyring.read(company);
  Json result{{"available", found.available}, {"token", nullptr}};
  if (found.token) result["token"] = *found.token;
  reply(std::move(result));
}

void store(const Keyring& keyring, const Json& args, const Reply& reply) {
  const auto& company = text(args, "company");
  const auto& token = text(args, "token");
  if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
  if (!fits(token, kTokenLimit)) return reply(CommandError{"bad token"});
  reply(Json{{"stored", keyring.store(company, token)}});
}

void remove(const Keyring& keyring, const Json& args, const Reply& reply) {
  const auto& company = text(args, "company");
  if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
  reply(Json{{"deleted", keyring.remove(company)}});
}

}  // namespace

void register_commands(CommandTable& table, const std::string& application) {
  auto keyring = std::make_shared<const Keyring>(application);
  const ArgSpec company{"company", ArgType::Text}, token{"token", ArgType::Text};
  table.add(
      Command{"secret_read", {company}, [keyring](const Json& args, Reply reply) { read(*keyring, args, reply); }});
  table.add(Command{
      "secret_store", {company, token}, [keyring](const Json& args, Reply reply) { store(*keyring, args, reply); }});
  table.add(
      Command{"secret_delete", {company}, [keyring](const Json& args, Reply reply) { remove(*keyring, args, reply); }});
}

}  // namespace nvt::secret
