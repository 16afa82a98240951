/*
 * Parses form resource text into a tree of objects, properties and values, and prints such a tree
 * as text. Parsing has two stages: the lexer turns the whole text into tokens closed by an End
 * token, and a recursive descent parser builds the tree from them. Strings stay as units that
 * remember whether they were written as a # code, because the same code means different things in
 * a byte string and a wide string; FormValue's conversions decide that later. Syntax errors leave
 * as EParserError with the line number.
 */
#include "platform/classes/form_text.h"

#include <charconv>
#include <cmath>

#include "platform/classes/cp1250.h"
#include "platform/rtl/format.h"

namespace classes {

// Quoted characters and codes below 256 are taken as code page bytes, larger codes as Unicode to
// be looked up. Both #232 and #269 therefore give byte 0xE8. Returns false for a character without
// a byte, and out then holds the part converted so far.
bool FormValue::ToAnsi(AnsiString& out) const {
  out.clear();
  for (const Unit& u : text) {
    if (!u.Coded || u.Value < 256) {
      out.push_back(static_cast<char>(u.Value));
      continue;
    }
    uint8_t b;
    // The range test must come first: the cast to 16 bits would turn 0x1010D into 0x010D and find
    // a wrong letter.
    if (u.Value > 0xFFFF || !rtl::WideCharToCp1250(static_cast<char16_t>(u.Value), b)) return false;
    out.push_back(static_cast<char>(b));
  }
  return true;
}

// Quoted characters go through the code page, but a code is a UTF-16 unit as it stands, so #232 is
// U+00E8 here although ToAnsi makes it byte 0xE8. Codes above 0xFFFF are refused, not split into
// surrogates.
bool FormValue::ToWide(WideString& out) const {
  out.clear();
  for (const Unit& u : text) {
    if (!u.Coded) out.push_back(rtl::Cp1250ToWideChar(static_cast<uint8_t>(u.Value)));
    else if (u.Value <= 0xFFFF) out.push_back(static_cast<char16_t>(u.Value));
    else return false;
  }
  return true;
}

FormValue FormValue::FromAnsi(const AnsiString& s) {
  FormValue v;
  v.kind = String;
  for (char c : s) {
    // Where char is signed, byte 0xE8 would otherwise turn into a huge unit value instead of 232.
    const auto b = static_cast<unsigned char>(c);
    // Marking bytes outside 32 to 126 as coded keeps the printed text plain ASCII; 0xE8 prints as
    // #232, and ToAnsi restores the byte.
    v.text.push_back({b, b < 32 || b > 126});
  }
  return v;
}

FormValue FormValue::FromWide(const WideString& s) {
  FormValue v;
  v.kind = String;
  // Works unit by unit, so a surrogate pair becomes two codes below 0x10000, which ToWide puts
  // back in order.
  for (char16_t c : s) v.text.push_back({c, c < 32 || c > 126});
  return v;
}

namespace {

// The kind decides which of the fields below holds the value; the others keep their initial state.
struct Token {
  enum Kind { End, Ident, Integer, Float, String, Binary, Symbol };
  Kind kind = End;
  int line = 0;
  std::string text;  // Ident, Symbol, number lexeme
  Int64 integer = 0;
  long double number = 0;
  std::vector<FormValue::Unit> units;
  std::vector<uint8_t> bytes;
};

// Being noreturn, it may stand at the end of a function that must return a value, as in Next and
// Value.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw EParserError(Format("Line %d: %s", {line, what}), line);
}

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Also the answer for the '\0' that Peek gives past the end, so the digit loops stop there
  // without a bounds check.
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : src(s) {}

  // The End token closes the list even for empty text, and the parser relies on it to stay within
  // the vector.
  std::vector<Token> All() {
    std::vector<Token> out;
    for (;;) {
      out.push_back(Next());
      if (out.back().kind == Token::End) return out;
    }
  }

 private:
  // Gives '\0' past the end, so lookahead needs no bounds check. A NUL byte in the text looks the
  // same, which is why string and binary scanning test pos itself.
  char Peek(std::size_t ahead = 0) const { return pos + ahead < src.size() ? src[pos + ahead] : '\0'; }

