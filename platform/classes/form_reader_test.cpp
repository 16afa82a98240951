/*
 * Drives TReader over small component classes defined here and compares the results, in several
 * tests also printing the tree with TWriter and expecting the same text back. The classes describe
 * their properties, events and published fields, and a resource text names them, so a class must
 * be registered before a text that uses it is read. Loaded and the form's event handlers append to
 * two logs shared by the tests, which therefore clear a log before relying on its contents. Roots
 * are visible to later reads by name, so each test deletes the roots it creates or keeps them on
 * the stack.
 */
#include "platform/classes/form_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/form_writer.h"
#include "platform/classes/global_components.h"
#include "platform/classes/reflection.h"

namespace {

// Names in the order Loaded ran. An entry ends in " (bad state)" when the component was not
// csLoading or was still csReading at that moment, so comparing the plain names checks order and
// state together.
std::vector<std::string> loadedLog;
std::vector<std::string> handlerLog;

// The enumerator names are matched against the resource text, so renaming one also means changing
// kForm and the expected error messages.
VELTO_ENUM(TFrmAlign, uint8_t, alNoneX, alTopX, alClientX)
VELTO_ENUM(TFrmFontStyle, uint8_t, fsBoldX, fsItalicX, fsUnderlineX)
using TFrmFontStyles = TSet<TFrmFontStyle>;

// Builds the type once; the static local hands the same PTypeInfo to each caller. The named values
// are read and printed as identifiers, as in "Font.Color = clBtnFaceX", while a value without a
// name, such as 12345, stays a number.
PTypeInfo TypeInfoFrmColor() {
  static const PTypeInfo t = [] {
    PTypeInfo c = DefineIntegerType("TFrmColor", otSLong, INT32_MIN, INT32_MAX);
    RegisterIntegerConsts(c, {{0, "clBlackX"}, {0x0000FF, "clRedX"}, {-16777201, "clBtnFaceX"}});
    return c;
  }();
  return t;
}

class TFrmFont : public TPersistent {
  VELTO_CLASS(TFrmFont, TPersistent)
 public:
  Integer Size = 8;
  TFrmFontStyles Style;
  Integer Color = 0;
  // Each default here must equal the member's initial value. The writer omits a property that
  // holds its default, so a changed initializer without a matching Default would drop or add lines
  // in the round trip: Button1 sets just Font.Color, and that is the one Font line printed for it.
  static void DescribeClass(TClassBuilder<TFrmFont>& c) {
    c.Property("Size", &TFrmFont::Size).Default(8);
    c.Property("Style", &TFrmFont::Style).Default(TFrmFontStyles{});
    c.Property("Color", &TFrmFont::Color).Type(TypeInfoFrmColor()).Default(0);
  }
};

// A string list streamed as a list of strings.
class TFrmStrings : public TPersistent {
  VELTO_CLASS(TFrmStrings, TPersistent)
 public:
  std::vector<AnsiString> Items;
  void DefineProperties(TFiler* f) override {
    // The last argument says whether there is data to write, so an empty list leaves no "Strings"
    // line. The read procedure works on the reader's value cursor and must take the list from
    // ReadListBegin through ReadListEnd.
    f->DefineProperty(
        "Strings",
        [this](TReader& r) {
          // Clearing first makes the streamed list replace the old content instead of being
          // appended to it.
          Items.clear();
          r.ReadListBegin();
          while (!r.EndOfList()) Items.push_back(r.ReadString());
          r.ReadListEnd();
        },
        [this](TWriter& w) {
          w.WriteListBegin();
          for (const auto& s : Items) w.WriteString(s);
          w.WriteListEnd();
        },
        !Items.empty());
  }
};

// Picture bytes streamed as binary data.
class TFrmPicture : public TPersistent {
  VELTO_CLASS(TFrmPicture, TPersistent)
 public:
  std::vector<uint8_t> Bytes;
  void DefineProperties(TFiler* f) override {
    f->DefineBinaryProperty(
        "Data",
        [this](TStream& s) {
          // The stream holds just the bytes of this value, so its size is the length to allocate
          // before reading. The text 00017F80FF gives five bytes.
          Bytes.resize(static_cast<std::size_t>(s.Size()));
          s.ReadBuffer(Bytes.data(), static_cast<Integer>(Bytes.size()));
        },
        [this](TStream& s) { s.WriteBuffer(Bytes.data(), static_cast<Integer>(Bytes.size())); },
        !Bytes.empty());
  }
};

class TFrmTitle : public TPersistent {
  VELTO_CLASS(TFrmTitle, TPersistent)
 public:
  AnsiString Caption;
  static void DescribeClass(TClassBuilder<TFrmTitle>& c) { c.Property("Caption", &TFrmTitle::Caption); }
};

class TFrmColumn : public TCollectionItem {
  VELTO_CLASS(TFrmColumn, TCollectionItem)
 public:
  // The constructor takes the collection, which lets the collection create items itself when the
  // reader meets "item".
  explicit TFrmColumn(TCollection* c) : TCollectionItem(c) {}
  AnsiString FieldName;
  Integer Width = 64;
  bool Visible = true;
  TFrmTitle* GetTitle() const { return FTitle.get(); }
  static void DescribeClass(TClassBuilder<TFrmColumn>& c) {
    c.Property("FieldName", &TFrmColumn::FieldName);
    // The second item in kForm has no Width, keeps 64 and is printed without the line again; both
    // depend on this default matching the initializer.
    c.Property("Width", &TFrmColumn::Width).Default(64);
    c.Property("Visible", &TFrmColumn::Visible).Default(true);
    // There is a getter but no setter: "Title.Caption" is set inside the object the column already
    // owns, and that object is not replaced.
    c.Property("Title", &TFrmColumn::GetTitle);
  }

