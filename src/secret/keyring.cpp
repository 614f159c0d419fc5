/*
 * Runs each keyring read, store and delete as one asynchronous libsecret call on the GTK thread's
 * main loop. Each call builds a Pending record holding the schema, an attribute table over its own
 * copies of application and company, a cancellable and a deadline timer. The record's ownership
 * passes to libsecret as the callback's user data. The callback takes it back into a unique_ptr,
 * turns any GError into one of the reason texts and hands the outcome to `then`. The deadline
 * cancels the call and marks it timed out, and the destructor removes a timer that never fired.
 */
#include "secret/keyring.h"

#include <libsecret/secret.h>

#include <exception>
#include <memory>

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

// GLib gives the D-Bus error name sent by the remote side; for a local error it is null and the
// name never matches.
bool remote_named(const GError* error, const char* name) {
  OwnedString remote(g_dbus_error_get_remote_error(error));
  return remote && g_str_equal(remote.get(), name);
}

// A fired deadline is checked first. The cancellation it causes ends the call with a local
// G_IO_ERROR, which the check further down would report as "no-service". Anything matched by no
// test is "refused".
const char* reason_for(const GError* error, bool timed_out) {
  if (timed_out || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return kTimeout;
  // Locked is recognised either by libsecret's own code or by the Secret Service's error name.
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
      remote_named(error, "org.freedesktop.Secret.Error.IsLocked"))
    return kLocked;
  // Nobody on the bus owns the Secret Service's name, and none can be started.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND))
    return kNoService;
  // No bus at all: the connection itself failed. An error the service sent back that
  // GLib does not know travels in the same domain, and is a refusal.
  if (error->domain == G_IO_ERROR && !g_dbus_error_is_remote_error(error)) return kNoService;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED))
    return kNoService;
  return kRefused;
}

// One call on its way: what it borrows from us stays alive until it answers, and its
// deadline cancels it. Lives on the GTK thread from start to answer.
template <typename Outcome>
struct Pending {
  OwnedSchema schema;
  std::string application, company;
  // Keys are string literals and values point into `application` and `company`, so those two
  // members must not change after construction.
  OwnedTable attributes;
  Ref<GCancellable> cancellable = Ref<GCancellable>::adopt(g_cancellable_new());
  // 0 means no timer is pending. expire resets it, so the destructor never removes a source that
  // is already gone.
  guint deadline = 0;
  bool timed_out = false;
  std::function<void(Outcome)> then;

  Pending(const std::string& schema_name, std::string app, std::string comp, std::function<void(Outcome)> t)
      : schema(secret_schema_new(schema_name.c_str(), SECRET_SCHEMA_NONE, "application", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                 "company", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)),
        application(std::move(app)),
        company(std::move(comp)),
        attributes(g_hash_table_new(g_str_hash, g_str_equal)),
        then(std::move(t)) {
    // The table borrows the texts, which live as long as this record.
    g_hash_table_insert(attributes.get(), const_cast<char*>("application"), application.data());
    g_hash_table_insert(attributes.get(), const_cast<char*>("company"), company.data());
  }
  ~Pending() {
    if (deadline) g_source_remove(deadline);
  }

  void start_deadline(std::chrono::milliseconds limit) {
    // The timer gets `this` as its data, so the record must outlive it; the destructor's
    // g_source_remove keeps that true.
    deadline = g_timeout_add(static_cast<guint>(limit.count()), &Pending::expire, this);
  }

  static gboolean expire(gpointer self) {
    auto* me = static_cast<Pending*>(self);
    me->deadline = 0;
    me->timed_out = true;
    // Cancelling makes libsecret finish the call with an error. The record is freed only in that
    // callback, never here.
    g_cancellable_cancel(me->cancellable.get());
    return G_SOURCE_REMOVE;
  }

  // Hands the outcome on; nothing may unwind through libsecret's callback.
  void finish(Outcome outcome) noexcept {
    try {
      then(std::move(outcome));
    } catch (const std::exception& e) {
      g_warning("a keyring answer was lost: %s", e.what());
    } catch (...) {
      g_warning("a keyring answer was lost");
    }
  }
};