  void SkipBlanks() {
    while (pos < src.size()) {
      const char c = src[pos];
      // Counting '\n' alone makes a CR LF pair one line.
      if (c == '\n') ++line;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') ++pos;
      else break;
    }
  }

  Token Next() {
    SkipBlanks();
    Token t;
    t.line = line;
    if (pos >= src.size()) return t;
    const char c = src[pos];
    if (IsAlpha(c)) return LexIdent(t);
    // A minus belongs to the number and is accepted only before a digit or '$'; on its own it is
    // an invalid character.
    if (IsDigit(c) || (c == '-' && IsDigit(Peek(1))) || c == '$' || (c == '-' && Peek(1) == '$'))
      return LexNumber(t);
    if (c == '\'' || c == '#') return LexString(t);
    if (c == '{') return LexBinary(t);
    if (std::string_view("=:[](),<>+").find(c) != std::string_view::npos) {
      ++pos;
      t.kind = Token::Symbol;
      t.text = std::string(1, c);
      return t;
    }
    Fail(line, Format("Invalid character %s", {c >= 32 && c < 127 ? std::string(1, c)
                                               : Format("#%d", {static_cast<unsigned char>(c)})}));
  }

  Token LexIdent(Token& t) {
    const std::size_t start = pos;
    for (;;) {
      while (IsAlpha(Peek()) || IsDigit(Peek())) ++pos;
      // A dot joins two names only when a letter or underscore follows, so "Font.Style" is one
      // token. In "Font." the dot is left over and Next rejects it.
      if (Peek() == '.' && IsAlpha(Peek(1))) {
        ++pos;
        continue;
      }
      break;
    }
    t.kind = Token::Ident;
    t.text = std::string(src.substr(start, pos - start));
    return t;
  }