 private:
  std::unique_ptr<TFrmTitle> FTitle = std::make_unique<TFrmTitle>();
};

class TFrmSource : public TComponent {
  VELTO_CLASS(TFrmSource, TComponent)
 public:
  using TComponent::TComponent;
  bool Enabled = false;
  void Loaded() override {
    // The state is sampled before the inherited Loaded runs, so nothing that call changes can
    // affect the entry.
    loadedLog.push_back(GetName() + (InState(csLoading) && !InState(csReading) ? "" : " (bad state)"));
    TComponent::Loaded();
  }
  static void DescribeClass(TClassBuilder<TFrmSource>& c) {
    c.Property("Enabled", &TFrmSource::Enabled).Default(false);
  }
};

// A control has an owner and a parent, and they differ: the reader makes the root the owner of
// each component, while the parent records the nesting in the text. Button1 is owned by Form1 but
// has Panel1 as its parent.
class TFrmControl : public TComponent {
  VELTO_CLASS(TFrmControl, TComponent)
 public:
  using TComponent::TComponent;
  Integer Left = 0, Top = 0;
  AnsiString Caption;
  WideString Hint;
  TFrmAlign Align = alNoneX;
  TNotifyEvent OnClick;
  TFrmFont* GetFont() const { return FFont.get(); }

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(TComponent* p) override { FParent = p; }
  void GetChildren(const TGetChildProc& proc, TComponent* root) override {
    // Searches the root's components and not this control's own, because nested controls are owned
    // by the root. For Panel1 this yields Button1 and then Grid1, the order in which they were
    // read, which keeps the printed text equal to the source.
    for (Integer i = 0; i < root->GetComponentCount(); ++i)
      if (root->GetComponent(i)->GetParentComponent() == this) proc(root->GetComponent(i));
  }
  void Loaded() override {
    loadedLog.push_back(GetName() + (InState(csLoading) && !InState(csReading) ? "" : " (bad state)"));
    TComponent::Loaded();
  }
  static void DescribeClass(TClassBuilder<TFrmControl>& c) {
    // Left and Top declare no default, so they are printed even when 0; that is why the round-trip
    // texts spell out "Left = 0". Align has a default and disappears when it is alNoneX.
    c.Property("Left", &TFrmControl::Left);
    c.Property("Top", &TFrmControl::Top);
    c.Property("Caption", &TFrmControl::Caption);
    c.Property("Hint", &TFrmControl::Hint);
    c.Property("Align", &TFrmControl::Align).Default(alNoneX);
    c.Property("Font", &TFrmControl::GetFont);
    c.Property("OnClick", &TFrmControl::OnClick);
  }

