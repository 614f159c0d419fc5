#pragma once
// The relay commands `api` and `api_upload`: the page's road to the Norvane service.
// Each call is checked locally, then handed to one HTTP client shared by every call
// of the relay; answers come back from the client's I/O thread as calls finish.

#include <chrono>
#include <cstddef>
#include <string>

#include "bridge/command.h"

namespace nvt::relay {

// The most of an answer's body that is read: an answer past it fails with "network".
// The service's largest pages are a few hundred KiB.
inline constexpr size_t kMaxAnswerBytes = size_t{32} * 1024 * 1024;

// The largest `api` request body, in bytes: the service's requests are small JSON
// texts, and files go through `api_upload` with its own limit.
inline constexpr size_t kMaxApiBodyBytes = 1'048'576;

// Connections the shared client keeps open at most, to the service and in all; calls
// beyond wait for one inside the client. HTTP/2 carries every call on one connection.
inline constexpr long kMaxConnectionsPerHost = 16;
inline constexpr long kMaxConnections = 32;

struct Config {
  std::string origin;  // "https://host[:port]", no path, no trailing slash
  std::string ca_pem;  // the only roots that server certificates are checked against
  std::chrono::milliseconds connect_timeout{10'000};
  // Counts from the moment the request has a connection to go out on, not from the call.
  std::chrono::milliseconds total_timeout{45'000};
  // The longest a call waits for a connection (the number of connections is bounded);
  // past it the call fails "timeout" without having been sent.
  std::chrono::milliseconds queue_timeout{45'000};
  std::chrono::seconds idle_connection_age{90};
  // The file that marks a session with this origin (see session_mark.h); empty: none is
  // kept, and no connection is opened ahead of the first call.
  std::string session_mark{};
};

// Removes from the environment what would make a TLS stack write its secrets to a file.
// Call it first in main, before any thread exists and before the web view's processes
// start, since they inherit the environment.
void forget_key_log();

// Starts the HTTP library (after `forget_key_log`). The shared client calls it when it is
// first built (the library counts its starts), so a process that never relays pays
// nothing for it (OpenSSL's set-up alone is some 2 MiB), as long as the library may
// start beside other threads (libcurl 7.84 and later say so); else main starts it first.
bool start_http_library();
bool http_library_may_start_later();

// The values the shipped program uses: the origin and the roots fixed at build time.
Config builtin_config();

// Adds `api` and `api_upload`. The HTTP client behind them is built on the first call
// that passes the local checks and lives as long as the commands do; when the session
// mark is there, it is built at once and opens its connection to the service while the
// window and the page start.
void register_commands(CommandTable& table, const Config& config);

}  // namespace nvt::relay
