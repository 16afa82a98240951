#include "controls/widgets/jv_db_grid_columns_engine.h"

#include "controls/base/util/unit_versioning.h"
#include "platform/ui/db_grids.h"

bool TJvAppStoragePropertyDBGridColumnsEngine::AcceptsProperty(TObject*, TObject* AProperty) {
  return dynamic_cast<TDBGridColumns*>(AProperty) != nullptr;
}

void TJvAppStoragePropertyDBGridColumnsEngine::ReadProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath,
                                                            TObject* AObject, TObject* AProperty, bool,
                                                            bool ClearFirst) {
  // The grid lays its columns out once, after all are read.
  auto* grid = dynamic_cast<TCustomDBGrid*>(AObject);
  if (grid) grid->BeginLayout();
  try {
    if (auto* columns = dynamic_cast<TDBGridColumns*>(AProperty))
      AStorage->ReadCollection(APath, columns, ClearFirst, "Item");
  } catch (...) {
    if (grid) grid->EndLayout();
    throw;
  }
  if (grid) grid->EndLayout();
}

void TJvAppStoragePropertyDBGridColumnsEngine::WriteProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath,
                                                             TObject*, TObject* AProperty, bool) {
  if (auto* columns = dynamic_cast<TDBGridColumns*>(AProperty)) AStorage->WriteCollection(APath, columns, "Item");
}

namespace {

std::unique_ptr<TJvAppStoragePropertyBaseEngine> MakeEngine() {
  return std::make_unique<TJvAppStoragePropertyDBGridColumnsEngine>();
}

// The unit's start-up and shutdown: its version record, then the engine.
// The unit has no registered name of its own: the record carries the source
// file's name with a neutral revision and date.
struct TColumnsEngineUnit {
  util::TUnitVersionRegistration Version{util::OwnUnitVersion("jv_db_grid_columns_engine.cpp")};
  TColumnsEngineUnit() { RegisterAppStoragePropertyEngine(&MakeEngine); }
  ~TColumnsEngineUnit() { UnregisterAppStoragePropertyEngine(&MakeEngine); }
} gColumnsEngineUnit;

}  // namespace

void LinkDBGridColumnsEngine() {}