 private:
  // Not owned; the root owns the parent as well as this control.
  TComponent* FParent = nullptr;
  std::unique_ptr<TFrmFont> FFont = std::make_unique<TFrmFont>();
};

class TFrmPanel : public TFrmControl {
  VELTO_CLASS(TFrmPanel, TFrmControl)
 public:
  using TFrmControl::TFrmControl;
};

class TFrmButton : public TFrmControl {
  VELTO_CLASS(TFrmButton, TFrmControl)
 public:
  using TFrmControl::TFrmControl;
};

class TFrmGrid : public TFrmControl {
  VELTO_CLASS(TFrmGrid, TFrmControl)
 public:
  using TFrmControl::TFrmControl;
  using TDrawCell = TDelegate<void(TObject* Sender, Integer Col, Integer Row)>;
  TDrawCell OnDrawCell;
  TFrmSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TFrmSource* v) {
    // The old source is released before the pointer is overwritten, since it is needed for that
    // call. Registering with the new source matters because it may belong to another root and be
    // destroyed first. A null value just detaches.
    if (FDataSource) FDataSource->RemoveFreeNotification(this);
    FDataSource = v;
    if (v) v->FreeNotification(this);
  }
  TOwnedCollection* GetColumns() const { return FColumns.get(); }
  // Copies the items into the grid's own collection; the argument stays with the caller and
  // FColumns is not replaced.
  void SetColumns(TOwnedCollection* v) { FColumns->Assign(v); }
  // The downcast holds because FColumns is constructed with TFrmColumn as its item class.
  TFrmColumn* Column(Integer i) const { return static_cast<TFrmColumn*>(FColumns->GetItem(i)); }
  TFrmStrings* GetLines() const { return FLines.get(); }
  TFrmPicture* GetPicture() const { return FPicture.get(); }
  void Notification(TComponent* c, TOperation op) override {
    TFrmControl::Notification(c, op);
    // Clears the member directly instead of calling SetDataSource, which would call back into a
    // component that is being destroyed.
    if (op == opRemove && c == FDataSource) FDataSource = nullptr;
  }
  static void DescribeClass(TClassBuilder<TFrmGrid>& c) {
    c.Property("DataSource", &TFrmGrid::GetDataSource, &TFrmGrid::SetDataSource);
    c.Property("Columns", &TFrmGrid::GetColumns, &TFrmGrid::SetColumns);
    c.Property("Lines", &TFrmGrid::GetLines);
    c.Property("Picture", &TFrmGrid::GetPicture);
    c.Property("OnDrawCell", &TFrmGrid::OnDrawCell);
  }

 private:
  TFrmSource* FDataSource = nullptr;
  std::unique_ptr<TOwnedCollection> FColumns =
      std::make_unique<TOwnedCollection>(this, TFrmColumn::StaticClass());
  std::unique_ptr<TFrmStrings> FLines = std::make_unique<TFrmStrings>();
  std::unique_ptr<TFrmPicture> FPicture = std::make_unique<TFrmPicture>();
};

class TFrmRoot : public TComponent {
  VELTO_CLASS(TFrmRoot, TComponent)
 public:
  using TComponent::TComponent;
  // Non-visual components, then the controls placed directly on the root.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override {
    for (Integer i = 0; i < GetComponentCount(); ++i) {
      // A component is reported here if it has no parent concept or sits directly on the root.
      // Button1 and Grid1 in kForm are skipped, as Panel1 reports them; without the test they
      // would be printed twice. The root argument is unused because the root's own components are
      // what is listed.
      TComponent* c = GetComponent(i);
      if (!c->HasParent() || c->GetParentComponent() == this) proc(c);
    }
    (void)root;
  }
  void Loaded() override {
    loadedLog.push_back(GetName() + (InState(csLoading) && !InState(csReading) ? "" : " (bad state)"));
    TComponent::Loaded();
  }
};

// Adds nothing to TFrmRoot but its class name, which lets it serve as the other root of a
// reference and as a root whose class does not match kForm.
class TFrmModule : public TFrmRoot {
  VELTO_CLASS(TFrmModule, TFrmRoot)
 public:
  using TFrmRoot::TFrmRoot;
};

