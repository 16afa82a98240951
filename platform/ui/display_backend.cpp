/*
 * Holds the one active display back end behind an atomic pointer, so lookups take the mutex just
 * while none is installed, and keeps the tick count source pointing at it.
 */
#include "platform/ui/display_backend.h"

#include <atomic>
#include <mutex>

#include "platform/os/system_time.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/window_api.h"

namespace ui {

namespace {

std::mutex gBackendMutex;
std::atomic<TDisplayBackend*> gBackend{nullptr};
std::unique_ptr<TDisplayBackend>& Owned() {
  static auto* p = new std::unique_ptr<TDisplayBackend>;
  return *p;
}

uint64_t BackendTicks() { return DisplayBackend().Now(); }

}  // namespace

TDisplayBackend& DisplayBackend() {
  TDisplayBackend* b = gBackend.load();
  if (b) return *b;
  std::lock_guard<std::mutex> lock(gBackendMutex);
  // Tested again under the lock, since another thread may have installed a back end after the
  // first load.
  if (!gBackend.load()) {
    Owned() = std::make_unique<THeadlessBackend>();
    gBackend = Owned().get();
    SetTickCountSource(&BackendTicks);
  }
  return *gBackend.load();
}

std::unique_ptr<TDisplayBackend> SetDisplayBackend(std::unique_ptr<TDisplayBackend> Backend) {
  std::lock_guard<std::mutex> lock(gBackendMutex);
  std::unique_ptr<TDisplayBackend> old = std::move(Owned());
  Owned() = std::move(Backend);
  gBackend = Owned().get();
  // Installing null clears the source; the next DisplayBackend call then makes a headless back end
  // and sets it again.
  SetTickCountSource(gBackend.load() ? &BackendTicks : nullptr);
  // The new back end shows the cursor that is set.
  if (gBackend.load()) gBackend.load()->CursorChanged(GetCursor());
  return old;
}

}  // namespace ui
