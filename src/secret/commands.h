#pragma once
// The commands `secret_read`, `secret_store` and `secret_delete`: the page's bearer
// token, one a company, kept in the desktop's keyring; and `storage_clear`
// (page_storage.h), which wipes a token an older build kept in the web view's storage. When no Secret Service answers,
// the results say so and the page keeps the token in memory for the run.
//
//   secret_read   {company}         -> {available, token}  (token null when none is kept)
//   secret_store  {company, token}  -> {stored}
//   secret_delete {company}         -> {deleted}           (true when none is left)
//
// When available, stored or deleted is false, the result also says why in `reason`:
// "locked", "no-service", "refused" or "timeout" (see keyring.h). A read with an empty
// company matches nothing: it only asks whether a keyring answers. The commands are
// started on the GTK thread (they hand off to the main loop) and never wait longer than
// the deadline.

#include <chrono>
#include <string>

#include "bridge/command.h"
#include "secret/keyring.h"

namespace nvt::secret {

// `application` keys the secrets together with the company.
void register_commands(CommandTable& table, const std::string& application,
                       std::chrono::milliseconds deadline = kKeyringDeadline);

}  // namespace nvt::secret