template <typename Outcome>
using PendingPtr = std::unique_ptr<Pending<Outcome>>;

// The GError message goes only to the debug log; the page gets just the reason text.
void log_failure(const char* what, const GError* error, const char* reason) {
  g_debug("keyring %s failed (%s): %s", what, reason, error->message);
}

}  // namespace

// An application id A gives the schema name "A.Token", shared by every company's secret.
Keyring::Keyring(std::string application, std::chrono::milliseconds deadline)
    : application_(std::move(application)), schema_name_(application_ + ".Token"), deadline_(deadline) {}

void Keyring::read(const std::string& company, std::function<void(Lookup)> then) const {
  auto pending = std::make_unique<Pending<Lookup>>(schema_name_, application_, company, std::move(then));
  pending->start_deadline(deadline_);
  // The raw pointer is taken before the call because argument order is unspecified:
  // pending.release() may run before the other arguments are evaluated.
  auto* p = pending.get();
  secret_password_lookupv(
      p->schema.get(), p->attributes.get(), p->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Ownership is taken back at once, so the record, its timer and its cancellable are freed
        // on every path out of the callback.
        PendingPtr<Lookup> me(static_cast<Pending<Lookup>*>(data));
        GError* raw = nullptr;
        OwnedPassword found(secret_password_lookup_finish(result, &raw));
        OwnedError error(raw);
        // No error and no password means the keyring answered but keeps nothing for this company:
        // available, with a null token.
        Lookup lookup{true, std::nullopt, ""};
        if (error) {
          lookup = Lookup{false, std::nullopt, reason_for(error.get(), me->timed_out)};
          log_failure("read", error.get(), lookup.reason.c_str());
        } else if (found) {
          // The token is copied out before OwnedPassword wipes and frees libsecret's buffer at the
          // end of the scope.
          lookup.token = std::string(found.get());
        }
        me->finish(std::move(lookup));
      },
      pending.release());
}

void Keyring::store(const std::string& company, const std::string& token, std::function<void(Done)> then) const {
  auto pending = std::make_unique<Pending<Done>>(schema_name_, application_, company, std::move(then));
  pending->start_deadline(deadline_);
  auto* p = pending.get();
  // The label is what keyring managers display; it names the company but never the token.
  const std::string label = std::string(identity::kProductName) + " sign-in (" + company + ")";
  secret_password_storev(
      // The password is copied before this returns.
      p->schema.get(), p->attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(),
      p->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        PendingPtr<Done> me(static_cast<Pending<Done>*>(data));
        GError* raw = nullptr;
        const bool stored = secret_password_store_finish(result, &raw);
        OwnedError error(raw);
        // Success needs both a true return and no error. A false return without an error still
        // reports "refused".
        Done done{stored && !error, ""};
        if (error) {
          done.reason = reason_for(error.get(), me->timed_out);
          log_failure("store", error.get(), done.reason.c_str());
        } else if (!stored) {
          done.reason = kRefused;
        }
        me->finish(std::move(done));
      },
      pending.release());
}

void Keyring::remove(const std::string& company, std::function<void(Done)> then) const {
  auto pending = std::make_unique<Pending<Done>>(schema_name_, application_, company, std::move(then));
  pending->start_deadline(deadline_);
  auto* p = pending.get();
  secret_password_clearv(
      p->schema.get(), p->attributes.get(), p->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        PendingPtr<Done> me(static_cast<Pending<Done>*>(data));
        GError* raw = nullptr;
        secret_password_clear_finish(result, &raw);  // false also means "there was none"
        OwnedError error(raw);
        // Only an error counts as failure, so deleting a token that was never stored reports
        // deleted true.
        Done done{!error, ""};
        if (error) {
          done.reason = reason_for(error.get(), me->timed_out);
          log_failure("delete", error.get(), done.reason.c_str());
        }
        me->finish(std::move(done));
      },
      pending.release());
}

}  // namespace nvt::secret