class TFrmForm : public TFrmRoot {
  VELTO_CLASS(TFrmForm, TFrmRoot)
 public:
  using TFrmRoot::TFrmRoot;
  AnsiString Caption;
  // A plain reference with no free notification behind it. In kForm it names Grid1, which appears
  // further down the text, so it can be set only after the whole resource is read.
  TFrmControl* ActiveControl = nullptr;
  TNotifyEvent OnShow;
  // Filled with the components of the same name when they are read, through the Field entries in
  // DescribeClass. The form owns the components, so these pointers must not be deleted.
  TFrmPanel* Panel1 = nullptr;
  TFrmButton* Button1 = nullptr;
  TFrmGrid* Grid1 = nullptr;

  void FormShow(TObject*) { handlerLog.push_back("FormShow"); }
  void Button1Click(TObject* sender) {
    // The cast needs a sender that is a TComponent. Button1 and Grid1 share this handler, and the
    // logged name tells which one fired.
    handlerLog.push_back("Button1Click from " + static_cast<TComponent*>(sender)->GetName());
  }
  // Its parameters fit TDrawCell but not TNotifyEvent, so the name also serves to check that
  // binding it to OnClick is refused.
  void Grid1DrawCell(TObject*, Integer col, Integer row) {
    handlerLog.push_back("draw " + std::to_string(col) + "," + std::to_string(row));
  }
  static void DescribeClass(TClassBuilder<TFrmForm>& c) {
    c.Property("Caption", &TFrmForm::Caption);
    c.Property("ActiveControl", &TFrmForm::ActiveControl);
    c.Property("OnShow", &TFrmForm::OnShow);
    // Events are bound by these strings, not by the C++ names, so a handler without an entry here
    // raises "Method ... not found".
    c.Method("FormShow", &TFrmForm::FormShow);
    c.Method("Button1Click", &TFrmForm::Button1Click);
    c.Method("Grid1DrawCell", &TFrmForm::Grid1DrawCell);
    c.Field("Panel1", &TFrmForm::Panel1);
    c.Field("Button1", &TFrmForm::Button1);
    c.Field("Grid1", &TFrmForm::Grid1);
  }
};

void RegisterAll() {
  // The static initializer runs once per process, so each test can call this first and still works
  // when run alone or in another order. TBuiltForm and TFrmLookup are registered by the tests that
  // use them.
  static const bool done = [] {
    RegisterClasses({TFrmSource::StaticClass(), TFrmPanel::StaticClass(), TFrmButton::StaticClass(),
                     TFrmGrid::StaticClass(), TFrmForm::StaticClass(), TFrmModule::StaticClass()});
    return true;
  }();
  (void)done;
}

// Compared character by character with the writer's output, so the two-space indentation and line
// breaks are part of the test. Enabled is True because the default, False, would not be printed.
const std::string kModule =
    "object Module1: TFrmModule\n"
    "  object Source1: TFrmSource\n"
    "    Enabled = True\n"
    "  end\n"
    "end\n";

// Laid out as the writer prints it: properties in the order DescribeClass lists them, inherited
// ones first, and child objects after the properties. Caption is an AnsiString, so its #232 is a
// code page byte; Hint is a WideString, so its #269 is a Unicode value.
const std::string kForm =
    "object Form1: TFrmForm\n"
    "  Caption = 'V'#253'sledky fotbal'\n"
    "  ActiveControl = Grid1\n"
    "  OnShow = FormShow\n"
    "  object LocalSource: TFrmSource\n"
    "  end\n"
    "  object Panel1: TFrmPanel\n"
    "    Left = 0\n"
    "    Top = 0\n"
    "    Align = alClientX\n"
    "    Font.Size = 13\n"
    "    Font.Style = [fsBoldX, fsUnderlineX]\n"
    "    Font.Color = clBtnFaceX\n"
    "    object Button1: TFrmButton\n"
    "      Left = 8\n"
    "      Top = -16\n"
    "      Caption = 'Zobraz '#232'l'#225'nek'\n"
    "      Hint = 'Seznam '#269'l'#225'nk'#367\n"
    "      Font.Color = 12345\n"
    "      OnClick = Button1Click\n"
    "    end\n"
    "    object Grid1: TFrmGrid\n"
    "      Left = 8\n"
    "      Top = 40\n"
    "      OnClick = Button1Click\n"
    "      DataSource = Module1.Source1\n"
    "      Columns = <\n"
    "        item\n"
    "          FieldName = 'kolo'\n"
    "          Width = 30\n"
    "          Title.Caption = 'Kolo'\n"
    "        end\n"
    "        item\n"
    "          FieldName = 'dom'\n"
    "          Visible = False\n"
    "        end>\n"
    "      Lines.Strings = (\n"
    "        'first'\n"
    "        'second')\n"
    "      Picture.Data = {\n"
    "        00017F80FF}\n"
    "      OnDrawCell = Grid1DrawCell\n"
    "    end\n"
    "  end\n"
    "end\n";

