/*
 * Resolves resource names through a static map that owns the bitmaps; callers get borrowed
 * pointers.
 */
#include "controls/widgets/widget_bitmaps.h"

#include <map>
#include <memory>
#include <string>

#include "platform/os/resources.h"

TBitmap* WidgetBitmap(const char* Name) {
  LinkWidgetResources();
  static std::map<std::string, std::unique_ptr<TBitmap>> cache;
  auto it = cache.find(Name);
  if (it != cache.end()) return it->second.get();
  // Stays null for a missing resource, and that null is cached too.
  std::unique_ptr<TBitmap> b;
  if (FindResourceA(HInstance, Name, RT_BITMAP)) {
    b = std::make_unique<TBitmap>();
    b->LoadFromResourceName(HInstance, Name);
  }
  return cache.emplace(Name, std::move(b)).first->second.get();
}
