#pragma once
// Pictures: `TGraphic`, the abstract picture (a bitmap, an icon, a JPEG, and
// the GIF and animated-cursor classes of the component library), and
// `TPicture`, the holder of any graphic that picture properties and form
// resources use. Graphic classes register with TPicture for a file
// extension, a clipboard format and a stream signature, so that files,
// streams and form resources find the class that reads them.
//
// A form resource stores a picture as the binary value "Data": the graphic's
// class name as a length-prefixed string, then what its WriteData writes
// (its SaveToStream; TBitmap prefixes the size).
//
// Not thread-safe: graphics belong to one thread at a time; the registry of
// graphic classes is filled at start-up and read afterwards (guarded).

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/graphics.h"

VELTO_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
VELTO_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
VELTO_DECLARE_EXCEPTION(EResNotFound, Exception)


VELTO_ENUM(TProgressStage, uint8_t, psStarting, psRunning, psEnding)
using TProgressEvent = TDelegate<void(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow,
                                      const TRect& R, const AnsiString& Msg)>;

class TGraphic;
using TGraphicClass = TClass;

class TGraphic : public TPersistent {
  VELTO_CLASS(TGraphic, TPersistent)
 public:
  TGraphic() = default;

  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  void LoadFromFile(const AnsiString& FileName);
  void SaveToFile(const AnsiString& FileName);
  // The graphic as clipboard data of its format; the base raises
  // EInvalidGraphicOperation "Clipboard does not support this graphic".
  virtual void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette);
  virtual void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette);

  virtual bool GetEmpty() const = 0;
  bool Empty() const { return GetEmpty(); }
  virtual Integer GetWidth() const = 0;
  virtual void SetWidth(Integer Value) = 0;
  virtual Integer GetHeight() const = 0;
  virtual void SetHeight(Integer Value) = 0;
  Integer Width() const { return GetWidth(); }
  Integer Height() const { return GetHeight(); }
  virtual bool GetTransparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  virtual HPALETTE GetPalette() const { return 0; }
  virtual void SetPalette(HPALETTE) {}
  bool GetModified() const { return FModified; }
  void SetModified(bool Value);
  // Whether Graphic shows the same picture: the same class and the same
  // saved bytes, unless a class knows better.
  virtual bool Equals(TGraphic* Graphic);

  // Draws the graphic stretched over Rect (what TCanvas::Draw and
  // StretchDraw call).
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  // Streamed as the binary value "Data" where a graphic is a property.
  void DefineProperties(TFiler* Filer) override;
  // What the "Data" value holds; the base reads and writes the graphic's
  // stream.
  virtual void ReadData(TStream& Stream);
  virtual void WriteData(TStream& Stream);

 protected:
  // A TBitmap target gets the graphic drawn on a white bitmap of its size.
  void AssignTo(TPersistent* Dest) override;
  virtual void Changed(TObject* Sender);
  void Progress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow, const TRect& R,
                const AnsiString& Msg);

 private:
  bool FTransparent = false;
  bool FModified = false;
};

class TBitmap;
class TIcon;

class TPicture : public TPersistent {
  VELTO_CLASS(TPicture, TPersistent)
 public:
  TPicture();
  ~TPicture() override;

  TGraphic* GetGraphic() const { return FGraphic.get(); }
  // Holds a copy of Value (a new graphic of its class), or nothing for nil.
  void SetGraphic(TGraphic* Value);
  // The graphic as a bitmap or icon: one of that class replaces another.
  TBitmap* GetBitmap();
  void SetBitmap(TBitmap* Value);
  TIcon* GetIcon();
  void SetIcon(TIcon* Value);
  Integer GetWidth() const;
  Integer GetHeight() const;

  // By the file's extension; EInvalidGraphic "Unknown picture file
  // extension (.%s)" when no class has registered it.
  void LoadFromFile(const AnsiString& FileName);
  void SaveToFile(const AnsiString& FileName);
  // By the stream's signature; EInvalidGraphic "Unknown picture format"
  // when no class recognises it.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette);
  void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette);

  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;
  TPersistent* GetOwner() const override { return FOwner; }
  void SetOwner(TPersistent* Owner) { FOwner = Owner; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  // The registry. Extensions are without the dot and compare ignoring case;
  // a later registration of the same extension or format wins.
  static void RegisterFileFormat(const AnsiString& Extension, const AnsiString& Description,
                                 TGraphicClass GraphicClass);
  static void RegisterClipboardFormat(Word AFormat, TGraphicClass GraphicClass);
  // Bytes that a stream of the class holds at Offset (several calls for the
  // same class: all must match).
  static void RegisterSignature(TGraphicClass GraphicClass, std::vector<std::pair<Integer, std::string>> Parts);
  static void UnregisterGraphicClass(TGraphicClass AClass);
  static bool SupportsClipboardFormat(Word AFormat);
  static TGraphicClass FindExtension(const AnsiString& Extension);
  static TGraphicClass FindSignature(const uint8_t* Data, std::size_t Size);
  // "Bitmaps (*.bmp)|*.bmp|..." for file dialogs, every registered format.
  static AnsiString GraphicFilter(TGraphicClass GraphicClass);
  // A new, empty graphic of a class (EInvalidGraphic when it is none).
  static std::unique_ptr<TGraphic> CreateGraphic(TGraphicClass GraphicClass);

 protected:
  virtual void Changed(TObject* Sender);

 private:
  void ReadData(TStream& Stream);
  void WriteData(TStream& Stream);
  void Replace(std::unique_ptr<TGraphic> G);
  void GraphicChanged(TObject* Sender);
  void GraphicProgress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow, const TRect& R,
                       const AnsiString& Msg);
  std::unique_ptr<TGraphic> FGraphic;
  TPersistent* FOwner = nullptr;
};

