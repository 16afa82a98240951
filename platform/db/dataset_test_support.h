/*
 * Turns the calls a dataset makes to its own virtual methods into lines of text, in call order, so
 * that a test can compare a whole sequence with the one it expects. Most overrides of
 * TTraceDataSet log first and then hand over to TVectorDataSet, so whatever the base sets off in
 * turn is listed after its cause. TTraceLink keeps a second, separate trace of what arrives at the
 * link. Take on either class empties its trace, so a test calls it between steps to see just the
 * lines of the step in between.
 */
#pragma once
// Test support: a vector dataset that records its virtual calls and events,
// and a link that records what reaches it. Header-only, for the tests.

#include <string>
#include <vector>

#include "platform/db/binary_field.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time_field.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"

namespace dbtest {

// The ordinal is the index, so the table must keep the order of TGetMode and the argument must be
// a declared member: gmPrior is 2 and picks the third name.
inline const char* ModeName(TGetMode m) {
  static const char* const n[] = {"gmCurrent", "gmNext", "gmPrior"};
  return n[m];
}
inline const char* ResultName(TGetResult r) {
  static const char* const n[] = {"grOK", "grBOF", "grEOF", "grError"};
  return n[r];
}
// The table must list the names in the order of TDataEvent. An event added to the enumeration
// needs its name at the same position here, or later events are logged under a neighbour's name.
inline const char* EventName(TDataEvent e) {
  static const char* const n[] = {"deFieldChange", "deRecordChange", "deDataSetChange", "deDataSetScroll",
                                  "deLayoutChange", "deUpdateRecord", "deUpdateState", "deCheckBrowseMode",
                                  "dePropertyChange", "deFieldListChange", "deFocusControl", "deParentScroll",
                                  "deConnectChange", "deReconcileError", "deDisabledStateChange"};
  return n[e];
}
// dsOpening is the last state, ordinal 12, and picks the thirteenth and last name.
inline const char* StateName(TDataSetState s) {
  static const char* const n[] = {"dsInactive", "dsBrowse", "dsEdit", "dsInsert", "dsSetKey",
                                  "dsCalcFields", "dsFilter", "dsNewValue", "dsOldValue", "dsCurValue",
                                  "dsBlockRead", "dsInternalCalc", "dsOpening"};
  return n[s];
}

// A component that keeps what it hears has gone (through a free
// notification it was given).
struct TRemovalListener : TComponent {
  using TComponent::TComponent;
  // Addresses in the order the removals were heard. They serve for comparison with a known
  // pointer; the component itself may no longer exist, so do not dereference them.
  std::vector<TComponent*> Gone;
  // The base sees the notification first, whatever the operation; only removals are then recorded.
  void Notification(TComponent* C, TOperation Op) override {
    TComponent::Notification(C, Op);
    if (Op == opRemove) Gone.push_back(C);
  }
};

// Method overrides log the method's name. The event hooks drop the "Do" prefix, so DoBeforeOpen
// appears as "BeforeOpen" and DoOnNewRecord as "OnNewRecord".
class TTraceDataSet : public TVectorDataSet {
 public:
  explicit TTraceDataSet(TComponent* AOwner) : TVectorDataSet(AOwner) {}
  std::vector<std::string> Trace;
  // While this is false new lines are dropped, but the calls run as usual and the lines already in
  // Trace stay. It lets a test leave its preparation out of the trace.
  bool Recording = true;
  // InternalPost fails this many times with an EDatabaseError.
  int PostFailures = 0;

  void Log(const std::string& s) {
    if (Recording) Trace.push_back(s);
  }
  // The swap moves the lines out and leaves Trace empty, so a second call straight after the first
  // returns an empty vector.
  std::vector<std::string> Take() {
    std::vector<std::string> t;
    t.swap(Trace);
    return t;
  }

  // Logged before the base acts, so the line appears even when the dataset already has the
  // requested state.
  void SetActive(bool Value) override {
    Log(std::string("SetActive(") + (Value ? "True" : "False") + ")");
    TVectorDataSet::SetActive(Value);
  }
  void DataEvent(TDataEvent Event, intptr_t Info) override {
    // This event alone carries the state, read before the base handles the event, as in
    // "DataEvent(deUpdateState) dsBrowse". The other events give their name only, and Info is not
    // logged.
    if (Event == deUpdateState) Log(std::string("DataEvent(deUpdateState) ") + StateName(GetState()));
    else Log(std::string("DataEvent(") + EventName(Event) + ")");
    TVectorDataSet::DataEvent(Event, Info);
  }

