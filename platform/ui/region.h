#pragma once
// A region as a set of disjoint rectangles: what clipping, update regions
// and GDI region handles are made of. A value type; not thread-safe.
//
// Invariant: the rectangles are non-empty and do not overlap.

#include <vector>

#include "platform/ui/win_types.h"

namespace ui {

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& R) { Union(R); }

  bool IsEmpty() const { return FRects.empty(); }
  const std::vector<TRect>& Rects() const { return FRects; }
  TRect Bounds() const;
  bool Contains(TPoint P) const;
  bool Intersects(const TRect& R) const;

  void Clear() { FRects.clear(); }
  void Union(const TRect& R);
  void Union(const TRegion& R);
  void Subtract(const TRect& R);
  void Subtract(const TRegion& R);
  void Intersect(const TRect& R);
  void Intersect(const TRegion& R);
  void Offset(int dx, int dy);

  friend bool operator==(const TRegion& a, const TRegion& b);

 private:
  std::vector<TRect> FRects;
};

}  // namespace ui
