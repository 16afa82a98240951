#pragma once
// Evaluation of a filter-expression tree (expr_parser.h) against one record.
//
// Values are variants; Null means "no value". Rules:
//  - coISBLANK / coNOTBLANK test for Null or Empty; other unary operators
//    give Null for a Null operand; coUPPER / coLOWER change the case of the
//    text (Windows-1250); coNOT is logical, coMINUS negates;
//  - comparisons are False when either side is Null or Empty (values that
//    cannot be compared are unequal); AND and OR are False with a Null side;
//    arithmetic gives Null with a Null side (MOD and REM: the remainder);
//    LIKE matches the text against a mask (mask.h), False with a Null side;
//    IN is True when the left value equals an element of the list before the
//    first Empty one;
//  - compare nodes compare texts, upper-cased when the case flag is set and
//    cut to the partial length when it is above 0; their LIKE matches the
//    uncut text;
//  - functions: UPPER, LOWER (ASCII letters only), SUBSTRING(text, start
//    [, count]), TRIM, TRIMLEFT, TRIMRIGHT, GETDATE(), YEAR, MONTH, DAY,
//    HOUR, MINUTE, SECOND, DATE(x) / DATE(text, format), TIME(x) /
//    TIME(text, format); a Null argument gives Null;
//  - a record is accepted when the root's value is True; Null is not True.
//
// Errors ("Operator not supported (%d).", "Unknown operator (%d)",
// "Unknown fieldtype (%d)", "Invalid function name %s", "iClass Out of range
// (%d)") go through RaiseError, EDatabaseError by default.

#include <functional>
#include <string>

#include "platform/db/expr_parser.h"

namespace db {

using TExprFieldReader = std::function<Variant(const TExprNode& FieldNode)>;
using TExprErrorRaiser = std::function<void(const std::string& Message)>;

Variant EvaluateExpr(const TExprNode& Node, const TExprFieldReader& ReadField,
                     const TExprErrorRaiser& RaiseError = nullptr);
// Whether the root value accepts the record (True; Null and False do not).
bool ExprAccepts(const Variant& RootValue);

}  // namespace db
