#pragma once

#include <string_view>

// The application's fixed identity.
namespace brenvolta_desktop_lib {

inline constexpr std::string_view kProductName = "Kestrulan";
inline constexpr std::string_view kAppVersion = "0.4.0";
// Names the per-user application folder and the secret store's service.
inline constexpr std::string_view kAppIdentifier = "de.kestrulan.desktop";
// The number of schema migrations this build knows.
inline constexpr int kSupportedSchemaVersion = 9;

// The operating system and processor architecture of the build, as the start
// line names them ("linux", "x86_64").
std::string_view build_os();
std::string_view build_arch();

}  // namespace brenvolta_desktop_lib
