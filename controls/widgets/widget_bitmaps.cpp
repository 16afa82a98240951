#include "controls/widgets/widget_bitmaps.h"

#include <map>
#include <memory>
#include <string>

#include "platform/os/resources.h"

// Defined with the linked bitmaps: calling it links them into the program.
void LinkWidgetBitmaps();

TBitmap* WidgetBitmap(const char* Name) {
  LinkWidgetBitmaps();
  static std::map<std::string, std::unique_ptr<TBitmap>> cache;
  auto it = cache.find(Name);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<TBitmap> b;
  if (FindResourceA(HInstance, Name, RT_BITMAP)) {
    b = std::make_unique<TBitmap>();
    b->LoadFromResourceName(HInstance, Name);
  }
  return cache.emplace(Name, std::move(b)).first->second.get();
}
