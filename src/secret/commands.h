#pragma once
// The commands `secret_read`, `secret_store` and `secret_delete`: the page's bearer
// token, one a company, kept in the desktop's keyring. When no Secret Service answers,
// the results say so and the page keeps the token in memory for the run.
//
//   secret_read   {company}         -> {available, token}  (token null when none is kept)
//   secret_store  {company, token}  -> {stored}
//   secret_delete {company}         -> {deleted}           (true when none is left)
//
// A read with an empty company matches nothing: it only asks whether a keyring answers.

#include <string>

#include "bridge/command.h"

namespace nvt::secret {

// `application` keys the secrets together with the company.
void register_commands(CommandTable& table, const std::string& application);

}  // namespace nvt::secret
