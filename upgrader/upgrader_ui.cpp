/*
 * Holds the installed user-interface pointer atomically; while it is null, callers get WindowsUI()
 * instead.
 */
#include "upgrader/upgrader_ui.h"

#include <atomic>

#include "upgrader/upgrader_windows.h"

namespace {

std::atomic<IauUpgraderUI*> gUI{nullptr};

}  // namespace

namespace upgrader {

void SetUpgraderUI(IauUpgraderUI* UI) { gUI = UI; }

IauUpgraderUI* UpgraderUI() {
  IauUpgraderUI* ui = gUI;
  return ui ? ui : WindowsUI();
}

}  // namespace upgrader
