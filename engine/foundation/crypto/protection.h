#pragma once
// `TProtection`: the chainable base of the cipher and hash classes. A
// protection processes buffers, streams and strings for one action and hands
// each call on to the protection chained behind it.
//
// Not thread-safe: one protection (and its chain) is used by one thread at a
// time. Protections are shared by reference (`std::shared_ptr`); the chain
// never leads back to itself (SetProtection refuses such a chain).

#include <functional>
#include <memory>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

VELTO_DECLARE_EXCEPTION(EProtection, Exception)

enum TPAction : Byte { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// A set of actions, bit n for action n.
using TPActions = Byte;
constexpr TPActions paAllActions = 0x1F;
constexpr TPActions ActionBit(TPAction Action) { return static_cast<TPActions>(1u << Action); }

// Called by the stream operations with the bytes done so far and the total.
using TProgressProc = std::function<void(Int64 Position, Int64 Total)>;
void SetProtectionProgress(TProgressProc Progress);

class TProtection {
 public:
  explicit TProtection(std::shared_ptr<TProtection> Protection = nullptr);
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;
  virtual ~TProtection() = default;

  const std::shared_ptr<TProtection>& GetProtection() const { return FProtection; }
  // Raises EProtection, keeping the old chain, when Value's chain reaches this.
  void SetProtection(std::shared_ptr<TProtection> Value);

  TPActions GetActions() const { return FActions; }
  void SetActions(TPActions Value) { FActions = Value; }
  bool ActionEnabled(TPAction Action) const { return (FActions & ActionBit(Action)) != 0; }

  virtual void CodeInit(TPAction Action);
  virtual void CodeDone(TPAction Action);
  virtual void CodeBuf(void* Buffer, Integer Size, TPAction Action);
  // Codes Size bytes of Source (Size < 0: the rest of it) into Dest.
  virtual void CodeStream(TStream& Source, TStream& Dest, Int64 Size, TPAction Action);
  // Decoding reads Source in the string format Format and returns plain
  // bytes; any other action codes Source and returns the result in Format.
  virtual AnsiString CodeString(const AnsiString& Source, TPAction Action, Integer Format);
  // CodeInit, CodeBuf and CodeDone over one buffer.
  virtual void CodeBuffer(void* Buffer, Integer Size, TPAction Action);

 private:
  std::shared_ptr<TProtection> FProtection;
  TPActions FActions = paAllActions;
};
