/*
 * Fixed strings naming the app, read by the window title, the per-user directory names and the
 * secret commands.
 */
#pragma once
// The application's built-in identity.

namespace nvt::identity {

inline constexpr const char* kProductName = "Rodorav Avav";
inline constexpr const char* kVersion = "0.1.0";
// Also the name of the app's directory under the desktop's per-user data and cache directories.
inline constexpr const char* kIdentifier = "africa.norvane.team";
inline constexpr const char* kExecutable = "norvane-team";
inline constexpr const char* kPublisher = "Dovivav Irada Vezevezi";
inline constexpr const char* kDescription = "Rodorav Avav: field and office app for ISP staff";

}  // namespace nvt::identity
