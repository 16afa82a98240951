#pragma once
// Wide lines and wide selection of the platform's memo controls.
//
// The wide memo operations work on any memo through its window's messages:
// on a Unicode platform positions and lengths are the control's own; on
// any other they are converted between the ANSI text and its wide form.
// Line positions need a Unicode platform (ETntInternalError otherwise).
//
// `TTntMemoStrings` is the wide line list of a memo window; in rich-edit
// mode it keeps the rich edit's line-break style (CR) and checks each
// insertion.
//
// UI thread only.

#include "platform/ui/graphics.h"
#include "platform/ui/std_controls.h"
#include "unicode/tnt_strings.h"
#include "unicode/wide_platform.h"

Integer TntMemo_GetSelStart(TCustomEdit* Memo);
void TntMemo_SetSelStart(TCustomEdit* Memo, Integer Value);
Integer TntMemo_GetSelLength(TCustomEdit* Memo);
void TntMemo_SetSelLength(TCustomEdit* Memo, Integer Value);
WideString TntMemo_GetSelText(TCustomEdit* Memo);
// The first character of a line (-1: the caret's line); negative past the
// last line.
Integer TntMemo_LineIndex(TCustomEdit* Memo, Integer Line);
// The length of the line holding character Index (-1: the first character
// of Line); 0 when that index is negative.
Integer TntMemo_LineLength(TCustomEdit* Memo, Integer Line, Integer Index = -1);

// Text measured on a canvas (its handle and font made first).
TSize WideCanvasTextExtent(TCanvas* Canvas, const WideString& Text);
Integer WideCanvasTextWidth(TCanvas* Canvas, const WideString& Text);
Integer WideCanvasTextHeight(TCanvas* Canvas, const WideString& Text);

class TTntMemoStrings : public TTntStrings {
  VELTO_CLASS(TTntMemoStrings, TTntStrings)
 public:
  TTntMemoStrings();
  TCustomMemo* Memo = nullptr;
  bool RichEditMode = false;
  TTntTextLineBreakStyle LineBreakStyle = tlbsCRLF;

  WideString Get(Integer Index) const override;
  Integer GetCount() const override;
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const WideString& S) override;
  void Put(Integer Index, const WideString& S) override;
  WideString GetTextStr() const override;
  void SetTextStr(std::u16string_view Value) override;
  void SetUpdateState(bool Updating) override;

 protected:
  // Whether the memo's window takes wide text.
  bool UnicodeWindow() const;
};
