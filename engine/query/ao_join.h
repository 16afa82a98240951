#pragma once
// TABSAOJoin: joins two operators. Kinds: 0 cross, 1 inner, 2 left outer,
// 3 right outer, 4 full outer. The ON condition is tested on each candidate
// pair; NULL keys never match.
//
// Join-field pairs make it an equality join. Where the two sides' key
// values compare equal exactly when their bytes are equal (numbers with
// numbers, text with text), it is a hash join: the right side's rows are
// read once into a table by key, and the left side is walked once, each of
// its rows delivered with the right rows of its key (then, for a right or
// full join, the right rows nothing matched). The left side is only walked,
// so a left join child is not copied into a table first but delivers its
// rows as they come. Keys that are fields of a table are read from its
// record in place, and a key of one integer pair is hashed as a number.
// Other equality joins read both sides with their keys, order them by key
// and merge them run by run; without pairs every combination is tried. The rows of these two are the list of (left row,
// right row) positions so found, either side missing for a Null-extended
// row.
//
// Thread-safety: as TABSAO. Invariants: LeftJoinFields[i] is a link from
// Left and RightJoinFields[i] one from Right; the row list and the hash
// table are valid between InternalFirst and the node's materialisation.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/query/relational_operator.h"

class TABSAOJoin : public TABSAO {
 public:
  // Fields1 and Fields2 name the join fields of the two sides (either side
  // in either list), pair by pair; Using names fields present on both
  // sides; Natural pairs every two same-named fields.
  TABSAOJoin(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Left, std::unique_ptr<TABSExpression> OnCondition,
             const TABSFields* Fields2, const TABSFields* Fields1, bool Natural, Byte JoinKind,
             std::unique_ptr<TABSAO> Right, const std::vector<AnsiString>* Using = nullptr);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  Int64 InternalRecordCount() override;
  void Execute(bool ExecuteFlag, TABSExprRowSource* Outer) override;
  // Whether the join can deliver its rows as they come, without a table of
  // its own (a hash join reading its left side once).
  bool CanStream() const;

  bool IsCross, IsOuter, IsInner;
  Byte JoinKind;
  std::vector<Integer> LeftJoinFields;
  std::vector<Integer> RightJoinFields;
  std::unique_ptr<TABSExpression> OnCondition;
  bool HasJoinFields = false;

 private:
  struct TRowPair {
    TABSBookmark LeftRow = -1;
    TABSBookmark RightRow = -1;
    bool HasLeft = false;
    bool HasRight = false;
  };
  struct TSideRow {
    TABSBookmark Bookmark;
    std::vector<std::shared_ptr<TABSVariant>> Keys;
    bool NullKey = false;
  };
  void AddPair(Integer LeftLink, Integer RightLink);
  // An inner or cross join stands on a row of each side whenever a row is
  // written: expression columns read the sides' records in place.
  void BeforeFill() override;
  using TKeyReaders = std::vector<std::unique_ptr<TABSExpression>>;
  // A hash-join key's build rows: the first and the last of them, each
  // naming the next (TBuildRow::Next).
  struct TChain {
    size_t First = SIZE_MAX;
    size_t Last = SIZE_MAX;
  };
  // The chain of the key of the current row of the side Readers read, made
  // when Add and not there yet; nil when a part of the key is NULL (such a
  // key matches nothing) or, without Add, when no build row has the key.
  TChain* KeyChain(TKeyReaders& Readers, bool Add);
  void BuildHash();
  // Steps to the next row of the hash join; false at its end.
  bool NextHashRow();
  std::vector<TSideRow> ReadSide(TABSAO* Side, const std::vector<Integer>& JoinLinks);
  Byte CompareKeys(const TSideRow& A, const TSideRow& B, const std::vector<Integer>& LinksA,
                   const std::vector<Integer>& LinksB);
  void Position(const TRowPair& Pair);
  bool OnConditionHolds();
  void BuildRows();

  std::vector<TRowPair> FRows;
  size_t FRowNo = 0;
  bool FBuilt = false;

  // Hash join: the base type each key pair is compared in (all known).
  std::vector<TABSBaseFieldType> FKeyTypes;
  bool FHashed = false;
  struct TBuildRow {
    TABSBookmark Bookmark;
    size_t Next = SIZE_MAX;  // the next build row of the same key
    bool Matched = false;
  };
  std::vector<TBuildRow> FBuild;
  // The build rows' stored bytes, FBuildRowSize each in build order, while
  // they stay within BuildBytesBound (empty beyond, or where the right
  // side gives none): a matched row is shown from them instead of read.
  static constexpr size_t BuildBytesBound = size_t{1} << 20;
  std::string FBuildBytes;
  size_t FBuildRowSize = 0;
  void ShowBuildRow(size_t Row);
  // The keys of each side, read from its records in place where they can.
  TKeyReaders FLeftKeys, FRightKeys;
  // One key pair of integers: the keys are numbers.
  bool FNumberKey = false;
  std::unordered_map<Int64, TChain> FByNumber;
  std::unordered_map<std::string, TChain> FByKey;
  enum class TStage { Probing, RightRest, Done } FStage = TStage::Done;
  size_t FCandidate = SIZE_MAX;  // the left row's next build row
  bool FLeftStarted = false;   // the left row's candidates are known
  bool FLeftMatched = false;
  bool FLeftPendingNext = false;  // a Null-extended left row was delivered
  size_t FRestNo = 0;
  std::string FKey;
  TABSVariant FScratch;
};