  Token LexNumber(Token& t) {
    const std::size_t start = pos;
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      ++pos;
    }
    if (Peek() == '$') {
      ++pos;
      const std::size_t digits = pos;
      uint64_t v = 0;
      while (HexDigit(Peek()) >= 0) {
        // If any of the top four bits is set, another digit would push it out of the 64 bits.
        // Sixteen significant digits still fit: $FFFFFFFFFFFFFFFF becomes -1.
        if (v >> 60) Fail(line, "Number out of range");
        v = v * 16 + static_cast<uint64_t>(HexDigit(Peek()));
        ++pos;
      }
      if (pos == digits) Fail(line, "Hexadecimal digits expected");
      t.kind = Token::Integer;
      t.integer = negative ? -static_cast<Int64>(v) : static_cast<Int64>(v);
      t.text = std::string(src.substr(start, pos - start));
      return t;
    }
    bool isFloat = false;
    while (IsDigit(Peek())) ++pos;
    if (Peek() == '.' && IsDigit(Peek(1))) {
      isFloat = true;
      ++pos;
      while (IsDigit(Peek())) ++pos;
    }
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      isFloat = true;
      // Skips the 'e' and the sign or first digit after it; the condition has made sure that a
      // digit follows a sign. "2e+5" continues at the 5, "2e5" at its end.
      pos += 2;
      while (IsDigit(Peek())) ++pos;
    }
    // Catches text such as "12ab", and also "1e" without digits, where the 'e' was not taken as an
    // exponent.
    if (IsAlpha(Peek())) Fail(line, "Invalid number");
    t.text = std::string(src.substr(start, pos - start));
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    if (isFloat) {
      t.kind = Token::Float;
      auto r = std::from_chars(b, e, t.number);
      if (r.ec != std::errc() || !std::isfinite(t.number)) Fail(line, "Number out of range");
    } else {
      t.kind = Token::Integer;
      // The lexeme still carries its minus, so the smallest 64-bit value parses without
      // overflowing on a later negation.
      auto r = std::from_chars(b, e, t.integer);
      if (r.ec != std::errc()) Fail(line, "Number out of range");
    }
    return t;
  }

  // Quoted parts and # codes that touch form one token: 'V'#253's' gives three units, the middle
  // one coded. A blank ends the token.
  Token LexString(Token& t) {
    t.kind = Token::String;
    for (;;) {
      if (Peek() == '\'') {
        ++pos;
        for (;;) {
          if (pos >= src.size() || Peek() == '\n' || Peek() == '\r') Fail(t.line, "Unterminated string");
          const char c = src[pos++];
          if (c == '\'') {
            // Two quotes in a row inside a string stand for one quote character.
            if (Peek() == '\'') {
              ++pos;
              t.units.push_back({'\'', false});
              continue;
            }
            break;
          }
          t.units.push_back({static_cast<unsigned char>(c), false});
        }
      } else if (Peek() == '#') {
        ++pos;
        // The loops below stop once v exceeds 0xFFFFFFF, so a long run of digits cannot overflow
        // and is refused by the range test.
        uint64_t v = 0;
        std::size_t digits = pos;
        if (Peek() == '$') {
          ++pos;
          digits = pos;
          while (HexDigit(Peek()) >= 0 && v <= 0xFFFFFFFu) v = v * 16 + HexDigit(src[pos++]);
        } else {
          while (IsDigit(Peek()) && v <= 0xFFFFFFFu) v = v * 10 + (src[pos++] - '0');
        }
        // The start was moved past '$' for hexadecimal codes, so "#$" alone is refused as well as
        // "#".
        if (pos == digits) Fail(line, "Character code expected after #");
        if (v > 0x10FFFF) Fail(line, "Character code out of range");
        t.units.push_back({static_cast<uint32_t>(v), true});
      } else {
        return t;
      }
    }
  }

  // Two hex digits make a byte, and blanks may fall anywhere, even between the two: 7 and F give 7
  // * 16 + 15 = 127. An odd number of digits is an error.
  Token LexBinary(Token& t) {
    ++pos;
    t.kind = Token::Binary;
    int pending = -1;
    for (;;) {
      if (pos >= src.size()) Fail(t.line, "'}' expected");
      const char c = src[pos++];
      if (c == '}') break;
      // Line breaks inside the braces do not pass through SkipBlanks, so they are counted here to
      // keep later line numbers right.
      if (c == '\n') ++line;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      const int d = HexDigit(c);
      if (d < 0) Fail(line, "Invalid binary data");
      if (pending < 0) pending = d;
      else {
        t.bytes.push_back(static_cast<uint8_t>(pending * 16 + d));
        pending = -1;
      }
    }
    if (pending >= 0) Fail(line, "Invalid binary data");
    return t;
  }

  std::string_view src;
  std::size_t pos = 0;
  int line = 1;
};

// The index moves past a token only after it was recognised as something other than End, so Cur
// stays valid up to the end.
class Parser {
 public:
  explicit Parser(std::vector<Token> t) : toks(std::move(t)) {}

  FormObject Root() {
    FormObject root = Object();
    if (Cur().kind != Token::End) Fail(Cur().line, "End of resource expected");
    return root;
  }

 private:
  const Token& Cur() const { return toks[i]; }
  // Clamped to the last token, so looking ahead from End gives End again.
  const Token& Ahead() const { return toks[i + 1 < toks.size() ? i + 1 : i]; }
  bool IsWord(const Token& t, const char* w) const { return t.kind == Token::Ident && SameIdent(t.text, w); }
  bool IsSym(const Token& t, char c) const {
    return t.kind == Token::Symbol && t.text.size() == 1 && t.text[0] == c;
  }
  // A statement keyword only when it does not start an assignment.
  bool IsKeyword(const char* w) const { return IsWord(Cur(), w) && !IsSym(Ahead(), '='); }

  std::string Identifier(const char* what) {
    if (Cur().kind != Token::Ident) Fail(Cur().line, Format("%s expected", {what}));
    return toks[i++].text;
  }
  void Expect(char c) {
    if (!IsSym(Cur(), c)) Fail(Cur().line, Format("'%s' expected", {std::string(1, c)}));
    ++i;
  }

