// The product's settings that the editor shows or opens.
#pragma once

#include "Capacities.h"

namespace kv9::product {

inline constexpr const char* kName = kProductName;
inline constexpr const char* kMaker = "velumra";
// The maker's web page, opened from the Help menu.
inline constexpr const char* kMakerWebPage = "https://velumra.example/kv-9/";
// The editor's version, shown on the about page with the VST and toolkit versions.
inline constexpr const char* kEditorVersion = "2.0.2";
inline constexpr int kToolkitVersionMajor = 2;
inline constexpr int kToolkitVersionMinor = 2;

} // namespace kv9::product
