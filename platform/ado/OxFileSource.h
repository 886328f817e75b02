#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/OxAdoProvider.h"
#include "platform/core/OxVariant.h"

struct sqlite3;
struct sqlite3_context;

// A column of a table of the file provider, with everything the catalog tells of it.
struct OxFileColumn {
    std::wstring name;
    uint8_t type = 0x0A;  // platform/jet's OxJetType code
    long size = 0;        // characters for Text, bytes for Binary
    int precision = 0;    // Decimal
    int scale = 0;
    bool nullable = true;
    bool counter = false;  // AutoNumber
    bool allowZeroLength = true;
    bool compressedUnicode = false;
    std::optional<std::wstring> defaultValue;  // the Jet expression, as the catalog keeps it
    std::wstring description;

    bool operator==(const OxFileColumn&) const = default;
};

struct OxFileIndex {
    std::wstring name;
    std::vector<std::pair<std::wstring, bool>> columns;  // name, descending
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreignKey = false;
};

// The rows of one table as the file holds them (an Access table, a linked table, a sheet or
// a range). The engine reads them through a virtual table, so that nothing is read before
// a statement needs it.
class OxFileSourceCursor {
public:
    virtual ~OxFileSourceCursor() = default;
    // The next row; false at the end. Throws OxAdoProviderError when the file cannot be read.
    virtual bool next() = 0;
    // The value of a column of the current row as the engine's result.
    virtual void result(sqlite3_context* context, int column) = 0;
    // The same value as the platform's variant of the column's type (what a recordset of
    // the table gives), for reads that need no engine.
    virtual OxVariant value(int column) = 0;
};

class OxFileSource {
public:
    virtual ~OxFileSource() = default;
    // The columns. May read the file (a workbook's types come from its cells, a link from
    // its target); throws OxAdoProviderError when that fails.
    virtual const std::vector<OxFileColumn>& columns() = 0;
    virtual std::unique_ptr<OxFileSourceCursor> cursor() = 0;
    // The indexes the file gives the table.
    virtual std::vector<OxFileIndex> indexes() { return {}; }
    // Rows the table holds, when the file says without reading them; -1 when not known.
    virtual int64_t rowCountHint() { return -1; }
};

namespace OxFileSources {
// A column of a result as the object model describes it; baseTable empty for expressions.
OxAdoColumnInfo columnInfo(const OxFileColumn& column, const std::wstring& baseTable);
// The data type the object model shows for a column (adVarWChar for Text, ...), the size
// its Fields report, and the Jet type a data type of the model makes.
int adoType(uint8_t jetType);
long fieldSize(const OxFileColumn& column);
uint8_t jetTypeOf(int adoType, long definedSize);
// The engine's declared type of a column: its storage class, and the text collation.
std::string engineType(const OxFileColumn& column);
// A decimal as the engine keeps it: a number where a double holds it exactly (true, in
// number), else its digits (false, in digits).
bool decimalAsNumber(const OxVariant& decimal, double& number, std::string& digits);
// A value of the platform as the engine's result (dates as serials, booleans as -1/0).
void resultVariant(sqlite3_context* context, const OxVariant& value);
// The name under which a source's rows are read on every engine connection.
std::string moduleName(size_t source);
// Makes the source readable on a connection as the table moduleName(number).
void registerModule(sqlite3* db, size_t number, OxFileSource* source);
}  // namespace OxFileSources