TEST(FormReader, BuildsTheTreeSetsEveryPropertyAndWritesTheSameText) {
  RegisterAll();
  loadedLog.clear();
  handlerLog.clear();
  // Read before the form, so that Module1 exists when "DataSource = Module1.Source1" is met and
  // the reference need not wait.
  auto* module = static_cast<TFrmModule*>(TReader::ReadComponentRes(kModule, nullptr));
  auto* form = new TFrmForm(nullptr);
  TReader::ReadRootComponent(form, kForm);

  // Each read runs Loaded for its own root first and then for the others in stream order, nested
  // controls included.
  EXPECT_EQ(loadedLog, (std::vector<std::string>{"Module1", "Source1", "Form1", "LocalSource",
                                                 "Panel1", "Button1", "Grid1"}));
  EXPECT_FALSE(form->InState(csLoading));
  EXPECT_FALSE(form->Grid1->InState(csLoading));
  EXPECT_EQ(form->GetName(), "Form1");
  EXPECT_EQ(form->Caption, "V\xfdsledky fotbal");
  // LocalSource, Panel1, Button1 and Grid1: nesting does not change the owner, so the two controls
  // inside the panel count as well.
  EXPECT_EQ(form->GetComponentCount(), 4);
  ASSERT_NE(form->Button1, nullptr);
  ASSERT_NE(form->Grid1, nullptr);
  EXPECT_EQ(form->ActiveControl, form->Grid1);  // a reference to a later object
  EXPECT_EQ(form->Button1->GetParentComponent(), form->Panel1);
  EXPECT_EQ(form->Panel1->Align, alClientX);
  EXPECT_EQ(form->Panel1->GetFont()->Size, 13);
  EXPECT_EQ(form->Panel1->GetFont()->Style, (TFrmFontStyles{fsBoldX, fsUnderlineX}));
  EXPECT_EQ(form->Panel1->GetFont()->Color, -16777201);
  EXPECT_EQ(form->Button1->Top, -16);
  // The same letter in two encodings: byte 0xE8 of code page 1250 is the character U+010D, which
  // the wide Hint below holds directly.
  EXPECT_EQ(form->Button1->Caption, "Zobraz \xe8l\xe1nek");
  EXPECT_EQ(form->Button1->Hint, u"Seznam \u010dl\u00e1nk\u016f");
  EXPECT_EQ(form->Grid1->GetDataSource(), module->FindComponent("Source1"));
  EXPECT_TRUE(static_cast<TFrmSource*>(module->FindComponent("Source1"))->Enabled);
  ASSERT_EQ(form->Grid1->GetColumns()->GetCount(), 2);
  EXPECT_EQ(form->Grid1->Column(0)->FieldName, "kolo");
  EXPECT_EQ(form->Grid1->Column(0)->Width, 30);
  EXPECT_EQ(form->Grid1->Column(0)->GetTitle()->Caption, "Kolo");
  EXPECT_FALSE(form->Grid1->Column(1)->Visible);
  EXPECT_EQ(form->Grid1->Column(1)->Width, 64);
  EXPECT_EQ(form->Grid1->GetLines()->Items, (std::vector<AnsiString>{"first", "second"}));
  EXPECT_EQ(form->Grid1->GetPicture()->Bytes, (std::vector<uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xFF}));

  // Handlers bound by name call the form's methods.
  form->OnShow(form);
  form->Button1->OnClick(form->Button1);
  form->Grid1->OnClick(form->Grid1);
  form->Grid1->OnDrawCell(form->Grid1, 2, 3);
  EXPECT_EQ(handlerLog, (std::vector<std::string>{"FormShow", "Button1Click from Button1",
                                                  "Button1Click from Grid1", "draw 2,3"}));
  EXPECT_TRUE(form->Button1->OnClick == TNotifyEvent(form, &TFrmForm::Button1Click));

  // Must come before the module is deleted: afterwards DataSource is null, and the form's text
  // would lack the line "DataSource = Module1.Source1".
  EXPECT_EQ(TWriter::WriteComponentRes(module), kModule);
  EXPECT_EQ(TWriter::WriteComponentRes(form), kForm);

  // The other module going clears the reference through free notification.
  delete module;
  EXPECT_EQ(form->Grid1->GetDataSource(), nullptr);
  delete form;
}

