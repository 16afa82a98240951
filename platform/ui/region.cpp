/*
 * Implements the Windows rectangle functions and builds regions on top of them. Rectangles are
 * half-open: Right and Bottom lie outside, so neighbours can share an edge without overlapping. A
 * region keeps its rectangles disjoint by cutting: Union goes through Subtract before it adds
 * anything, and comparison uses Subtract as well.
 */
#include "platform/ui/region.h"

#include <algorithm>
#include <cstdio>

std::string RectToString(const TRect& R) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%d,%d)-(%d,%d)", R.Left, R.Top, R.Right, R.Bottom);
  return buf;
}

BOOL SetRect(TRect* R, LONG Left, LONG Top, LONG Right, LONG Bottom) {
  if (!R) return 0;
  *R = {Left, Top, Right, Bottom};
  return 1;
}
BOOL SetRectEmpty(TRect* R) { return SetRect(R, 0, 0, 0, 0); }
BOOL CopyRect(TRect* Dst, const TRect* Src) {
  if (!Dst || !Src) return 0;
  *Dst = *Src;
  return 1;
}
// A null pointer and a reversed rectangle count as empty too.
BOOL IsRectEmpty(const TRect* R) { return !R || R->Right <= R->Left || R->Bottom <= R->Top; }
BOOL EqualRect(const TRect* A, const TRect* B) { return A && B && *A == *B; }
BOOL PtInRect(const TRect* R, TPoint P) {
  return R && P.X >= R->Left && P.X < R->Right && P.Y >= R->Top && P.Y < R->Bottom;
}
BOOL InflateRect(TRect* R, int dx, int dy) {
  if (!R) return 0;
  R->Left -= dx;
  R->Right += dx;
  R->Top -= dy;
  R->Bottom += dy;
  return 1;
}
BOOL OffsetRect(TRect* R, int dx, int dy) {
  if (!R) return 0;
  R->Left += dx;
  R->Right += dx;
  R->Top += dy;
  R->Bottom += dy;
  return 1;
}
BOOL IntersectRect(TRect* Dst, const TRect* A, const TRect* B) {
  if (!Dst || !A || !B) return 0;
  // Built in a local first, so Dst may be the same rectangle as A or B.
  TRect r{std::max(A->Left, B->Left), std::max(A->Top, B->Top), std::min(A->Right, B->Right),
          std::min(A->Bottom, B->Bottom)};
  if (IsRectEmpty(&r)) {
    *Dst = {};
    return 0;
  }
  *Dst = r;
  return 1;
}
BOOL UnionRect(TRect* Dst, const TRect* A, const TRect* B) {
  if (!Dst || !A || !B) return 0;
  // An empty operand is left out, or an empty (0,0)-(0,0) would stretch the result to the origin.
  // Bounds relies on this when it starts from an empty rectangle.
  if (IsRectEmpty(A)) {
    *Dst = IsRectEmpty(B) ? TRect{} : *B;
  } else if (IsRectEmpty(B)) {
    *Dst = *A;
  } else {
    *Dst = {std::min(A->Left, B->Left), std::min(A->Top, B->Top), std::max(A->Right, B->Right),
            std::max(A->Bottom, B->Bottom)};
  }
  return !IsRectEmpty(Dst);
}
TRect IntersectRects(const TRect& A, const TRect& B) {
  TRect r;
  IntersectRect(&r, &A, &B);
  return r;
}

namespace ui {

TRect TRegion::Bounds() const {
  TRect b;
  for (const TRect& r : FRects) UnionRect(&b, &b, &r);
  return b;
}

bool TRegion::Contains(TPoint P) const {
  for (const TRect& r : FRects)
    if (PtInRect(&r, P)) return true;
  return false;
}

bool TRegion::Intersects(const TRect& R) const {
  TRect t;
  for (const TRect& r : FRects)
    if (IntersectRect(&t, &r, &R)) return true;
  return false;
}

void TRegion::Union(const TRect& R) {
  if (IsRectEmpty(&R)) return;
  // Cutting R out first keeps the rectangles disjoint; R then goes in whole, even where it was
  // covered already.
  Subtract(R);
  FRects.push_back(R);
}

void TRegion::Union(const TRegion& R) {
  for (const TRect& r : R.FRects) Union(r);
}

void TRegion::Subtract(const TRect& R) {
  if (IsRectEmpty(&R)) return;
  std::vector<TRect> out;
  out.reserve(FRects.size() + 4);
  for (const TRect& r : FRects) {
    TRect i;
    if (!IntersectRect(&i, &r, &R)) {
      out.push_back(r);
      continue;
    }
    // Up to four pieces of r around the intersection.
    if (r.Top < i.Top) out.push_back({r.Left, r.Top, r.Right, i.Top});
    // The strips above and below take r's full width, the side pieces just the height of the
    // intersection, so the pieces do not overlap. Cutting (4,4)-(6,6) out of (0,0)-(10,10) leaves
    // (0,0)-(10,4), (0,6)-(10,10), (0,4)-(4,6) and (6,4)-(10,6).
    if (i.Bottom < r.Bottom) out.push_back({r.Left, i.Bottom, r.Right, r.Bottom});
    if (r.Left < i.Left) out.push_back({r.Left, i.Top, i.Left, i.Bottom});
    if (i.Right < r.Right) out.push_back({i.Right, i.Top, r.Right, i.Bottom});
  }
  FRects = std::move(out);
}

void TRegion::Subtract(const TRegion& R) {
  for (const TRect& r : R.FRects) Subtract(r);
}

void TRegion::Intersect(const TRect& R) {
  std::vector<TRect> out;
  for (const TRect& r : FRects) {
    TRect i;
    if (IntersectRect(&i, &r, &R)) out.push_back(i);
  }
  FRects = std::move(out);
}

void TRegion::Intersect(const TRegion& R) {
  std::vector<TRect> out;
  // Both lists are disjoint, so the pairwise overlaps are disjoint too.
  for (const TRect& a : FRects)
    for (const TRect& b : R.FRects) {
      TRect i;
      if (IntersectRect(&i, &a, &b)) out.push_back(i);
    }
  FRects = std::move(out);
}

void TRegion::Offset(int dx, int dy) {
  for (TRect& r : FRects) OffsetRect(&r, dx, dy);
}

bool operator==(const TRegion& a, const TRegion& b) {
  // The same area can be cut up in different ways, so the lists are not compared: regions are
  // equal when neither has anything left after the other is taken away.
  TRegion x = a;
  x.Subtract(b);
  TRegion y = b;
  y.Subtract(a);
  return x.IsEmpty() && y.IsEmpty();
}

}  // namespace ui
