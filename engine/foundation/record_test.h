#pragma once
// A condition node in the form a walk over many records tests without
// evaluating the node: comparisons of an integer field with a constant, and
// IS [NOT] NULL of an integer field, any of which holding (one of them is a
// single comparison). The node makes it when the walk starts, reading its
// constants and where its fields lie in the record buffer they are bound
// to; both stay as they are until the walk ends.
//
// Thread-safety: used by the one cursor that walks.

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "platform/rtl/types.h"

class TABSRecordTest {
 public:
  enum class TOp : Byte { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, IsNull, IsNotNull };

  // One comparison of the field at Offset (Width bytes, signed or not; its
  // null bit NullMask in byte NullByte) of the buffer at Record.
  struct TTerm {
    const Byte* Record = nullptr;
    Integer NullByte = 0;
    Byte NullMask = 0;
    Integer Offset = 0;
    Byte Width = 0;
    bool Signed = true;

    // The test of Op: the field against Value, or whether it is NULL.
    void SetTest(TOp Op, Int64 Value = 0) {
      constexpr Int64 least = std::numeric_limits<Int64>::min(), most = std::numeric_limits<Int64>::max();
      FNullPasses = Op == TOp::IsNull;
      FOutside = Op == TOp::NotEqual;
      FLow = least;
      FHigh = most;
      // No value is below the least or above the greatest.
      const bool none = (Op == TOp::Less && Value == least) || (Op == TOp::Greater && Value == most) ||
                        Op == TOp::IsNull;
      switch (Op) {
        case TOp::Equal:
        case TOp::NotEqual: FLow = FHigh = Value; break;
        case TOp::Less: FHigh = none ? least : Value - 1; break;
        case TOp::Greater: FLow = none ? most : Value + 1; break;
        case TOp::LessOrEqual: FHigh = Value; break;
        case TOp::GreaterOrEqual: FLow = Value; break;
        case TOp::IsNull:
        case TOp::IsNotNull: break;
      }
      if (none) {
        FLow = 1;
        FHigh = 0;
      }
    }
    bool Holds() const {
      // A comparison with NULL is never true; IS NULL is.
      if ((Record[NullByte] & NullMask) != 0) return FNullPasses;
      const Int64 v = Read();
      return (v >= FLow && v <= FHigh) != FOutside;
    }

   private:
    // A value passes inside [FLow, FHigh] (outside it with FOutside).
    Int64 FLow = 0;
    Int64 FHigh = -1;
    bool FOutside = false;
    bool FNullPasses = false;

    Int64 Read() const {
      using engine_foundation::LoadLE;
      const Byte* p = Record + Offset;
      switch (Width) {
        case 1: return Signed ? static_cast<Int64>(static_cast<signed char>(*p)) : static_cast<Int64>(*p);
        case 2: return Signed ? static_cast<Int64>(LoadLE<int16_t>(p)) : static_cast<Int64>(LoadLE<uint16_t>(p));
        case 4: return Signed ? static_cast<Int64>(LoadLE<int32_t>(p)) : static_cast<Int64>(LoadLE<uint32_t>(p));
        default: return LoadLE<int64_t>(p);
      }
    }
  };

  void Clear() { FTerms.clear(); }
  void Add(const TTerm& Term) { FTerms.push_back(Term); }
  bool IsEmpty() const { return FTerms.empty(); }
  // Whether any term holds on the records as they are now.
  bool Holds() const {
    for (const TTerm& t : FTerms)
      if (t.Holds()) return true;
    return false;
  }

 private:
  std::vector<TTerm> FTerms;
};