TEST(FormReader, ReferenceToAModuleReadLaterWaitsForIt) {
  RegisterAll();
  const std::string form =
      "object LateForm: TFrmForm\n"
      "  object Grid1: TFrmGrid\n"
      "    Left = 0\n"
      "    Top = 0\n"
      "    DataSource = LateModule.Source1\n"
      "  end\n"
      "end\n";
  auto* f = static_cast<TFrmForm*>(TReader::ReadComponentRes(form, nullptr));
  // A reference to a root that does not exist yet is no error; the property stays null and the
  // read succeeds.
  EXPECT_EQ(f->Grid1->GetDataSource(), nullptr);
  EXPECT_TRUE(TReader::HasPendingReferences());
  try {
    TReader::CheckPendingReferences();
    ADD_FAILURE();
  } catch (const EReadError& e) {
    // The line is that of the DataSource assignment within the form's text, so the position is
    // kept for as long as the reference waits.
    EXPECT_EQ(e.Message, "Line 5: Unresolved reference to LateModule.Source1 (in LateForm)");
  }
  std::string module = kModule;
  // Replaces the first occurrence, the object's name, and leaves the class name alone: "object
  // LateModule: TFrmModule".
  module.replace(module.find("Module1"), 7, "LateModule");
  auto* m = TReader::ReadComponentRes(module, nullptr);
  // No explicit fixup call is needed, since reading any root ends with GlobalFixupReferences; here
  // it completes a form that was read earlier.
  EXPECT_EQ(f->Grid1->GetDataSource(), m->FindComponent("Source1"));
  EXPECT_FALSE(TReader::HasPendingReferences());

  // A form destroyed while it waits leaves nothing dangling behind.
  auto* g = TReader::ReadComponentRes(
      "object Waiting: TFrmForm\n  object G: TFrmGrid\n    Left = 0\n    Top = 0\n"
      "    DataSource = NeverRead.Source1\n  end\nend\n",
      nullptr);
  EXPECT_TRUE(TReader::HasPendingReferences());
  // The waiting entry must go with its form, or a later NeverRead root would make the fixup write
  // into a freed grid.
  delete g;
  EXPECT_FALSE(TReader::HasPendingReferences());
  delete f;
  delete m;
}

TEST(FormReader, SecondInstanceOfARootGetsAUniqueName) {
  RegisterAll();
  auto* a = TReader::ReadComponentRes(kModule, nullptr);
  auto* b = TReader::ReadComponentRes(kModule, nullptr);
  EXPECT_EQ(a->GetName(), "Module1");
  // The first Module1 is still alive, so the second takes the first free suffix. Deleting both
  // afterwards gives the name back to other tests that read kModule.
  EXPECT_EQ(b->GetName(), "Module1_1");
  delete b;
  delete a;
}

