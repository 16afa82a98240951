#pragma once
// Test helper: where tests put the pictures they take of what they draw
// (build/screenshots/<name>.png), to be looked at after a run.

#include <filesystem>
#include <string>

#include "platform/ui/headless_backend.h"

namespace ui {

inline std::string ScreenshotPath(const std::string& Name) {
  const std::filesystem::path dir = std::filesystem::path(VELTO_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / (Name + ".png")).string();
}

// Saves the window (with its frame) as build/screenshots/<Name>.png.
inline bool SaveScreenshot(HWND Wnd, const std::string& Name, bool ClientOnly = false) {
  return SaveWindowToPng(Wnd, ScreenshotPath(Name), ClientOnly);
}

}  // namespace ui
