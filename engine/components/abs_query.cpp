#include "engine/components/abs_query.h"

#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_processor.h"

TABSQuery::TABSQuery(TComponent* AOwner) : TABSDataSet(AOwner) {
  FSQL.OnChange = [this](TStrings*) { SQLChanged(); };
}

TABSQuery::~TABSQuery() {
  try {
    Disconnect();
  } catch (...) {
  }
  FSQL.OnChange = nullptr;
}

void TABSQuery::DescribeClass(TClassBuilder<TABSQuery>& c) {
  c.Property("ParamCheck", &TABSQuery::ParamCheck).Default(true);
  c.Property("RequestLive", &TABSQuery::RequestLive).Default(false);
}

void TABSQuery::SetSQL(TStrings* Value) {
  if (Value == nullptr || Value->Text() == FSQL.Text()) return;
  Disconnect();
  FSQL.Assign(*Value);
}

void TABSQuery::SQLChanged() {
  if (InState(csLoading)) return;
  Disconnect();
}

void TABSQuery::Disconnect() {
  Close();
  SetPrepared(false);
}

std::unique_ptr<TABSLocalCursor> TABSQuery::CreateCursor() {
  DatabaseError("A query has no table cursor of its own", this);
}

void TABSQuery::SetPrepared(bool Value) {
  if (Value == GetPrepared()) return;
  if (Value) {
    if (FExternalCursor != nullptr)
      throw EABSException(30141, "Cannot perform this operation on an open dataset");
    FRowsAffected = -1;
    const AnsiString text = FSQL.Text();
    if (text.size() < 2) throw EABSException(30142, "No SQL statement available");
    FContext = std::make_unique<TABSCursorQueryContext>(&GetSession());
    FContext->DatabaseName = DatabaseName;
    FContext->RequestLive = RequestLive;
    FContext->InMemory = true;
    FProcessor = std::make_unique<TABSSQLProcessor>(FContext.get());
    FProcessor->RequestLive = RequestLive;
    FProcessor->InMemory = true;
    FProcessor->SetSQLText(text);
    try {
      FProcessor->Prepare();
    } catch (...) {
      FProcessor.reset();
      FContext.reset();
      throw;
    }
  } else {
    if (FProcessor) FRowsAffected = static_cast<Integer>(FProcessor->RowsAffected);
    FProcessor.reset();
    FContext.reset();
  }
}

void TABSQuery::Execute(bool WithResult) {
  if (FSQL.GetCount() == 0) throw EABSException(20034, "No SQL statement available");
  if (!GetPrepared()) SetPrepared(true);
  if (WithResult) {
    bool readOnly = true;
    TABSSQLTable* result = FProcessor->OpenResultCursor(readOnly);
    auto* bound = dynamic_cast<TABSCursorSQLTable*>(result);
    if (bound == nullptr || bound->GetCursor() == nullptr)
      DatabaseError("The SQL statement returned no result set", this);
    FExternalCursor = bound->GetCursor();
    FResultReadOnly = readOnly || !RequestLive;
  } else {
    FProcessor->ExecSQL();
    FRowsAffected = static_cast<Integer>(FProcessor->RowsAffected);
  }
}

void TABSQuery::ExecSQL() {
  CheckInactive();
  Execute(false);
}

void TABSQuery::InternalOpen() {
  Execute(true);
  inherited::InternalOpen();
}

void TABSQuery::ReleaseExternalCursor() {
  // The result belongs to the processor: a new open runs the text again.
  SetPrepared(false);
}

void TABSQuery::InternalRefresh() { inherited::InternalRefresh(); }
