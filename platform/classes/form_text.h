#pragma once
// The text form of form resources, as a tree: parsing and printing, with no
// knowledge of classes (the reader and writer give it meaning).
//
//   object Form1: TForm1
//     Caption = 'Zobraz '#232'l'#225'nek'      strings: quoted runs and #n codes,
//     Left = -8                                 joined with + across lines
//     Ratio = 1.5
//     Align = alClient                          identifiers (True, nil, handlers,
//     DataSource = fotbalvysledky.DataSource1    references "Form.Component")
//     Font.Style = [fsBold, fsItalic]           dotted paths into sub-objects; sets
//     Lines.Strings = (                         lists of values
//       'first'
//       'second')
//     Columns = <                               collections of items
//       item
//         FieldName = 'kolo'
//       end>
//     Picture.Data = {                          binary data in hexadecimal
//       0A0B0C}
//     object Panel1: TPanel                     owned components
//     end
//   end
//
// Strings: a quoted byte above 127 is a Windows-1250 character; #n is a
// byte of an ANSI string or a UTF-16 unit of a wide one. The printer writes
// printable ASCII as is and every other character as #n, so printed
// resources are plain ASCII. Errors raise EParserError "Line %d: ...".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/types.h"

class EParserError : public EReadError {
 public:
  EParserError(std::string message, Integer line) : EReadError(std::move(message)), Line(line) {}
  Integer Line;
};

namespace classes {

struct FormProperty;
struct FormItem;

struct FormValue {
  enum Kind { Integer, Float, String, Ident, Set, List, Collection, Binary };

  // One character of a string: a byte of the text, or a #n code.
  struct Unit {
    uint32_t Value;
    bool Coded;
    friend bool operator==(const Unit&, const Unit&) = default;
  };

  Kind kind = Integer;
  int line = 0;
  Int64 integer = 0;
  long double number = 0;
  TFloatType floatType = ftExtended;  // the precision a Float is printed with
  std::vector<Unit> text;
  std::string ident;                 // Ident
  std::vector<std::string> members;  // Set
  std::vector<FormValue> list;       // List
  std::vector<FormItem> items;       // Collection
  std::vector<uint8_t> bytes;        // Binary

  // String contents for an ANSI or a wide target; false when a character
  // has no form there (a #n above 255 not in the code page, a wide #n beyond
  // 65535).
  bool ToAnsi(AnsiString& out) const;
  bool ToWide(WideString& out) const;
  static FormValue FromAnsi(const AnsiString& s);
  static FormValue FromWide(const WideString& s);
};

struct FormProperty {
  std::string name;  // may be a dotted path
  FormValue value;
  int line = 0;
};

struct FormItem {
  std::vector<FormProperty> props;
  int line = 0;
};

struct FormObject {
  std::string name;  // may be empty
  std::string className;
  int line = 0;
  std::vector<FormProperty> props;
  std::vector<FormObject> children;
};

FormObject ParseFormText(std::string_view Text);
std::string PrintFormText(const FormObject& Root);

}  // namespace classes
