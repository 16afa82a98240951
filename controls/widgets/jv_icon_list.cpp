/*
 * Holds the icons as owned copies. Each edit ends in Changed, which calls OnChange unless an
 * update is open.
 */
#include "controls/widgets/jv_icon_list.h"

Integer TJvIconList::Add(TIcon* Icon) {
  auto copy = std::make_unique<TIcon>();
  if (Icon) copy->Assign(Icon);
  FIcons.push_back(std::move(copy));
  Changed();
  return GetCount() - 1;
}

void TJvIconList::Delete(Integer Index) {
  if (Index < 0 || Index >= GetCount()) return;
  FIcons.erase(FIcons.begin() + Index);
  Changed();
}

void TJvIconList::Clear() {
  if (FIcons.empty()) return;
  FIcons.clear();
  Changed();
}

TIcon* TJvIconList::GetIcon(Integer Index) const {
  return Index >= 0 && Index < GetCount() ? FIcons[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TJvIconList::BeginUpdate() {
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TJvIconList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never drops below 0.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TJvIconList::SetUpdateState(bool Updating) {
  // The flag is set first because Changed tests it.
  FUpdating = Updating;
  if (!Updating) Changed();
}

void TJvIconList::Changed() {
  if (!FUpdating && OnChange) OnChange(this);
}

void TJvIconList::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TJvIconList*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    for (const auto& i : src->FIcons) Add(i.get());
  } catch (...) {
    // Closing the update on failure too keeps the count balanced; otherwise the list would stay
    // silent for good.
    EndUpdate();
    throw;
  }
  EndUpdate();
}