  FormObject Object() {
    FormObject obj;
    obj.line = Cur().line;
    if (!IsWord(Cur(), "object")) Fail(Cur().line, "'object' expected");
    ++i;
    std::string first;
    // The first identifier is the object's name if a colon follows and its class otherwise, so
    // "object TFoo" is an unnamed object of class TFoo.
    if (!IsSym(Cur(), ':')) first = Identifier("Class name");
    if (IsSym(Cur(), ':')) {
      ++i;
      obj.name = first;
      obj.className = Identifier("Class name");
    } else {
      obj.className = first;
    }
    // The lexer accepts dotted names as one identifier, which suits property paths but not object
    // or class names.
    if (obj.name.find('.') != std::string::npos || obj.className.find('.') != std::string::npos)
      Fail(obj.line, "Invalid object name");
    for (;;) {
      if (Cur().kind == Token::End) Fail(Cur().line, "'end' expected");
      if (IsKeyword("end")) {
        ++i;
        return obj;
      }
      if (IsKeyword("object")) {
        obj.children.push_back(Object());
        continue;
      }
      // Properties and child objects may alternate in the text but go into separate vectors, so
      // their relative order is lost and printing puts the properties first.
      obj.props.push_back(Property());
    }
  }

  FormProperty Property() {
    FormProperty p;
    p.line = Cur().line;
    p.name = Identifier("Property name");
    Expect('=');
    p.value = Value();
    return p;
  }

  FormValue Value() {
    FormValue v;
    const Token& t = Cur();
    v.line = t.line;
    switch (t.kind) {
      case Token::Integer:
        v.kind = FormValue::Integer;
        v.integer = t.integer;
        ++i;
        return v;
      case Token::Float:
        v.kind = FormValue::Float;
        v.number = t.number;
        ++i;
        return v;
      case Token::String:
        v.kind = FormValue::String;
        v.text = t.units;
        ++i;
        // A plus joins string tokens, also across line breaks, which lets a long string continue
        // on the next line.
        while (IsSym(Cur(), '+')) {
          ++i;
          if (Cur().kind != Token::String) Fail(Cur().line, "String expected");
          v.text.insert(v.text.end(), Cur().units.begin(), Cur().units.end());
          ++i;
        }
        return v;
      case Token::Ident:
        // Reserved words never stand for a value.
        if (IsWord(t, "end") || IsWord(t, "object")) Fail(t.line, "Value expected");
        v.kind = FormValue::Ident;
        v.ident = t.text;
        ++i;
        return v;
      case Token::Binary:
        v.kind = FormValue::Binary;
        v.bytes = t.bytes;
        ++i;
        return v;
      case Token::Symbol:
        break;
      case Token::End:
        Fail(t.line, "Value expected");
    }
    if (IsSym(t, '[')) {
      v.kind = FormValue::Set;
      ++i;
      if (IsSym(Cur(), ']')) {
        ++i;
        return v;
      }
      for (;;) {
        // An identifier is required after each comma, so "[a,]" is an error, while "[]" was
        // handled above.
        v.members.push_back(Identifier("Identifier"));
        if (IsSym(Cur(), ']')) {
          ++i;
          return v;
        }
        Expect(',');
      }
    }
    if (IsSym(t, '(')) {
      v.kind = FormValue::List;
      ++i;
      // List elements follow one another without a separator and may themselves be lists or other
      // values.
      while (!IsSym(Cur(), ')')) {
        if (Cur().kind == Token::End) Fail(Cur().line, "')' expected");
        v.list.push_back(Value());
      }
      ++i;
      return v;
    }
    if (IsSym(t, '<')) {
      v.kind = FormValue::Collection;
      ++i;
      while (!IsSym(Cur(), '>')) {
        FormItem item;
        item.line = Cur().line;
        if (!IsWord(Cur(), "item")) Fail(Cur().line, "'item' expected");
        ++i;
        for (;;) {
          if (Cur().kind == Token::End) Fail(Cur().line, "'end' expected");
          // An item ends with its own "end", so a collection closes with "end>" and an empty one
          // is "<>".
          if (IsKeyword("end")) {
            ++i;
            break;
          }
          item.props.push_back(Property());
        }
        v.items.push_back(std::move(item));
      }
      ++i;
      return v;
    }
    Fail(t.line, "Value expected");
  }

