#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OxClasses/OxFileInfo.h"

class OxQelIRecordset;
class OxVariant;

// How the tool writes values and query results: one rendering for every command, so that
// a value reads the same in a table, in CSV and in JSON.

// Appends a CSV field, in quotes when asked or when it holds a comma, quote or line break.
void oxqelAppendCsv(std::wstring& out, std::wstring_view text, bool quote);
// Appends a JSON string literal.
void oxqelAppendJson(std::wstring& out, std::wstring_view text);

// A value as text, the same in every locale: numbers with a point, dates as ISO 8601,
// bytes as hexadecimal; isNumber tells whether it may stand unquoted in CSV and JSON.
struct OxqelValueText {
    std::wstring text;
    bool isNull = false;
    bool isNumber = false;
    bool isBool = false;
};
OxqelValueText oxqelValueText(const OxVariant& value);

// An aligned table: a header, a rule, one line per row, numbers to the right.
void oxqelPrintTable(const std::vector<std::wstring>& names,
                     const std::vector<std::vector<OxqelValueText>>& rows);

enum class OxqelFormat { Table, Csv, Json };

// Writes the rows of an open recordset to standard output, from its current row on: an
// aligned table with a count of the rows under it, CSV with a header line, or a JSON
// array of objects. Returns the number of rows written.
long oxqelPrintRows(OxQelIRecordset& rows, OxqelFormat format);

// The text with what a terminal would take as a command shown as an escape instead
// ("\x1b", "\u202e"): control characters, DEL, the C1 controls and the bidirectional
// overrides; with keepLines, line breaks and tabs stay. For human-readable output only:
// CSV and JSON keep every character.
std::wstring oxqelPrintable(std::wstring_view text, bool keepLines = false);

// Standard output in UTF-8.
void oxqelPrint(std::wstring_view text);

// RFC 4180 records of a CSV text (a UTF-8 byte-order mark is skipped): each field with
// whether it was quoted. False with error set on a malformed text.
bool oxqelReadCsv(const std::string& data,
                  std::vector<std::vector<std::pair<std::string, bool>>>& rows, std::string& error);
// "[NAME=]IN.csv" of "dump --write": the name (the file's stem when not given), the path and
// the records; false after saying why on standard error.
bool oxqelReadCsvInput(const std::string& argument, std::string& name, std::string& path,
                       std::vector<std::vector<std::pair<std::string, bool>>>& rows);

// Whether "dump --write" may write path: a missing file always; an existing one only with
// --replace and only when it is empty or of a kind the writer makes (kindName says which
// in the refusal). False after saying why on standard error.
bool oxqelMayWrite(const std::string& path, bool replace, bool (*isKind)(OxFileInfo::OxFileType),
                   const char* kindName);
