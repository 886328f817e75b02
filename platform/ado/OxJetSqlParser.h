#pragma once

#include <string>
#include <string_view>

#include "platform/ado/OxJetSqlAst.h"
#include "platform/ado/OxJetSqlLexer.h"

// Parses one Jet SQL statement (a trailing ";" allowed) into its tree. Operators bind as
// Jet binds them (^, unary -, * /, \, Mod, + -, &, comparisons, Not, And, Or, Xor, Eqv,
// Imp). Statements and clauses Jet has but this provider does not run (TRANSFORM ...
// PIVOT, PARAMETERS, IN 'other database', procedures) throw OxJetSqlError naming them;
// malformed text throws it with the position.
class OxJetSqlParser {
public:
    static OxJetStatement parse(std::wstring_view sql);
    // A date literal's text (between the # marks) as a serial: month before day as Jet
    // reads them (a first part above 12 is the day), ISO and year-first forms, month names,
    // times with or without AM/PM. False when it is no date.
    static bool parseDate(std::wstring_view text, double& serial);
};
