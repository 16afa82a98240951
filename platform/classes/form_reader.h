#pragma once
// `TReader`: builds a component tree from a form resource (form_text.h).
//
// Reading a root: the resource's class must be the root's; the root takes the
// resource's name (made unique among the roots with "_1", "_2"... when
// another root already has it). Child objects are created by registered
// class name with the root as owner (an owned component of that name that
// already exists is reused), named, given their enclosing object as parent
// component, and their properties are set by name in stream order. Events
// bind to the root's published methods by name; sub-object paths
// ("Font.Style"), collections, sets, binary data, string lists
// ("Lines.Strings = (...)"), variants (numbers, strings, True, False, Null)
// and DefineProperties values are all read. All components are csLoading and csReading meanwhile.
//
// References to components: "Name" is a component of the root (or the root,
// or a registered root); "Module.Name" is a component of another root. Those
// of this root are set once the whole resource is read; those of roots that
// do not exist yet wait until the root is read (every ReadRootComponent ends
// with GlobalFixupReferences). Then csReading is cleared and Loaded runs once
// per component: the root first, then the others in stream order.
//
// A malformed resource, an unknown class, property, identifier or handler,
// or a value a setter refuses raises EReadError (EParserError) "Line %d: ...";
// the components created for the resource are freed again. Exceptions from
// Loaded pass unchanged.
//
// Not thread-safe: forms are read on the UI thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/form_text.h"
#include "platform/classes/persistent.h"

// What the next value of a DefineProperties reader is.
enum TValueType : uint8_t {
  vaNull, vaList, vaInt32, vaInt64, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
  vaSet, vaNil, vaCollection,
};

class TReader : public TFiler {
 public:
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  static void ReadRootComponent(TComponent* Root, std::string_view Text);
  // Creates the root by the resource's class name, with Owner, and reads it.
  static TComponent* ReadComponentRes(std::string_view Text, TComponent* Owner);

  // Resolves waiting references whose roots now exist.
  static void GlobalFixupReferences();
  static bool HasPendingReferences();
  // Raises EReadError naming the first reference still waiting.
  static void CheckPendingReferences();

  // The value-level interface for DefineProperties' read procedures.
  TValueType NextValue() const;
  Integer ReadInteger();
  Int64 ReadInt64();
  bool ReadBoolean();
  long double ReadFloat();
  AnsiString ReadString();
  WideString ReadWideString();
  char ReadChar();
  std::string ReadIdent();
  void ReadListBegin();
  bool EndOfList() const;
  void ReadListEnd();
  // Reads a collection value into Collection (cleared first).
  void ReadCollection(TCollection* Collection);
  TComponent* GetRoot() const { return FRoot; }

  void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;

 private:
  TReader(TComponent* Root, const classes::FormObject& Tree);
  void ReadRoot();
  void ReadChild(const classes::FormObject& Obj, TComponent* Parent);
  void ReadProperties(TPersistent* Instance, const std::vector<classes::FormProperty>& Props,
                      TComponent* Component);
  void ReadProperty(TPersistent* Instance, const classes::FormProperty& Prop, TComponent* Component);
  void SetValue(TPersistent* Instance, PPropInfo Prop, const classes::FormValue& Value,
                TComponent* Component);
  void ReadStrings(TPersistent* Instance, PPropInfo Prop, const classes::FormProperty& P);
  void ReadCollectionItems(TCollection* Collection, const classes::FormValue& Value,
                           TComponent* Component);
  void ResolveLocalFixups();
  void Rollback();

  const classes::FormValue& Take();
  const classes::FormValue* Peek() const;

  TComponent* FRoot;
  const classes::FormObject& FTree;
  std::vector<TComponent*> FLoaded;
  std::vector<TComponent*> FCreated;
  TComponent* FComponent = nullptr;  // the component whose values are being read
  // DefineProperties matching.
  const classes::FormProperty* FDefineTarget = nullptr;
  bool FDefineHandled = false;
  // The value cursor for the read procedures.
  const classes::FormValue* FTop = nullptr;
  bool FTopTaken = false;
  std::vector<std::pair<const classes::FormValue*, std::size_t>> FLists;
  int FLine = 0;
};

// Form resources compiled into the program, found by their root's class name.
void RegisterFormResource(const std::string& ClassName, std::string Text);
// The text registered for ClassName, or nullptr.
const std::string* FindFormResource(std::string_view ClassName);
// Reads the resource registered for Root's class into Root; false when
// there is none.
bool InitComponentFromResource(TComponent* Root);
