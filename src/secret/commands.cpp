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

}  // namespace

void register_commands(CommandTable& table, const std::string& application) {
  auto keyring = std::make_shared<const Keyring>(application);
  table.add(Command{"secret_read", {{"company", ArgType::Text}}, [keyring](const Json& args, Reply reply) {
                      const auto& company = args.at("company").get_ref<const std::string&>();
                      if (company.size() > kCompanyLimit) return reply(CommandError{"bad company"});
                      const Lookup found = keyring->read(company);
                      Json result{{"available", found.available}, {"token", nullptr}};
                      if (found.token) result["token"] = *found.token;
                      reply(std::move(result));
                    }});
  table.add(Command{"secret_store",
                    {{"company", ArgType::Text}, {"token", ArgType::Text}},
                    [keyring](const Json& args, Reply reply) {
                      const auto& company = args.at("company").get_ref<const std::string&>();
                      const auto& token = args.at("token").get_ref<const std::string&>();
                      if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
                      if (!fits(token, kTokenLimit)) return reply(CommandError{"bad token"});
                      reply(Json{{"stored", keyring->store(company, token)}});
                    }});
  table.add(Command{"secret_delete", {{"company", ArgType::Text}}, [keyring](const Json& args, Reply reply) {
                      const auto& company = args.at("company").get_ref<const std::string&>();
                      if (!fits(company, kCompanyLimit)) return reply(CommandError{"bad company"});
                      reply(Json{{"deleted", keyring->remove(company)}});
                    }});
}

}  // namespace nvt::secret