TEST(FormReader, MalformedResourceNamesTheLineAndFreesWhatItMade) {
  RegisterAll();
  struct Case {
    std::string body;  // placed inside "object Form1: TFrmForm ... end"
    const char* message;
  };
  const Case cases[] = {
      {"  object X: TNoSuchClass\n  end\n", "Line 2: Class TNoSuchClass not found"},
      {"  Colour = 1\n", "Line 2: Property Colour does not exist"},
      {"  object B: TFrmButton\n    Align = alMiddle\n  end\n",
       "Line 3: Invalid value alMiddle for property Align"},
      {"  object B: TFrmButton\n    Font.Style = [fsBoldX, fsBlink]\n  end\n",
       "Line 3: Invalid value fsBlink for property Style"},
      {"  object B: TFrmButton\n    Font.Color = clPurple\n  end\n",
       "Line 3: Invalid value clPurple for property Color"},
      {"  object B: TFrmButton\n    Left = 'x'\n  end\n", "Line 3: Invalid value for property Left"},
      {"  object B: TFrmButton\n    Left = 3000000000\n  end\n", "Line 3: Range check error"},
      {"  object B: TFrmButton\n    OnClick = Button9Click\n  end\n",
       "Line 3: Method Button9Click not found in TFrmForm"},
      {"  object B: TFrmButton\n    OnClick = Grid1DrawCell\n  end\n",
       "Line 3: Method Grid1DrawCell does not fit property OnClick"},
      {"  ActiveControl = Nobody\n", "Line 2: Component Nobody not found"},
      {"  object B: TFrmButton\n  end\n  object B: TFrmButton\n  end\n",
       "Line 4: A component named B already exists"},
      {"  object B: TFrmButton\n    Font.Size.X = 1\n  end\n", "Line 3: Property Size does not exist"},
      {"  object B: TFrmButton\n    Caption = #20013\n  end\n",
       "Line 3: A character of property Caption is not in the code page"},
      {"  object G: TFrmGrid\n    Picture.Data = (1)\n  end\n",
       "Line 3: Invalid value for property Data"},
      {"  object G: TFrmGrid\n    Lines.Strings = ('a' 1)\n  end\n", "Line 3: String expected"},
      {"  object G: TFrmGrid\n    Columns = <\n      item\n        Width = x\n      end>\n  end\n",
       "Line 5: Invalid value x for property Width"},
  };
  for (const Case& c : cases) {
    TFrmForm form(nullptr);
    loadedLog.clear();
    try {
      TReader::ReadRootComponent(&form, "object Form1: TFrmForm\n" + c.body + "end\n");
      // Reached only if no exception was thrown; the body in the message identifies the case.
      ADD_FAILURE() << c.body;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, c.message) << c.body;
    }
    // Components made before the error, such as B in the cases with a bad property, must be gone,
    // while the root itself belongs to the caller and survives.
    EXPECT_EQ(form.GetComponentCount(), 0) << c.body;
    EXPECT_FALSE(form.InState(csLoading));
    // Loaded must not run for a resource that failed, not even for the objects that had been read
    // completely.
    EXPECT_TRUE(loadedLog.empty());
    EXPECT_FALSE(TReader::HasPendingReferences());
  }
  TFrmModule wrong(nullptr);
  EXPECT_THROW(TReader::ReadRootComponent(&wrong, kForm), EReadError);
}

TEST(FormReader, ResourcesRegisteredByClassName) {
  RegisterAll();
  // The registration is global and outlives this test. The last check relies on no text being
  // registered for TFrmForm in this program.
  RegisterFormResource("TFrmModule", kModule);
  TFrmModule m(nullptr);
  EXPECT_TRUE(InitComponentFromResource(&m));
  EXPECT_EQ(m.GetComponentCount(), 1);
  TFrmForm f(nullptr);
  EXPECT_FALSE(InitComponentFromResource(&f));
}

// A root whose constructor makes some of its components itself, and that
// streams a value of its own.
class TBuiltForm : public TFrmRoot {
  VELTO_CLASS(TBuiltForm, TFrmRoot)
 public:
  explicit TBuiltForm(TComponent* owner) : TFrmRoot(owner) {
    Button1 = new TFrmButton(this);
    // The reader matches an existing component by this name among those the root owns. Without the
    // name it would create a second button, and the count of 1 below would fail.
    Button1->SetName("Button1");
  }
  TFrmButton* Button1;
  bool IsForm = false;
  void DefineProperties(TFiler* f) override {
    TFrmRoot::DefineProperties(f);
    f->DefineProperty(
        "IsForm",
        [this](TReader& r) {
          // NextValue looks at the value without consuming it, so ReadBoolean still finds it.
          EXPECT_EQ(r.NextValue(), vaTrue);
          IsForm = r.ReadBoolean();
        },
        [this](TWriter& w) { w.WriteBoolean(IsForm); }, IsForm);
  }
};

