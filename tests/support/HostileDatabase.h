#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A SQLite database that holds what copies get wrong, written by the engine alone (never
// by the library): tables and columns with names that are keywords, hold blanks, quotes,
// brackets, markers, letters beyond ASCII or 200 characters, a table "main.victim" next to
// "victim"; values at every limit (64-bit integers, -0.0, infinities, 1e308, denormals,
// empty text and NULL, NUL bytes, text that is no valid Unicode, a 10 MB blob, dates with
// fractions and zones, times, booleans beyond 0 and 1); and every schema element a copy
// must keep (rowid, composite and WITHOUT ROWID keys, AUTOINCREMENT with its counter,
// descending, partial, unique partial and expression indexes, collations, checks, foreign
// keys, defaults of every kind, a trigger that would change rows set off by a copy).
namespace OxTest {
enum class TextEncoding { Utf8, Utf16 };

void writeHostileDatabase(const std::filesystem::path& path, TextEncoding encoding);

// The tables whose names test quoting, and those that test schema elements, as the engine
// spells them.
std::vector<std::string> hostileNameTables();
std::vector<std::string> hostileSchemaTables();
// The table of every value kind, and its column of texts that are no valid Unicode in the
// file's encoding.
extern const char* const kHostileValuesTable;
extern const char* const kHostileInvalidTextColumn;

// An empty SQLite file whose texts will be kept in the given encoding.
void writeEmptyDatabase(const std::filesystem::path& path, TextEncoding encoding);

// Compares two SQLite databases with the independent reader (Python's sqlite3 module):
// every row of every table (storage class and exact content of every value) and, unless
// only values are asked for, every schema element. Empty when they agree; otherwise the
// differences, one a line. Extra arguments go to tests/support/sqlite_compare.py.
std::string compareDatabases(const std::filesystem::path& expected,
                             const std::filesystem::path& actual,
                             const std::vector<std::string>& options = {});
}  // namespace OxTest
