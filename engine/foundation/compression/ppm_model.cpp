/*
 * Codes bytes with an adaptive context model that drives a range coder, and decodes them by
 * running the same model in step. A symbol is tried in the longest current context; if it is not
 * there, an escape is coded, the symbols just ruled out are masked, and the search goes on in the
 * suffix context. Once the symbol is found, the model raises its counts, adds it to the longer
 * contexts that lacked it and moves to the next context. Encoder and decoder share the model class
 * and must change it identically and in the same order, or they drift apart. When the arena is
 * full, both restart the model at the same symbol.
 */
#include "engine/foundation/compression/ppm_model.h"

#include <array>
#include <cstring>
#include <memory>

#include "engine/foundation/compression/ppm_sub_allocator.h"

namespace compression {
namespace {

// A frequency above this triggers Rescale. Steps of 4 therefore reach at most 128, which still
// fits the one-byte field.
constexpr int kMaxFreq = 124;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;
constexpr int kInterval = 1 << 7;
constexpr int kBinScale = 1 << kTotBits;
// kTop tells when the top byte of low_ is settled. kBot is the least range Normalize leaves
// behind; being twice the binary scale of 1 << 14, it keeps range_ >> 14 at 2 or more.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr uint32_t kStateSize = 6;

// Initial escape estimates of binary contexts, by column (previous symbol
// predicted at once, plus the binary-state index of the suffix).
constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x64A1, 0x5ABC,
                                      0x64A1, 0x5ABC, 0x64A1, 0x5ABC, 0x6632, 0x6051, 0x6632, 0x6051};
// Escape count given to a context that grows out of a binary one, indexed by the top four bits of
// the 14-bit probability. The less likely the single symbol was, the larger the count.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct IndexTables {
  std::array<uint8_t, 256> ns2Indx{};    // symbol count less one -> escape-estimation row
  std::array<uint8_t, 256> ns2BSIndx{};  // symbol count less one -> binary-state column
};

constexpr IndexTables MakeIndexTables() {
  IndexTables t;
  // The highest row is ((255 - 44) >> 3) + 16 = 42, which is why SEE2Cont has 43 rows.
  for (int n = 0; n < 256; ++n) {
    if (n < 4)
      t.ns2Indx[n] = static_cast<uint8_t>(n);
    else if (n < 12)
      t.ns2Indx[n] = static_cast<uint8_t>(((n - 4) >> 1) + 4);
    else if (n < 44)
      t.ns2Indx[n] = static_cast<uint8_t>(((n - 12) >> 2) + 8);
    else
      t.ns2Indx[n] = static_cast<uint8_t>(((n - 44) >> 3) + 16);
    // Columns are even so that PrevSuccess, 0 or 1, can take the low bit; 14 + 1 is the last of
    // the 16 columns.
    t.ns2BSIndx[n] = static_cast<uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
  }
  return t;
}

constexpr IndexTables kIndex = MakeIndexTables();

// Adaptive escape estimate for contexts with masked symbols.
struct SEE2Context {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;

  void Init(int initVal) {
    Shift = kPeriodBits - 4;
    Summ = static_cast<uint16_t>(initVal << Shift);
    Count = 3;
  }
  unsigned GetMean() {
    const unsigned r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    // An escape must keep a nonempty interval, so a mean of 0 becomes 1.
    return r + (r == 0);
  }
  // Called after a hit. Doubling Summ together with the Shift step keeps the mean but makes later
  // changes slower. The steps come after 3, 24, 48, 96 and 192 hits, and end when Shift reaches 7.
  void Update() {
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ + Summ);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

// A working copy of a state. The arena form is packed into 6 bytes, while this struct may be
// padded, so copies go through GetState and PutState, not a memcpy of the struct.
struct State {
  uint8_t Symbol;
  uint8_t Freq;
  uint32_t Successor;
};

// Carry-less range coder, encoding side. Any request that no sound model
// makes (an empty or oversized interval) marks the coder bad instead of
// looping or dividing by zero.
class RangeEncoder {
 public:
  RangeEncoder(uint8_t* out, uint32_t pos, uint32_t cap) : out_(out), pos_(pos), cap_(cap) {}

