#pragma once
// `TExprParser`: parses a dataset filter text into a tree of `TExprNode`s
// that the dataset evaluates per record (db::EvaluateExpr in expr_eval.h).
//
// Grammar (keywords ignore case; blanks separate tokens):
//
//   Expr     := AndExpr { OR AndExpr }
//   AndExpr  := NotExpr { AND NotExpr }
//   NotExpr  := NOT NotExpr | Compare
//   Compare  := Sum [ RelOp Sum
//                   | IS [NOT] NULL
//                   | [NOT] LIKE Sum
//                   | [NOT] IN "(" Expr { "," Expr } ")" ]
//   RelOp    := "=" | "<>" | "<" | ">" | "<=" | ">="
//   Sum      := Product { ("+" | "-") Product }
//   Product  := Unary { ("*" | "/" | MOD) Unary }
//   Unary    := ("-" | "+") Unary | Primary
//   Primary  := Number | String | TRUE | FALSE | NULL
//             | Name "(" [ Expr { "," Expr } ] ")"          function call
//             | Name | "[" any text "]" | '"' any text '"'  field
//             | "(" Expr ")"
//
//   Number   := digits [ "." digits ] [ ("e"|"E") ["+"|"-"] digits ]
//               ("." is the decimal point whatever the locale)
//   String   := "'" { any character | "''" } "'"
//   Name     := (letter | "_" | 8-bit character) { letter | digit | "_" |
//               "." | 8-bit character }
//
// Precedence from loose to tight: OR, AND, NOT, comparisons (IS, LIKE, IN),
// "+" "-", "*" "/" MOD, unary minus. A bare name must be a field of the
// field-type map ("Field '%s' not found" otherwise); a name followed by "("
// is a function call, whatever its name (unknown names fail when evaluated).
//
// Nodes made:
//  - "x = NULL" and "x IS NULL" give unary coISBLANK; "<> NULL" and
//    "IS NOT NULL" unary coNOTBLANK; NOT gives unary coNOT; unary minus
//    coMINUS; UPPER(x) and LOWER(x) unary coUPPER / coLOWER;
//  - other functions give nodeFUNC (coFUNC2) with the upper-cased name and
//    one operand: the argument, or a nodeLISTELEM of the arguments when
//    there are several, or none;
//  - IN gives binary coIN whose right operand is a nodeLISTELEM;
//  - a string constant compared with a date, time or date-time field is
//    read as that type (the locale's formats), and with a number field as a
//    number when it reads as one;
//  - "=", "<>" and LIKE between a text field and a string constant give a
//    nodeCOMPARE when foCaseInsensitive is set or the constant ends in "*"
//    (for "=" and "<>" only, and unless foNoPartialCompare is set): the
//    "*" is dropped and the partial length is the remaining length; the
//    case flag is foCaseInsensitive. Otherwise comparisons are binary nodes.
//
// Errors are EDatabaseError with the texts of expr_parser.cpp.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

class TDataSet;

// Node classes and operators, in the platform's numbering (the ordinals
// appear in error messages).
enum TNodeClass : uint8_t {
  nodeNULL, nodeUNARY, nodeBINARY, nodeCOMPARE, nodeFIELD, nodeCONST, nodeTUPLE, nodeCONTINUE,
  nodeUDF, nodeLIST, nodeFUNC, nodeLISTELEM,
};

enum TCANOperator : uint8_t {
  coNOTDEFINED, coISBLANK, coNOTBLANK, coEQ, coNE, coGT, coLT, coGE, coLE, coNOT, coAND, coOR,
  coTUPLE2, coFIELD2, coCONST2, coMINUS, coADD, coSUB, coMUL, coDIV, coMOD, coREM, coSUM, coCOUNT,
  coMIN, coMAX, coAVG, coCONT, coUDF2, coCONTINUE2, coLIKE, coIN, coLIST2, coUPPER, coLOWER, coFUNC2,
  coLISTELEM2, coASSIGN,
};

struct TExprNode {
  TNodeClass Kind = nodeNULL;
  TCANOperator Operator = coNOTDEFINED;
  // Operands: unary 1, binary and compare 2, function 0 or 1, list n.
  std::vector<std::unique_ptr<TExprNode>> Args;
  // Field nodes: the name as the map knows it; field and constant nodes:
  // the type (constants: ftString, ftInteger, ftLargeint, ftFloat,
  // ftBoolean, ftDate, ftTime, ftDateTime, or ftUnknown for NULL).
  AnsiString FieldName;
  TFieldType DataType = ftUnknown;
  Variant Value;
  // Compare nodes.
  bool CaseInsensitive = false;
  Integer PartialLength = 0;
  // Function nodes: the upper-cased name.
  AnsiString FuncName;
};

class TExprParser {
 public:
  // Answers whether Name is a field and, if so, its type (the name may be
  // corrected to the field's own spelling).
  using TFieldTypeMap = std::function<bool(AnsiString& Name, TFieldType& Type)>;

  TExprParser(std::string_view Text, TFieldTypeMap FieldTypes, TFilterOptions Options);
  // Types from the dataset's fields (FindField).
  TExprParser(TDataSet* DataSet, std::string_view Text, TFilterOptions Options);
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;

  const TExprNode* Root() const { return FRoot.get(); }
  const AnsiString& Text() const { return FText; }
  TFilterOptions Options() const { return FOptions; }

 private:
  AnsiString FText;
  TFilterOptions FOptions;
  std::unique_ptr<TExprNode> FRoot;
};