 protected:
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    // The base runs first because the line contains its result, for example
    // "GetRecord(gmNext)=grEOF". Lines logged during the fetch therefore come before this one, and
    // a fetch that throws leaves no GetRecord line.
    const TGetResult r = TVectorDataSet::GetRecord(Buffer, GetMode, DoCheck);
    Log(std::string("GetRecord(") + ModeName(GetMode) + ")=" + ResultName(r));
    return r;
  }
  void OpenCursor(bool InfoQuery) override {
    Log("OpenCursor");
    TVectorDataSet::OpenCursor(InfoQuery);
  }
  void CloseCursor() override {
    Log("CloseCursor");
    TVectorDataSet::CloseCursor();
  }
  void InternalOpen() override {
    Log("InternalOpen");
    TVectorDataSet::InternalOpen();
  }
  void InternalClose() override {
    Log("InternalClose");
    TVectorDataSet::InternalClose();
  }
  void InternalFirst() override {
    Log("InternalFirst");
    TVectorDataSet::InternalFirst();
  }
  void InternalLast() override {
    Log("InternalLast");
    TVectorDataSet::InternalLast();
  }
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    Log("InternalSetToRecord");
    TVectorDataSet::InternalSetToRecord(Buffer);
  }
  void InternalGotoBookmark(const Byte* Bookmark) override {
    Log("InternalGotoBookmark");
    TVectorDataSet::InternalGotoBookmark(Bookmark);
  }
  void InitRecord(TRecordBuffer Buffer) override {
    Log("InitRecord");
    TVectorDataSet::InitRecord(Buffer);
  }
  // Only logs and does not call the base, as do InternalEdit, InternalCancel and InternalRefresh
  // below.
  void InternalInsert() override { Log("InternalInsert"); }
  void InternalEdit() override { Log("InternalEdit"); }
  void InternalPost() override {
    Log("InternalPost");
    // The count drops before the throw, so a repeated post gets further each time. With
    // PostFailures = 2, two calls log "InternalPost" and throw, and the third reaches the base. A
    // failed call never gets to the base's InternalPost.
    if (PostFailures > 0) {
      --PostFailures;
      throw EDatabaseError("Post failed");
    }
    TVectorDataSet::InternalPost();
  }
  void InternalCancel() override { Log("InternalCancel"); }
  void InternalDelete() override {
    Log("InternalDelete");
    TVectorDataSet::InternalDelete();
  }
  void InternalRefresh() override { Log("InternalRefresh"); }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
    static const char* const n[] = {"bfCurrent", "bfBOF", "bfEOF", "bfInserted"};
    // bfCurrent is passed on without a line, which keeps the trace to the flags that mark a crack
    // or an inserted record. The flag's ordinal is the index into the names, so bfEOF, 2, gives
    // "SetBookmarkFlag(bfEOF)".
    if (Value != bfCurrent) Log(std::string("SetBookmarkFlag(") + n[Value] + ")");
    TVectorDataSet::SetBookmarkFlag(Buffer, Value);
  }
  // In this and the following hooks the line is written before the base's hook runs, so it is in
  // the trace even if that hook throws.
  void DoBeforeOpen() override { Log("BeforeOpen"); TVectorDataSet::DoBeforeOpen(); }
  void DoAfterOpen() override { Log("AfterOpen"); TVectorDataSet::DoAfterOpen(); }
  void DoBeforeClose() override { Log("BeforeClose"); TVectorDataSet::DoBeforeClose(); }
  void DoAfterClose() override { Log("AfterClose"); TVectorDataSet::DoAfterClose(); }
  void DoBeforeInsert() override { Log("BeforeInsert"); TVectorDataSet::DoBeforeInsert(); }
  void DoAfterInsert() override { Log("AfterInsert"); TVectorDataSet::DoAfterInsert(); }
  void DoBeforeEdit() override { Log("BeforeEdit"); TVectorDataSet::DoBeforeEdit(); }
  void DoAfterEdit() override { Log("AfterEdit"); TVectorDataSet::DoAfterEdit(); }
  void DoBeforePost() override { Log("BeforePost"); TVectorDataSet::DoBeforePost(); }
  void DoAfterPost() override { Log("AfterPost"); TVectorDataSet::DoAfterPost(); }
  void DoBeforeCancel() override { Log("BeforeCancel"); TVectorDataSet::DoBeforeCancel(); }
  void DoAfterCancel() override { Log("AfterCancel"); TVectorDataSet::DoAfterCancel(); }
  void DoBeforeDelete() override { Log("BeforeDelete"); TVectorDataSet::DoBeforeDelete(); }
  void DoAfterDelete() override { Log("AfterDelete"); TVectorDataSet::DoAfterDelete(); }
  void DoBeforeScroll() override { Log("BeforeScroll"); TVectorDataSet::DoBeforeScroll(); }
  void DoAfterScroll() override { Log("AfterScroll"); TVectorDataSet::DoAfterScroll(); }
  void DoBeforeRefresh() override { Log("BeforeRefresh"); TVectorDataSet::DoBeforeRefresh(); }
  void DoAfterRefresh() override { Log("AfterRefresh"); TVectorDataSet::DoAfterRefresh(); }
  void DoOnNewRecord() override { Log("OnNewRecord"); TVectorDataSet::DoOnNewRecord(); }
  void DoOnCalcFields() override { Log("OnCalcFields"); TVectorDataSet::DoOnCalcFields(); }
};

// A link that records the notifications it receives.
class TTraceLink : public TDataLink {
 public:
  // Independent of the dataset's trace and of its Recording switch: the link records for as long
  // as it exists.
  std::vector<std::string> Trace;
  std::vector<std::string> Take() {
    std::vector<std::string> t;
    t.swap(Trace);
    return t;
  }

 protected:
  // The link's own state is read when the notice arrives, so the line tells what a control would
  // see at that moment.
  void ActiveChanged() override { Trace.push_back(std::string("ActiveChanged ") + (Active() ? "on" : "off")); }
  void CheckBrowseMode() override { Trace.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { Trace.push_back("DataSetChanged"); }
  void DataSetScrolled(Integer Distance) override {
    Trace.push_back("DataSetScrolled " + std::to_string(Distance));
  }
  void EditingChanged() override { Trace.push_back(std::string("EditingChanged ") + (Editing() ? "on" : "off")); }
  void LayoutChanged() override { Trace.push_back("LayoutChanged"); }
  // A null Field is logged as "RecordChanged nil"; otherwise the line ends with the field's name.
  void RecordChanged(TField* Field) override {
    Trace.push_back(std::string("RecordChanged ") + (Field ? Field->GetFieldName() : "nil"));
  }
  void UpdateData() override { Trace.push_back("UpdateData"); }
};

}  // namespace dbtest
