#pragma once
// `TWriter`: writes a root component and what it streams as a form resource
// (form_text.h), the inverse of TReader: the root's published properties,
// then its DefineProperties values, then each child (GetChildren) the same
// way. A property is written unless it is not stored, read-only (sub-objects
// excepted), or at its default; sub-objects are written as dotted paths,
// collections as <item ... end> (when not empty), components as references
// ("Name" within the root, "Module.Name" elsewhere), handlers by the name of
// their published method. Reading the text back gives the same objects.
//
// Not thread-safe.

#include <string>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/form_text.h"
#include "platform/classes/persistent.h"

class TWriter : public TFiler {
 public:
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  static std::string WriteComponentRes(TComponent* Root);
  static classes::FormObject WriteTree(TComponent* Root);

  // The value-level interface for DefineProperties' write procedures:
  // each writes one value (a list counts as one).
  void WriteInteger(Int64 Value);
  void WriteBoolean(bool Value);
  void WriteFloat(long double Value);
  void WriteString(const AnsiString& Value);
  void WriteWideString(const WideString& Value);
  void WriteChar(char Value);
  void WriteIdent(const std::string& Ident);
  void WriteListBegin();
  void WriteListEnd();
  void WriteCollection(TCollection* Collection);
  TComponent* GetRoot() const { return FRoot; }

  void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;

 private:
  explicit TWriter(TComponent* Root) : FRoot(Root) {}
  classes::FormObject WriteObject(TComponent* Component);
  void WriteProperties(TPersistent* Instance, const std::string& Prefix,
                       std::vector<classes::FormProperty>& Out);
  std::string ReferenceName(TComponent* Target) const;
  void Emit(classes::FormValue Value);

  TComponent* FRoot;
  // Where DefineProperties values go.
  std::string FPrefix;
  std::vector<classes::FormProperty>* FOut = nullptr;
  // The value being built by a write procedure.
  classes::FormValue* FSlot = nullptr;
  bool FSlotFilled = false;
  std::vector<classes::FormValue*> FLists;
};
