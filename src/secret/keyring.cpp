#include "secret/keyring.h"

#include <libsecret/secret.h>

#include "identity.h"
#include "util/glib_owned.h"

namespace nvt::secret {

namespace {

void unref_schema(SecretSchema* s) { secret_schema_unref(s); }
using OwnedSchema = Owned<SecretSchema, unref_schema>;

void free_password(gchar* p) { secret_password_free(p); }  // wipes it first
using OwnedPassword = Owned<gchar, free_password>;

void unref_table(GHashTable* t) { g_hash_table_unref(t); }
using OwnedTable = Owned<GHashTable, unref_table>;

OwnedSchema schema(const std::string& name) {
  return OwnedSchema(secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, "application", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                       "company", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

// The table borrows the texts: they must outlive it.
OwnedTable attributes(const std::string& application, const std::string& company) {
  OwnedTable table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("application"), const_cast<char*>(application.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("company"), const_cast<char*>(company.c_str()));
  return table;
}

}  // namespace

Keyring::Keyring(std::string application)
    : application_(std::move(application)), schema_name_(application_ + ".Token") {}

Lookup Keyring::read(const std::string& company) const {
  auto s = schema(schema_name_);
  auto attrs = attributes(application_, company);
  GError* raw = nullptr;
  OwnedPassword found(secret_password_lookupv_sync(s.get(), attrs.get(), nullptr, &raw));
  OwnedError error(raw);
  if (error) return {};
  Lookup lookup{true, std::nullopt};
  if (found) lookup.token = std::string(found.get());
  return lookup;
}

bool Keyring::store(const std::string& company, const std::string& token) const {
  auto s = schema(schema_name_);
  auto attrs = attributes(application_, company);
  const std::string label = std::string(identity::kProductName) + " sign-in (" + company + ")";
  GError* raw = nullptr;
  const bool stored = secret_password_storev_sync(s.get(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  token.c_str(), nullptr, &raw);
  OwnedError error(raw);
  return stored && !error;
}

bool Keyring::remove(const std::string& company) const {
  auto s = schema(schema_name_);
  auto attrs = attributes(application_, company);
  GError* raw = nullptr;
  secret_password_clearv_sync(s.get(), attrs.get(), nullptr, &raw);  // false also means "there was none"
  OwnedError error(raw);
  return !error;
}

}  // namespace nvt::secret
