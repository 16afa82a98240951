#pragma once
// An ANSI view of a wide string list.
//
// TAnsiStrings is an ANSI string list that can also load and save in a
// given code page. TAnsiStringsForWideStringsAdapter answers every ANSI list
// operation from a wide list it does not own (items converted with
// WideToCodePage / CodePageToWide in its code page; 0 is SystemCodePage);
// count, objects, clearing, deleting and update state go straight through.
// Loading in a code page reads the rest of the stream as 8-bit text and
// sets the wide list's text; saving writes the wide list's text in the code
// page. Characters the code page lacks are written with its best fit or "?".
//
// Not thread-safe. REQUIRES: the wide list outlives the adapter.

#include "platform/rtl/strings.h"

class TTntStrings;

class TAnsiStrings : public TStrings {
 public:
  virtual void LoadFromStreamEx(TStream& Stream, Cardinal CodePage) = 0;
  virtual void SaveToStreamEx(TStream& Stream, Cardinal CodePage) const = 0;
};

class TAnsiStringsForWideStringsAdapter : public TAnsiStrings {
 public:
  explicit TAnsiStringsForWideStringsAdapter(TTntStrings* AWideStrings, Cardinal AAdapterCodePage = 0);

  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override;
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void Put(Integer Index, const AnsiString& S) override;
  void* GetObject(Integer Index) const override;
  void PutObject(Integer Index, void* AObject) override;
  void SetUpdateState(bool Updating) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  void LoadFromStreamEx(TStream& Stream, Cardinal CodePage) override;
  void SaveToStreamEx(TStream& Stream, Cardinal CodePage) const override;

  // The code page items are converted in (SystemCodePage for 0).
  Cardinal AdapterCodePage() const;

 private:
  TTntStrings* FWideStrings;
  Cardinal FAdapterCodePage;
};