TEST(FormReader, ComponentsMadeByTheConstructorAreReusedAndDefinedValuesRead) {
  RegisterAll();
  const std::string text =
      "object Built: TBuiltForm\n"
      "  IsForm = True\n"
      "  object Button1: TFrmButton\n"
      "    Left = 1\n"
      "    Top = 2\n"
      "    Caption = 'OK'\n"
      "  end\n"
      "end\n";
  RegisterClass(TBuiltForm::StaticClass());
  TBuiltForm form(nullptr);
  // Remembered before the read to prove that the very same object is kept, not replaced by another
  // of that name.
  TFrmButton* made = form.Button1;
  loadedLog.clear();
  TReader::ReadRootComponent(&form, text);
  EXPECT_EQ(form.GetComponentCount(), 1);
  EXPECT_EQ(form.Button1, made);
  EXPECT_EQ(made->Caption, "OK");
  EXPECT_TRUE(form.IsForm);
  // A reused component takes part in loading like a created one, so Button1 is logged too.
  EXPECT_EQ(loadedLog, (std::vector<std::string>{"Built", "Button1"}));
  EXPECT_EQ(TWriter::WriteComponentRes(&form), text);
}

// Runtime string lists and variants as properties.
class TFrmLookup : public TFrmControl {
  VELTO_CLASS(TFrmLookup, TFrmControl)
 public:
  using TFrmControl::TFrmControl;
  // The list is owned here and has no setter; "Items.Strings" fills the existing object.
  TStringList* GetItems() const { return FItems.get(); }
  Variant KeyValue;
  static void DescribeClass(TClassBuilder<TFrmLookup>& c) {
    c.Property("Items", &TFrmLookup::GetItems);
    c.Property("KeyValue", &TFrmLookup::KeyValue);
  }

 private:
  std::unique_ptr<TStringList> FItems = std::make_unique<TStringList>();
};

TEST(FormReader, StringListsAndVariantsRoundTrip) {
  RegisterAll();
  RegisterClass(TFrmLookup::StaticClass());
  struct Case {
    const char* value;
    Word type;
  };
  // The variant's type follows from the literal: 8589934592 is 2 to the 33rd and does not fit 32
  // bits, so it becomes varInt64, and #269 lies above 255, so the string becomes varOleStr instead
  // of varString.
  for (const Case& c : {Case{"2", varInteger}, Case{"8589934592", varInt64}, Case{"2.5", varDouble},
                        Case{"'jmenor;idfrub'", varString}, Case{"'a'#269", varOleStr},
                        Case{"True", varBoolean}, Case{"Null", varNull}}) {
    const std::string text = std::string(
                                 "object LookupForm: TFrmForm\n"
                                 "  object Box: TFrmLookup\n"
                                 "    Left = 0\n"
                                 "    Top = 0\n"
                                 "    Items.Strings = (\n"
                                 "      'Fotbal'\n"
                                 "      ''\n"
                                 "      'Hokej '#232'esky')\n"
                                 "    KeyValue = ") +
                             c.value + "\n  end\nend\n";
    TFrmForm form(nullptr);
    TReader::ReadRootComponent(&form, text);
    auto* box = static_cast<TFrmLookup*>(form.FindComponent("Box"));
    // The empty string in the middle counts as an item and must survive both directions.
    ASSERT_EQ(box->GetItems()->GetCount(), 3);
    // The literal is split because the hex escape would otherwise take the following "e" as one
    // more digit.
    EXPECT_EQ(box->GetItems()->Get(2), "Hokej \xe8" "esky");
    EXPECT_EQ(VarType(box->KeyValue), c.type) << c.value;
    EXPECT_EQ(GetStringsProp(box, "Items"), box->GetItems());
    EXPECT_EQ(TWriter::WriteComponentRes(&form), text);
  }
  TFrmLookup plain(nullptr);
  // An untouched variant and an empty list both count as default, which is what lets the writer
  // leave them out.
  EXPECT_TRUE(IsDefaultPropertyValue(&plain, GetPropInfo(&plain, "KeyValue")));
  EXPECT_TRUE(IsDefaultPropertyValue(&plain, GetPropInfo(&plain, "Items")));
  SetVariantProp(&plain, "KeyValue", Variant(7));
  EXPECT_EQ(GetVariantProp(&plain, "KeyValue").AsInteger(), 7);
  EXPECT_EQ(PropType(&plain, "KeyValue"), tkVariant);
}

}  // namespace
