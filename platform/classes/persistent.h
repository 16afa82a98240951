#pragma once
// `TPersistent`: objects that can be copied onto each other (Assign) and
// streamed to form resources (published properties plus the extra values
// they define in DefineProperties). `TFiler` is what DefineProperties talks
// to: the form reader and writer both implement it.

#include <functional>
#include <string>

#include "platform/classes/class_builder.h"
#include "platform/rtl/stream.h"

class TReader;
class TWriter;

class TFiler {
 public:
  virtual ~TFiler() = default;
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TStreamProc = std::function<void(TStream&)>;

  // A value stored under Name beside the published properties. WriteData
  // runs only when HasData is true.
  virtual void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                              bool HasData) = 0;
  // The same for raw bytes (written as hexadecimal).
  virtual void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData,
                                    TStreamProc WriteData, bool HasData) = 0;
};

class TPersistent : public TObject {
  VELTO_CLASS(TPersistent, TObject)

 public:
  TPersistent() = default;

  // Copies Source into this object. The base asks Source to AssignTo this
  // object and raises EConvertError "Cannot assign a %s to a %s" when
  // neither side knows the other (Source may be nil).
  virtual void Assign(TPersistent* Source);
  // The name path used in messages ("Form1.Button1.Font").
  virtual std::string GetNamePath() const;
  // The object this one belongs to (a collection's owner, an item's
  // collection, a component's owner); nil at this level.
  virtual TPersistent* GetOwner() const { return nullptr; }
  // Extra values streamed beside the published properties.
  virtual void DefineProperties(TFiler* Filer);

 protected:
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] void AssignError(TPersistent* Source);
};