  // Narrows the interval to [lo, lo + size) out of tot. A tot above range_ is refused because the
  // division would leave a range of 0.
  void Encode(unsigned lo, unsigned size, unsigned tot) {
    if (tot == 0 || size == 0 || lo + size > tot || tot > range_) {
      bad = true;
      return;
    }
    range_ /= tot;
    low_ += lo * range_;
    range_ *= size;
  }
  void EncodeShift(unsigned lo, unsigned size, int shift) {
    if (size == 0) {
      bad = true;
      return;
    }
    range_ >>= shift;
    low_ += lo * range_;
    range_ *= size;
  }
  // Emits bytes while the top byte of low_ can no longer change. If the range falls below kBot
  // while the interval straddles a top-byte boundary, the range is cut back to that boundary,
  // which settles the byte without a carry. For low_ 0x12FFFFF0 and range_ 0x100, range_ becomes
  // 0x10 and 0x12 goes out.
  void Normalize() {
    if (range_ == 0) {
      bad = true;
      return;
    }
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0u - low_) & (kBot - 1)), true))) {
      Put(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  // Writes the whole of low_, which gives the decoder the four bytes its constructor reads ahead.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }
  uint32_t Written() const { return pos_; }

  bool bad = false;
  bool overflow = false;

 private:
  // Past the capacity nothing is stored; the flag makes the body coder return 0.
  void Put(uint8_t b) {
    if (pos_ < cap_)
      out_[pos_++] = b;
    else
      overflow = true;
  }
  uint8_t* out_;
  uint32_t pos_;
  uint32_t cap_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// Mirrors the encoder's low_ and range_ and keeps the stream value in code_. Decoding a symbol
// takes two calls in order: a GetCurrent call, which scales range_ and locates the value, then
// RemoveSubrange, which relies on that scaled range_.
class RangeDecoder {
 public:
  RangeDecoder(const uint8_t* in, uint32_t pos, uint32_t size) : in_(in), pos_(pos), size_(size) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Get();
  }
  unsigned GetCurrentCount(unsigned tot) {
    if (tot == 0 || tot > range_) {
      bad = true;
      return 0;
    }
    range_ /= tot;
    return (code_ - low_) / range_;
  }
  // Needs a normalized range of at least 1 << shift, or the division would be by zero.
  unsigned GetCurrentShiftCount(int shift) {
    range_ >>= shift;
    return (code_ - low_) / range_;
  }
  void RemoveSubrange(unsigned lo, unsigned hi) {
    if (hi <= lo) {
      bad = true;
      return;
    }
    low_ += lo * range_;
    range_ *= hi - lo;
  }
  void Normalize() {
    if (range_ == 0) {
      bad = true;
      return;
    }
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0u - low_) & (kBot - 1)), true))) {
      code_ = (code_ << 8) | Get();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  bool bad = false;

 private:
  // Bytes past the end read as 0xFF, so a short stream goes on until an end code, a bad interval
  // or the output capacity stops it.
  uint32_t Get() { return pos_ < size_ ? in_[pos_++] : 0xFFu; }
  const uint8_t* in_;
  uint32_t pos_;
  uint32_t size_;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// The context model. Contexts are 12 bytes in the arena: symbol count (u16),
// summed frequency (u16), offset of the state array (u32), offset of the
// suffix context (u32); a context with one symbol keeps that state in place
// of the summed frequency and the state array. States are 6 bytes: symbol,
// frequency, offset of the successor (a context, or a position in the text
// area for a successor not yet made, or 0).
//
// Invariants: the order-0 context always holds all 256 symbols; every symbol
// of a context is also in its suffix. Whatever breaks them (which only
// damaged input to the decoder could try) sets Failed, never an access
// outside the arena.
class Model {
 public:
  Model(uint32_t memoryBytes, int maxOrder) : A(memoryBytes), MaxOrder(maxOrder) {}
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  bool Ok() const { return A.Ok(); }

  // ---- arena access ----
  uint16_t R16(uint32_t o) const {
    uint16_t v;
    std::memcpy(&v, B + o, 2);
    return v;
  }
  uint32_t R32(uint32_t o) const {
    uint32_t v;
    std::memcpy(&v, B + o, 4);
    return v;
  }
  void W16(uint32_t o, unsigned v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(B + o, &x, 2);
  }
  void W32(uint32_t o, uint32_t v) { std::memcpy(B + o, &v, 4); }

  unsigned NumStats(uint32_t c) const { return R16(c); }
  void SetNumStats(uint32_t c, unsigned v) { W16(c, v); }
  unsigned SummFreq(uint32_t c) const { return R16(c + 2); }
  void SetSummFreq(uint32_t c, unsigned v) { W16(c + 2, v); }
  uint32_t Stats(uint32_t c) const { return R32(c + 4); }
  void SetStats(uint32_t c, uint32_t v) { W32(c + 4, v); }
  uint32_t Suffix(uint32_t c) const { return R32(c + 8); }
  void SetSuffix(uint32_t c, uint32_t v) { W32(c + 8, v); }
  // The single state fills bytes 2 to 7, the same bytes as SummFreq and Stats. Code that switches
  // between the two forms must copy the state out first.
  static uint32_t OneState(uint32_t c) { return c + 2; }

  unsigned Sym(uint32_t s) const { return B[s]; }
  unsigned Freq(uint32_t s) const { return B[s + 1]; }
  void SetFreq(uint32_t s, unsigned v) { B[s + 1] = static_cast<uint8_t>(v); }
  uint32_t Succ(uint32_t s) const { return R32(s + 2); }
  void SetSucc(uint32_t s, uint32_t v) { W32(s + 2, v); }
  State GetState(uint32_t s) const { return State{B[s], B[s + 1], R32(s + 2)}; }
  void PutState(uint32_t s, const State& v) {
    B[s] = v.Symbol;
    B[s + 1] = v.Freq;
    W32(s + 2, v.Successor);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, B + a, kStateSize);
    std::memmove(B + a, B + b, kStateSize);
    std::memcpy(B + b, t, kStateSize);
  }
  // A successor that is a context rather than a text position or nil.
  bool IsContext(uint32_t o) const { return o > A.pText; }

  // The state of `sym` in context c, or 0.
  uint32_t FindState(uint32_t c, unsigned sym) const {
    const unsigned n = NumStats(c);
    if (n == 1) return Sym(OneState(c)) == sym ? OneState(c) : 0;
    uint32_t s = Stats(c);
    for (unsigned i = 0; i < n; ++i, s += kStateSize)
      if (Sym(s) == sym) return s;
    return 0;
  }

  // A symbol is masked while its CharMask entry equals EscCount. Raising EscCount thus unmasks
  // everything at once, and the array needs clearing only when the byte wraps to 0.
  void ClearMask() {
    EscCount = 1;
    std::memset(CharMask, 0, sizeof CharMask);
  }

  // Picks the adaptive probability of the single symbol: the row is its frequency less one, the
  // column comes from the suffix's symbol count and the previous success. After a failure it still
  // returns a valid reference, so callers must test Failed before they use it.
  uint16_t& BinProb() {
    const uint32_t rs = OneState(MinContext);
    const uint32_t suffix = Suffix(MinContext);
    const unsigned f = Freq(rs);
    if (suffix == 0 || f == 0 || f > 128) {
      Failed = true;
      return BinSumm[0][0];
    }
    return BinSumm[f - 1][PrevSuccess + kIndex.ns2BSIndx[NumStats(suffix) - 1]];
  }

  // Model start: the order-0 context with every symbol once, and above it one
  // context per order holding symbol 0, as if the text began with zeros.
  void Restart() {
    ClearMask();
    A.Init();
    B = A.Base();
    uint32_t c = A.AllocContext();
    SetNumStats(c, 256);
    // 256 symbols of frequency 1, plus 1 for the escape.
    SetSummFreq(c, 257);
    SetSuffix(c, 0);
    const uint32_t stats = A.AllocUnits(256 * kStateSize / PPMSubAllocator::kUnitSize);
    SetStats(c, stats);
    for (unsigned i = 0; i < 256; ++i) PutState(stats + i * kStateSize, State{static_cast<uint8_t>(i), 1, 0});
    uint32_t fs = stats;
    for (int k = 1; k <= MaxOrder; ++k) {
      const uint32_t child = A.AllocContext();
      SetNumStats(child, 1);
      PutState(OneState(child), State{0, 1, 0});
      SetSuffix(child, c);
      // Each context's state for symbol 0 leads to the context one order higher.
      SetSucc(fs, child);
      c = child;
      fs = OneState(child);
    }
    // The longest context follows itself on symbol 0, so a run of zeros stays at full order.
    SetSucc(fs, c);
    MinContext = MaxContext = c;
    FoundState = fs;
    OrderFall = 0;
    PrevSuccess = 0;
    InitEsc = 0;
    NumMasked = 0;
    for (int i = 0; i < 128; ++i)
      for (int k = 0; k < 16; ++k) BinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 43; ++i)
      for (int k = 0; k < 8; ++k) SEE2Cont[i][k].Init(4 * i + 10);
    // At this Shift, Update does nothing; MakeEscFreq2 hands this entry out for the 256-symbol
    // context with a fixed escape count of 1.
    DummySEE2Cont.Shift = kPeriodBits;
    DummySEE2Cont.Summ = 0;
    DummySEE2Cont.Count = 64;
  }

  // Links both ways: the child's suffix is the parent, and the state at pStats now leads to the
  // child.
  uint32_t CreateChild(uint32_t parent, uint32_t pStats, const State& first) {
    const uint32_t c = A.AllocContext();
    if (c == 0) return 0;
    SetNumStats(c, 1);
    PutState(OneState(c), first);
    SetSuffix(c, parent);
    SetSucc(pStats, c);
    return c;
  }

  // Makes the contexts that follow FoundState up to the longest one known,
  // reading the symbol that followed them from the text area. Returns the new
  // context, or 0 when memory ran out (or the model is inconsistent).
  uint32_t CreateSuccessors(bool skip, uint32_t p1) {
    uint32_t pc = MinContext;
    const uint32_t upBranch = Succ(FoundState);
    const unsigned fsSymbol = Sym(FoundState);
    // Collects the states whose successor is still the same text position; each of them gets a new
    // context below.
    uint32_t ps[kMaxOrderLimit + 2];
    int n = 0;
    uint32_t p = 0;
    bool loop = true;
    // With skip set, FoundState is already at full order, and a context of its own would be one
    // order too long. It is left out here, and the caller links it to the context returned.
    if (!skip) {
      ps[n++] = FoundState;
      if (Suffix(pc) == 0) loop = false;
    }
    if (loop) {
      // p1 is the suffix state UpdateModel has already looked up, which saves one search; 0 means
      // it was not looked up.
      bool entry = p1 != 0;
      if (entry) {
        p = p1;
        pc = Suffix(pc);
      }
      for (;;) {
        if (!entry) {
          pc = Suffix(pc);
          p = FindState(pc, fsSymbol);
          if (p == 0) return Fail();
        }
        entry = false;
        // A different successor means this shorter context already has its follower, so the new
        // contexts are built on top of that one.
        if (Succ(p) != upBranch) {
          pc = Succ(p);
          if (!IsContext(pc)) return Fail();
          break;
        }
        if (n >= kMaxOrderLimit + 2) return Fail();
        ps[n++] = p;
        if (Suffix(pc) == 0) break;
      }
    }
    if (n == 0) return pc;
    // The byte at upBranch is the symbol that followed, so the position must lie inside the text
    // written so far.
    if (upBranch < A.heapStart || upBranch >= A.pText) return Fail();
    State up{B[upBranch], 0, upBranch + 1};
    if (NumStats(pc) != 1) {
      const uint32_t s = FindState(pc, up.Symbol);
      if (s == 0) return Fail();
      // The new state's starting frequency is scaled from the symbol's weight in the shorter
      // context. With frequency 5, sum 20 and 4 symbols, cf is 4 and s0 is 12, so f is 1 (20 > 12)
      // and the state starts at 2. With cf 10 and s0 5, f is 34 / 10 = 3 and it starts at 4.
      const unsigned cf = Freq(s) - 1;
      const unsigned s0 = SummFreq(pc) - NumStats(pc) - cf;
      unsigned f;
      if (2 * cf <= s0)
        f = 5 * cf > s0;
      else
        f = s0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
      up.Freq = static_cast<uint8_t>(1 + f);
    } else {
      up.Freq = static_cast<uint8_t>(Freq(OneState(pc)));
    }
    // States were collected from long to short, so popping them creates the shortest context
    // first, and each new one can serve as suffix of the next.
    do {
      pc = CreateChild(pc, ps[--n], up);
      if (pc == 0) return 0;
    } while (n != 0);
    return pc;
  }

  uint32_t Fail() {
    Failed = true;
    return 0;
  }

  void UpdateModel() {
    // A copy from before the update; its frequency is still needed below.
    const State fs0 = GetState(FoundState);
    uint32_t fsSuccessor = fs0.Successor;
    uint32_t p = 0;
    uint32_t pc;
    // While the symbol is still rare here, below 31, its count in the suffix context is raised as
    // well. The cap of 115 keeps that count under the rescale limit, so no Rescale is needed on
    // this path.
    if (fs0.Freq < kMaxFreq / 4 && (pc = Suffix(MinContext)) != 0) {
      if (NumStats(pc) != 1) {
        p = Stats(pc);
        if (Sym(p) != fs0.Symbol) {
          p = FindState(pc, fs0.Symbol);
          if (p == 0) {
            Failed = true;
            return;
          }
          if (Freq(p) >= Freq(p - kStateSize)) {
            SwapStates(p, p - kStateSize);
            p -= kStateSize;
          }
        }
        if (Freq(p) < kMaxFreq - 9) {
          SetFreq(p, Freq(p) + 2);
          SetSummFreq(pc, SummFreq(pc) + 2);
        }
      } else {
        p = OneState(pc);
        SetFreq(p, Freq(p) + (Freq(p) < 32));
      }
    }
    if (OrderFall == 0) {
      MinContext = MaxContext = CreateSuccessors(true, p);
      // A 0 may also come from Fail(). Restart does not reset Failed, so the body loop still stops
      // in that case.
      if (MinContext == 0) return RestartAfterFull();
      SetSucc(FoundState, MinContext);
      return;
    }
    // The text area keeps the symbols seen, so that a context can be made later from a mere
    // position. It grows towards the units, and meeting them counts as running out of memory.
    B[A.pText++] = fs0.Symbol;
    uint32_t successor = A.pText;
    if (A.pText >= A.unitsStart) return RestartAfterFull();
    if (fsSuccessor != 0) {
      if (!IsContext(fsSuccessor)) {
        fsSuccessor = CreateSuccessors(false, p);
        if (fsSuccessor == 0) return RestartAfterFull();
      }
      // Back at full order, new states can point straight at the successor context, so the text
      // byte just added is given back if there are contexts to extend.
      if (--OrderFall == 0) {
        successor = fsSuccessor;
        A.pText -= (MaxContext != MinContext);
      }
    } else {
      // A first use of this symbol here: remember the text position and carry on from MinContext,
      // with OrderFall unchanged.
      SetSucc(FoundState, successor);
      fsSuccessor = MinContext;
    }
    const unsigned ns = NumStats(MinContext);
    // Weight of the other symbols in MinContext, with one count per symbol taken off. If
    // MinContext is binary, no escape took place, the loop below does not run and the value goes
    // unused.
    const unsigned s0 = SummFreq(MinContext) - ns - (fs0.Freq - 1u);
    // Adds the symbol to each context that escaped, from the longest down to, but not including,
    // the one that had it.
    for (pc = MaxContext; pc != MinContext; pc = Suffix(pc)) {
      if (pc == 0) {
        Failed = true;
        return;
      }
      unsigned ns1 = NumStats(pc);
      if (ns1 != 1) {
        // A unit holds two states, so an even count means the array is full. ExpandUnits may
        // return another offset, which has to be stored.
        if ((ns1 & 1) == 0) {
          const uint32_t stats = A.ExpandUnits(Stats(pc), static_cast<int>(ns1 >> 1));
          if (stats == 0) return RestartAfterFull();
          SetStats(pc, stats);
        }
        const unsigned sf = SummFreq(pc);
        // Raises the escape share of contexts that are small beside MinContext. With ns1 3, ns 12
        // and sf 20, the sum grows by 1 + 2 to 23.
        SetSummFreq(pc, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
      } else {
        const uint32_t s = A.AllocUnits(1);
        if (s == 0) return RestartAfterFull();
        // The state must be copied out before SetStats and SetSummFreq overwrite its bytes.
        PutState(s, GetState(OneState(pc)));
        SetStats(pc, s);
        if (Freq(s) < kMaxFreq / 4 - 1)
          SetFreq(s, Freq(s) * 2);
        else
          SetFreq(s, kMaxFreq - 4);
        SetSummFreq(pc, Freq(s) + InitEsc + (ns > 3));
      }
      // Chooses the first frequency from the symbol's weight in MinContext. With frequency 5, a
      // sum of 10 and s0 30, cf is 160 and sf 40: 160 < 240, so the symbol starts at 1 + 1 + 1 = 3
      // and the sum grows by 3. With s0 5, sf is 15 and 160 >= 135, so it starts at 5 and the sum
      // grows by 5.
      unsigned cf = 2 * fs0.Freq * (SummFreq(pc) + 6);
      const unsigned sf = s0 + SummFreq(pc);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(pc, SummFreq(pc) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(pc, SummFreq(pc) + cf);
      }
      const uint32_t s = Stats(pc) + ns1 * kStateSize;
      PutState(s, State{fs0.Symbol, static_cast<uint8_t>(cf), successor});
      SetNumStats(pc, ++ns1);
    }
    MaxContext = MinContext = fsSuccessor;
  }

  void RestartAfterFull() {
    ++Restarts;
    Restart();
    // A zero EscCount makes NextContext clear the mask once more.
    EscCount = 0;
  }

  // Halves the frequencies of MinContext (keeping at least 1 where the order
  // has fallen), drops symbols that reach 0, and keeps the states sorted.
  void Rescale() {
    const uint32_t mc = MinContext;
    const unsigned oldNS = NumStats(mc);
    const uint32_t stats = Stats(mc);
    // Brings the found state to the front, moving those before it one place back.
    for (uint32_t p = FoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
    SetFreq(stats, Freq(stats) + 4);
    unsigned summ = SummFreq(mc) + 4;
    // Once each state's old frequency has been subtracted, escFreq is the part of the sum that
    // belongs to no symbol.
    int escFreq = static_cast<int>(summ) - static_cast<int>(Freq(stats));
    // Rounds up below full order, so a frequency of 1 stays 1; at full order it becomes 0 and the
    // symbol is dropped.
    const unsigned adder = OrderFall != 0;
    SetFreq(stats, (Freq(stats) + adder) >> 1);
    summ = Freq(stats);
    uint32_t p = stats;
    int i = static_cast<int>(oldNS) - 1;
    do {
      p += kStateSize;
      escFreq -= static_cast<int>(Freq(p));
      SetFreq(p, (Freq(p) + adder) >> 1);
      summ += Freq(p);
      // An insertion step that puts the halved state back in descending order, which also collects
      // the zeros at the end.
      if (Freq(p) > Freq(p - kStateSize)) {
        const State tmp = GetState(p);
        uint32_t p1 = p;
        do {
          std::memmove(B + p1, B + p1 - kStateSize, kStateSize);
          p1 -= kStateSize;
        } while (p1 != stats && tmp.Freq > Freq(p1 - kStateSize));
        PutState(p1, tmp);
      }
    } while (--i);
    unsigned numStats = oldNS;
    if (Freq(p) == 0) {
      do {
        ++i;
        p -= kStateSize;
      } while (Freq(p) == 0);
      // Each dropped symbol adds one to the escape share.
      escFreq += i;
      numStats -= static_cast<unsigned>(i);
      SetNumStats(mc, numStats);
      if (numStats == 1) {
        State tmp = GetState(stats);
        // A single survivor turns into a binary state, its frequency halved in step with the
        // escape share. Frequency 64 with escFreq 5 goes to 32 and 2, then 16 and 1, and stops at
        // 16.
        do {
          tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        A.FreeUnits(stats, static_cast<int>((oldNS + 1) >> 1));
        PutState(OneState(mc), tmp);
        FoundState = OneState(mc);
        return;
      }
    }
    escFreq -= escFreq >> 1;
    SetSummFreq(mc, summ + static_cast<unsigned>(escFreq));
    const int n0 = static_cast<int>((oldNS + 1) >> 1), n1 = static_cast<int>((numStats + 1) >> 1);
    if (n0 != n1) SetStats(mc, A.ShrinkUnits(stats, n0, n1));
    FoundState = Stats(mc);
  }

  // Needs a p that is not the first state. Without a swap the state before it is at least as
  // frequent and within the limit, so the rescale test belongs only after the swap.
  void Update1(uint32_t p) {
    FoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(MinContext, SummFreq(MinContext) + 4);
    if (Freq(p) > Freq(p - kStateSize)) {
      SwapStates(p, p - kStateSize);
      FoundState = p -= kStateSize;
      if (Freq(p) > kMaxFreq) Rescale();
    }
  }

  void Update2(uint32_t p) {
    FoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(MinContext, SummFreq(MinContext) + 4);
    if (Freq(p) > kMaxFreq) Rescale();
    // Unmasks the symbols ruled out on the way down, ready for the next symbol.
    ++EscCount;
  }

  // Selects the escape estimate by the number of unmasked symbols and three yes/no tests. With ns
  // 10, 4 masked, suffix count 20 and sum 90, diff is 6: the row is 4 and the column 1 + 2 + 0 =
  // 3. GetMean takes a share out of the entry, so each call must be followed by one coding step
  // that settles it.
  SEE2Context* MakeEscFreq2(int diff, unsigned& escFreq) {
    const unsigned ns = NumStats(MinContext);
    if (ns != 256) {
      const uint32_t suffix = Suffix(MinContext);
      const int suffixNs = suffix ? static_cast<int>(NumStats(suffix)) : 0;
      SEE2Context* see = &SEE2Cont[kIndex.ns2Indx[diff - 1]][(diff < suffixNs - static_cast<int>(ns)) +
                                                              2 * (SummFreq(MinContext) < 11 * ns) +
                                                              4 * (NumMasked > diff)];
      escFreq = see->GetMean();
      return see;
    }
    escFreq = 1;
    return &DummySEE2Cont;
  }

  // After a symbol: follow a known successor directly, or update the model.
  void NextContext() {
    const uint32_t c = Succ(FoundState);
    if (OrderFall == 0 && IsContext(c)) {
      MinContext = MaxContext = c;
    } else {
      UpdateModel();
    }
    if (EscCount == 0) ClearMask();
  }

  // Symbols left unmasked in MinContext after an escape, or 0 when the
  // context cannot be coded in (damaged model).
  int UnmaskedCount() {
    // The body loops skip contexts whose symbols are all masked, so a count of 0 here points to a
    // damaged model.
    const int ns = static_cast<int>(NumStats(MinContext));
    if (ns == 1 || ns <= NumMasked) {
      Failed = true;
      return 0;
    }
    return ns - NumMasked;
  }

  // The next unmasked state after p, or 0 past the end of the array.
  uint32_t NextUnmasked(uint32_t p, uint32_t end) {
    do {
      p += kStateSize;
      if (p >= end) {
        Failed = true;
        return 0;
      }
    } while (CharMask[Sym(p)] == EscCount);
    return p;
  }

  static constexpr int kMaxOrderLimit = 16;

  PPMSubAllocator A;
  uint8_t* B = nullptr;
  int MaxOrder;
  // MaxContext is the longest context, where the symbol was first tried; MinContext is where
  // coding stands after escapes. FoundState is 0 while the symbol has not been found, which keeps
  // the body loops escaping.
  uint32_t MinContext = 0, MaxContext = 0, FoundState = 0;
  // How many orders the current context lies below full order; each step to a suffix adds one.
  int OrderFall = 0;
  int InitEsc = 0;
  int PrevSuccess = 0;
  int NumMasked = 0;
  uint8_t EscCount = 0;
  bool Failed = false;
  uint32_t Restarts = 0;
  uint8_t CharMask[256] = {};
  SEE2Context SEE2Cont[43][8];
  SEE2Context DummySEE2Cont;
  uint16_t BinSumm[128][16] = {};
};

class Encoder {
 public:
  Encoder(Model& m, RangeEncoder& rc) : m_(m), rc_(rc) {}

  // The end mark -1 equals no stored symbol, so it takes the escape branch here and in the two
  // methods below.
  void EncodeBinSymbol(int symbol) {
    const uint32_t rs = Model::OneState(m_.MinContext);
    uint16_t& bs = m_.BinProb();
    if (m_.Failed) return;
    if (static_cast<int>(m_.Sym(rs)) == symbol) {
      m_.FoundState = rs;
      m_.SetFreq(rs, m_.Freq(rs) + (m_.Freq(rs) < 128));
      rc_.EncodeShift(0, bs, kTotBits);
      // Moves the probability about 1/128 of the way to certainty: 8594 becomes 8594 + 128 - 67 =
      // 8655. The steps stop at 16352, so the escape keeps a nonempty interval.
      bs = static_cast<uint16_t>(bs + kInterval - ((bs + 32) >> 7));
      m_.PrevSuccess = 1;
    } else {
      rc_.EncodeShift(bs, kBinScale - bs, kTotBits);
      // The opposite step: 8594 becomes 8527, and 8527 >> 10 = 8 selects an InitEsc of 4. The
      // probability does not sink below 95.
      bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
      m_.InitEsc = kExpEscape[bs >> 10];
      m_.NumMasked = 1;
      m_.CharMask[m_.Sym(rs)] = m_.EscCount;
      m_.PrevSuccess = 0;
      m_.FoundState = 0;
    }
  }

  void EncodeSymbol1(int symbol) {
    const uint32_t mc = m_.MinContext;
    const unsigned scale = m_.SummFreq(mc);
    uint32_t p = m_.Stats(mc);
    if (static_cast<int>(m_.Sym(p)) == symbol) {
      m_.PrevSuccess = 2 * m_.Freq(p) > scale;
      rc_.Encode(0, m_.Freq(p), scale);
      m_.FoundState = p;
      m_.SetFreq(p, m_.Freq(p) + 4);
      m_.SetSummFreq(mc, scale + 4);
      if (m_.Freq(p) > kMaxFreq) m_.Rescale();
      return;
    }
    m_.PrevSuccess = 0;
    unsigned lo = m_.Freq(p);
    int i = static_cast<int>(m_.NumStats(mc)) - 1;
    for (;;) {
      p += kStateSize;
      if (static_cast<int>(m_.Sym(p)) == symbol) break;
      lo += m_.Freq(p);
      if (--i == 0) {
        // The escape gets what the symbol frequencies leave of the sum; if nothing is left, size 0
        // marks the coder bad.
        rc_.Encode(lo, scale > lo ? scale - lo : 0, scale);
        m_.CharMask[m_.Sym(p)] = m_.EscCount;
        m_.NumMasked = static_cast<int>(m_.NumStats(mc));
        i = m_.NumMasked - 1;
        m_.FoundState = 0;
        do {
          p -= kStateSize;
          m_.CharMask[m_.Sym(p)] = m_.EscCount;
        } while (--i);
        return;
      }
    }
    rc_.Encode(lo, m_.Freq(p), scale);
    m_.Update1(p);
  }

  void EncodeSymbol2(int symbol) {
    const uint32_t mc = m_.MinContext;
    int i = m_.UnmaskedCount();
    if (i == 0) return;
    unsigned escFreq;
    SEE2Context* see = m_.MakeEscFreq2(i, escFreq);
    const uint32_t end = m_.Stats(mc) + m_.NumStats(mc) * kStateSize;
    uint32_t p = m_.Stats(mc) - kStateSize;
    unsigned hiCnt = 0;
    do {
      p = m_.NextUnmasked(p, end);
      if (p == 0) return;
      hiCnt += m_.Freq(p);
      if (static_cast<int>(m_.Sym(p)) == symbol) {
        const unsigned lo = hiCnt - m_.Freq(p);
        uint32_t p1 = p;
        // The interval needs the total of the unmasked symbols, so the scan runs on past the
        // match.
        while (--i) {
          p1 = m_.NextUnmasked(p1, end);
          if (p1 == 0) return;
          hiCnt += m_.Freq(p1);
        }
        // Must come before Update2, which changes the frequency and may move the states.
        rc_.Encode(lo, m_.Freq(p), hiCnt + escFreq);
        see->Update();
        m_.Update2(p);
        return;
      }
      // Masked while passing, in case the scan ends in an escape; on a hit, Update2 makes these
      // marks void.
      m_.CharMask[m_.Sym(p)] = m_.EscCount;
    } while (--i);
    rc_.Encode(hiCnt, escFreq, hiCnt + escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + hiCnt + escFreq);
    m_.NumMasked = static_cast<int>(m_.NumStats(mc));
  }

 private:
  Model& m_;
  RangeEncoder& rc_;
};

// Each method repeats the model changes of its Encoder namesake, step for step. A change to one
// side has to be made on the other too.
class Decoder {
 public:
  Decoder(Model& m, RangeDecoder& rc) : m_(m), rc_(rc) {}

  void DecodeBinSymbol() {
    const uint32_t rs = Model::OneState(m_.MinContext);
    uint16_t& bs = m_.BinProb();
    if (m_.Failed) return;
    if (rc_.GetCurrentShiftCount(kTotBits) < bs) {
      m_.FoundState = rs;
      m_.SetFreq(rs, m_.Freq(rs) + (m_.Freq(rs) < 128));
      rc_.RemoveSubrange(0, bs);
      bs = static_cast<uint16_t>(bs + kInterval - ((bs + 32) >> 7));
      m_.PrevSuccess = 1;
    } else {
      rc_.RemoveSubrange(bs, kBinScale);
      bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
      m_.InitEsc = kExpEscape[bs >> 10];
      m_.NumMasked = 1;
      m_.CharMask[m_.Sym(rs)] = m_.EscCount;
      m_.PrevSuccess = 0;
      m_.FoundState = 0;
    }
  }

  void DecodeSymbol1() {
    const uint32_t mc = m_.MinContext;
    const unsigned scale = m_.SummFreq(mc);
    uint32_t p = m_.Stats(mc);
    const unsigned count = rc_.GetCurrentCount(scale);
    if (rc_.bad) return;
    unsigned hiCnt = m_.Freq(p);
    if (count < hiCnt) {
      m_.PrevSuccess = 2 * hiCnt > scale;
      rc_.RemoveSubrange(0, hiCnt);
      m_.FoundState = p;
      m_.SetFreq(p, hiCnt + 4);
      m_.SetSummFreq(mc, scale + 4);
      if (hiCnt + 4 > kMaxFreq) m_.Rescale();
      return;
    }
    m_.PrevSuccess = 0;
    int i = static_cast<int>(m_.NumStats(mc)) - 1;
    for (;;) {
      p += kStateSize;
      hiCnt += m_.Freq(p);
      if (hiCnt > count) break;
      // The value lies beyond the last symbol, so it falls in the escape interval.
      if (--i == 0) {
        rc_.RemoveSubrange(hiCnt, scale);
        m_.CharMask[m_.Sym(p)] = m_.EscCount;
        m_.NumMasked = static_cast<int>(m_.NumStats(mc));
        i = m_.NumMasked - 1;
        m_.FoundState = 0;
        do {
          p -= kStateSize;
          m_.CharMask[m_.Sym(p)] = m_.EscCount;
        } while (--i);
        return;
      }
    }
    rc_.RemoveSubrange(hiCnt - m_.Freq(p), hiCnt);
    m_.Update1(p);
  }

  void DecodeSymbol2() {
    const uint32_t mc = m_.MinContext;
    int i = m_.UnmaskedCount();
    if (i == 0) return;
    unsigned escFreq;
    SEE2Context* see = m_.MakeEscFreq2(i, escFreq);
    const uint32_t end = m_.Stats(mc) + m_.NumStats(mc) * kStateSize;
    // At most 256 unmasked states exist in a context, so the array cannot overflow.
    uint32_t ps[256];
    int n = 0;
    uint32_t p = m_.Stats(mc) - kStateSize;
    unsigned hiCnt = 0;
    do {
      p = m_.NextUnmasked(p, end);
      if (p == 0) return;
      hiCnt += m_.Freq(p);
      ps[n++] = p;
    } while (--i);
    const unsigned scale = hiCnt + escFreq;
    const unsigned count = rc_.GetCurrentCount(scale);
    if (rc_.bad) return;
    if (count < hiCnt) {
      int k = 0;
      p = ps[0];
      hiCnt = m_.Freq(p);
      while (hiCnt <= count) {
        p = ps[++k];
        hiCnt += m_.Freq(p);
      }
      rc_.RemoveSubrange(hiCnt - m_.Freq(p), hiCnt);
      see->Update();
      m_.Update2(p);
    } else {
      rc_.RemoveSubrange(hiCnt, scale);
      // Masking waits until an escape is certain; the result matches the encoder's, which marks
      // symbols as it passes them.
      for (int k = 0; k < n; ++k) m_.CharMask[m_.Sym(ps[k])] = m_.EscCount;
      see->Summ = static_cast<uint16_t>(see->Summ + scale);
      m_.NumMasked = static_cast<int>(m_.NumStats(mc));
    }
  }

 private:
  Model& m_;
  RangeDecoder& rc_;
};

}  // namespace

uint32_t PPMEncodeBody(const uint8_t* In, uint32_t InSize, uint8_t* Out, uint32_t OutCapacity, int Order,
                       uint32_t MemoryBytes, PPMBodyStats* Stats) {
  if (Order < 1 || Order > 16) return 0;
  auto m = std::make_unique<Model>(MemoryBytes, Order);
  if (!m->Ok()) return 0;
  // Stores the restart count on every return from here on. It is declared after m, so it is
  // destroyed first and the model still exists when it reads it. The earlier returns leave Stats
  // untouched.
  struct Report {
    const Model& m;
    PPMBodyStats* s;
    ~Report() {
      if (s) s->Restarts = m.Restarts;
    }
  } report{*m, Stats};
  m->Restart();
  RangeEncoder rc(Out, 0, OutCapacity);
  Encoder enc(*m, rc);
  uint32_t i = 0;
  for (;;) {
    // After the last byte, -1 is coded as a symbol no context holds, which escapes all the way
    // down and forms the end code.
    const int c = i < InSize ? In[i] : -1;
    if (m->NumStats(m->MinContext) != 1)
      enc.EncodeSymbol1(c);
    else
      enc.EncodeBinSymbol(c);
    while (m->FoundState == 0) {
      if (m->Failed || rc.bad) return 0;
      rc.Normalize();
      do {
        ++m->OrderFall;
        m->MinContext = m->Suffix(m->MinContext);
        if (m->MinContext == 0) {
          // Escaping below order 0 is the end code; a real symbol never
          // gets here.
          if (c >= 0) return 0;
          rc.Flush();
          return rc.overflow || rc.bad ? 0 : rc.Written();
        }
      } while (static_cast<int>(m->NumStats(m->MinContext)) == m->NumMasked);
      enc.EncodeSymbol2(c);
    }
    if (m->Failed || rc.bad || c < 0) return 0;
    ++i;
    m->NextContext();
    if (m->Failed) return 0;
    rc.Normalize();
    if (rc.overflow || rc.bad) return 0;
  }
}

uint32_t PPMDecodeBody(const uint8_t* In, uint32_t InSize, uint8_t* Out, uint32_t OutCapacity, int Order,
                       uint32_t MemoryBytes, PPMBodyStats* Stats) {
  if (Order < 1 || Order > 16) return 0;
  auto m = std::make_unique<Model>(MemoryBytes, Order);
  if (!m->Ok()) return 0;
  struct Report {
    const Model& m;
    PPMBodyStats* s;
    ~Report() {
      if (s) s->Restarts = m.Restarts;
    }
  } report{*m, Stats};
  m->Restart();
  // Reads the first four bytes at once, matching the encoder's flush at the end.
  RangeDecoder rc(In, 0, InSize);
  Decoder dec(*m, rc);
  uint32_t n = 0;
  for (;;) {
    if (m->NumStats(m->MinContext) != 1)
      dec.DecodeSymbol1();
    else
      dec.DecodeBinSymbol();
    while (m->FoundState == 0) {
      if (m->Failed || rc.bad) return 0;
      rc.Normalize();
      do {
        ++m->OrderFall;
        m->MinContext = m->Suffix(m->MinContext);
        // The end code. An empty original gives 0 here, the same value as a failure.
        if (m->MinContext == 0) return n;
      } while (static_cast<int>(m->NumStats(m->MinContext)) == m->NumMasked);
      dec.DecodeSymbol2();
    }
    if (m->Failed || rc.bad) return 0;
    if (n >= OutCapacity) return 0;  // more data than the caller expects
    // The symbol must be read before NextContext, which may move states or restart the model.
    Out[n++] = static_cast<uint8_t>(m->Sym(m->FoundState));
    m->NextContext();
    if (m->Failed) return 0;
    rc.Normalize();
    if (rc.bad) return 0;
  }
}

}  // namespace compression
