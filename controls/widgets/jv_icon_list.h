#pragma once
// `TJvIconList`: an ordered list of icons (copies) with begin/end update
// counting, so that a caller filling it sends one change notification.
//
// Updating switches on with the first BeginUpdate and off with the last
// EndUpdate; switching off sends OnChange. Changes made while updating
// send nothing of their own. UI thread only.

#include <memory>
#include <vector>

#include "platform/ui/icon.h"

class TJvIconList : public TPersistent {
  VELTO_CLASS(TJvIconList, TPersistent)
 public:
  TJvIconList() = default;
  TJvIconList(const TJvIconList&) = delete;
  TJvIconList& operator=(const TJvIconList&) = delete;

  // Adds a copy of Icon (an empty icon for nil); answers its index.
  Integer Add(TIcon* Icon);
  void Delete(Integer Index);
  void Clear();
  Integer GetCount() const { return static_cast<Integer>(FIcons.size()); }
  // nil outside the range.
  TIcon* GetIcon(Integer Index) const;

  void BeginUpdate();
  void EndUpdate();
  bool GetUpdating() const { return FUpdating; }

  void Assign(TPersistent* Source) override;
  TNotifyEvent OnChange;

 protected:
  virtual void SetUpdateState(bool Updating);
  void Changed();

 private:
  std::vector<std::unique_ptr<TIcon>> FIcons;
  Integer FUpdateCount = 0;
  bool FUpdating = false;
};
