#pragma once
// The application-storage engine for a data grid's columns: a grid's
// Columns property is stored as a collection under "Count" and "Item<n>"
// (each column's published properties), and read back under one batched
// layout of the grid. It is registered with the storage's engines at
// start-up (once the grid classes are registered) and unregistered at
// shutdown.
//
// UI thread only.

#include "controls/base/jv_app_storage.h"

class TJvAppStoragePropertyDBGridColumnsEngine : public TJvAppStoragePropertyBaseEngine {
 public:
  // Accepts the platform grid's column collections.
  bool AcceptsProperty(TObject* AObject, TObject* AProperty) override;
  void ReadProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath, TObject* AObject, TObject* AProperty,
                    bool Recursive, bool ClearFirst) override;
  void WriteProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath, TObject* AObject, TObject* AProperty,
                     bool Recursive) override;
};

// Links the engine's start-up into the program (the grid's registration calls it).
void LinkDBGridColumnsEngine();