  std::vector<Token> toks;
  std::size_t i = 0;
};

// Printing.

std::string FloatText(long double v, TFloatType type) {
  char buf[64];
  std::to_chars_result r;
  // Printing at the property's own precision gives the shortest text that reads back to the same
  // value; a single holding 0.1 prints as 0.1 instead of the longer digits of its wider form.
  switch (type) {
    case ftSingle: r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)); break;
    case ftDouble:
    case ftComp:
    case ftCurr: r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v)); break;
    default: r = std::to_chars(buf, buf + sizeof buf, v); break;
  }
  std::string s(buf, r.ptr);
  // Without a point or exponent the lexer would read the number as an integer, so 3 is printed as
  // 3.0.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string StringText(const std::vector<FormValue::Unit>& units) {
  if (units.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (const auto& u : units) {
    // Coded printable characters are printed in quotes, so #65 comes out as 'A'. Uncoded bytes
    // from 128 up are copied as they are, since a quoted byte and a code may convert differently.
    const bool literal = (u.Value >= 32 && u.Value <= 126) || (!u.Coded && u.Value >= 128);
    if (literal) {
      if (!quoted) out += '\'';
      quoted = true;
      if (u.Value == '\'') out += "''";
      else out += static_cast<char>(u.Value);
    } else {
      if (quoted) out += '\'';
      quoted = false;
      out += '#' + std::to_string(u.Value);
    }
  }
  if (quoted) out += '\'';
  return out;
}

// Declared ahead because the two functions call each other: a collection value contains items with
// properties of their own.
void PrintProps(std::string& out, const std::vector<FormProperty>& props, int indent);

// The indent is that of the property's line; nested lines go two deeper, and a closing bracket
// follows the last element without a line break.
void PrintValue(std::string& out, const FormValue& v, int indent) {
  const std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
  switch (v.kind) {
    case FormValue::Integer: out += std::to_string(v.integer); break;
    case FormValue::Float: out += FloatText(v.number, v.floatType); break;
    case FormValue::String: out += StringText(v.text); break;
    case FormValue::Ident: out += v.ident; break;
    case FormValue::Set:
      out += '[';
      for (std::size_t k = 0; k < v.members.size(); ++k) out += (k ? ", " : "") + v.members[k];
      out += ']';
      break;
    case FormValue::List:
      out += '(';
      for (const auto& item : v.list) {
        out += '\n' + pad;
        PrintValue(out, item, indent + 2);
      }
      out += ')';
      break;
    case FormValue::Collection:
      out += '<';
      for (const auto& item : v.items) {
        out += '\n' + pad + "item\n";
        PrintProps(out, item.props, indent + 4);
        out += pad + "end";
      }
      out += '>';
      break;
    case FormValue::Binary: {
      static const char* hex = "0123456789ABCDEF";
      out += '{';
      for (std::size_t k = 0; k < v.bytes.size(); ++k) {
        // Starts a new line before each group of 32 bytes, or 64 digits; empty data prints as
        // "{}".
        if (k % 32 == 0) out += '\n' + pad;
        out += hex[v.bytes[k] >> 4];
        out += hex[v.bytes[k] & 15];
      }
      out += '}';
      break;
    }
  }
}

void PrintProps(std::string& out, const std::vector<FormProperty>& props, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const auto& p : props) {
    out += pad + p.name + " = ";
    PrintValue(out, p.value, indent);
    out += '\n';
  }
}

void PrintObject(std::string& out, const FormObject& obj, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  out += pad + "object " + (obj.name.empty() ? "" : obj.name + ": ") + obj.className + '\n';
  PrintProps(out, obj.props, indent + 2);
  for (const auto& child : obj.children) PrintObject(out, child, indent + 2);
  out += pad + "end\n";
}

}  // namespace

// The tokens hold copies of the text they need, so Text has to stay valid only during this call
// and the tree does not refer to it.
FormObject ParseFormText(std::string_view Text) { return Parser(Lexer(Text).All()).Root(); }

std::string PrintFormText(const FormObject& Root) {
  std::string out;
  PrintObject(out, Root, 0);
  return out;
}

}  // namespace classes
