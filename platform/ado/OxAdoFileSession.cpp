/*
 * Opens a session over a single file, either a database file or a workbook, and answers the
 * provider's calls against it. targetOf reads the connection string and the file's first bytes to
 * choose the store kind. open acquires a shared OxFileStore, an engine connection over it and an
 * OxFileSchema catalog. execute parses and renders statement text into a plan that is cached per
 * schema version, then dispatches it: DDL goes through change, queries are read straight from the
 * file's source when possible and otherwise through QueryRows, and row changes and make-table run
 * inside savepoints. Changes outside a transaction are marked pending and written back by flush,
 * which close also runs; inside a transaction commitTrans writes back before the engine commits.
 * Every call but open needs an open session, which requireOpen enforces.
 */
#include "platform/ado/OxAdoFileSession.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <optional>

#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoProviderRegistry.h"
#include "platform/ado/OxFileSchema.h"
#include "platform/ado/OxFileStoreAccess.h"
#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/ado/OxJetSqlRenderer.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"

namespace {
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);
// The most plans prepare keeps; adding one more drops the least recently used from the back of the
// list.
constexpr size_t kCacheSize = 64;

// Packs a column type into the byte stored in OxFileColumn::type; elsewhere in this file a byte of
// 0 means no type is known yet.
uint8_t T(OxJetType t) {
    return static_cast<uint8_t>(t);
}

// Every error raised through here carries the same generic result code, with the message and an
// optional numeric error for the caller to report.
[[noreturn]] void fail(const std::wstring& message, int32_t jetError = 0) {
    throw OxAdoProviderError(kUnspecified, message, jetError);
}

// True whenever stat succeeds on the UTF-8 path, so a directory also counts; any stat failure
// reads as absent.
bool fileExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(OxText::toUtf8(path).c_str(), &st) == 0;
}

// Returns the lower-cased text from the last dot, dot included, or empty when there is no dot or
// the dot lies in a directory name: "data/Book.XLSX" gives ".xlsx" and "C:\\a.b\\book" gives "".
std::wstring extensionOf(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return OxText::toLower(path.substr(dot));
}

enum class Content { Missing, Access, Workbook, Other };
// Classifies by at most the first 20 bytes. Missing means the file could not be opened. A file
// shorter than 19 bytes can never count as a database file, and one shorter than 4 bytes can only
// be Other.
Content contentOf(const std::wstring& path) {
    std::ifstream in(OxText::toUtf8(path), std::ios::binary);
    if (!in)
        return Content::Missing;
    char head[20] = {};
    in.read(head, sizeof head);
    // gcount limits the string to the bytes actually read, so a short file is never compared
    // against the zero padding.
    const std::string h(head, static_cast<size_t>(in.gcount()));
    if (h.size() >= 19 &&
        (h.compare(4, 15, "Standard Jet DB") == 0 || h.compare(4, 15, "Standard ACE DB") == 0))
        return Content::Access;
    static const char kCompound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // Any of three workbook headers makes the file a Workbook, and each test first checks that
    // enough bytes were read.
    if ((h.size() >= 8 && h.compare(0, 8, kCompound) == 0) ||
        (h.size() >= 4 && h.compare(0, 4, "PK\x03\x04") == 0) ||
        (h.size() >= 4 && h[0] == 0x09 && (h[1] == 0x00 || h[1] == 0x02 || h[1] == 0x04)))
        return Content::Workbook;
    return Content::Other;
}

// The Jet type of a data type name of Jet's DDL.
OxFileColumn columnOf(const OxJetColumnDef& d) {
    OxFileColumn c;
    c.name = d.name;
    const std::wstring& n = d.typeName;
    auto is = [&](std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* k : names)
            if (n == k)
                return true;
        return false;
    };
    // A counter column is always a Long with the counter flag set, whatever type name accompanies
    // it.
    if (d.counter) {
        c.type = T(OxJetType::Long);
        c.counter = true;
    } else if (is({L"TEXT", L"VARCHAR", L"CHAR", L"CHARACTER", L"NVARCHAR", L"NCHAR", L"STRING",
                   L"ALPHANUMERIC", L"VARCHAR2", L"NATIONAL"})) {
        // Jet through the object model reads a TEXT without size as a memo.
        if (d.size < 0 && n == L"TEXT") {
            c.type = T(OxJetType::Memo);
        } else {
            c.type = T(OxJetType::Text);
            // A text-family name without a size gets 255, so VARCHAR becomes Text(255) while a
            // bare TEXT, handled above, becomes a Memo.
            c.size = d.size < 0 ? 255 : d.size;
        }
    } else if (is({L"MEMO", L"LONGTEXT", L"LONGCHAR", L"NOTE", L"NTEXT", L"LONG TEXT",
                   L"LONG VARCHAR", L"LONG CHAR", L"HYPERLINK"})) {
        c.type = T(OxJetType::Memo);
    } else if (is({L"BYTE", L"TINYINT", L"INTEGER1"})) {
        c.type = T(OxJetType::Byte);
    } else if (is({L"SHORT", L"SMALLINT", L"INTEGER2"})) {
        c.type = T(OxJetType::Integer);
    } else if (is({L"LONG", L"INT", L"INTEGER", L"INTEGER4"})) {
        c.type = T(OxJetType::Long);
    } else if (is({L"BIGINT"})) {
        c.type = T(OxJetType::BigInt);
    } else if (is({L"SINGLE", L"REAL", L"FLOAT4", L"IEEESINGLE"})) {
        c.type = T(OxJetType::Single);
    } else if (is({L"DOUBLE", L"FLOAT", L"FLOAT8", L"IEEEDOUBLE", L"NUMBER",
                   L"DOUBLE PRECISION"})) {
        c.type = T(OxJetType::Double);
    } else if (is({L"CURRENCY", L"MONEY"})) {
        c.type = T(OxJetType::Currency);
    } else if (is({L"DECIMAL", L"NUMERIC", L"DEC"})) {
        c.type = T(OxJetType::Numeric);
        // Missing precision and scale default to 18 and 0: DECIMAL gives Numeric(18,0) and
        // DECIMAL(10) gives Numeric(10,0).
        c.precision = d.precision < 0 ? 18 : d.precision;
        c.scale = d.scale < 0 ? 0 : d.scale;
    } else if (is({L"DATETIME", L"DATE", L"TIME", L"TIMESTAMP"})) {
        c.type = T(OxJetType::DateTime);
    } else if (is({L"YESNO", L"BIT", L"LOGICAL", L"LOGICAL1", L"BOOLEAN"})) {
        c.type = T(OxJetType::Boolean);
        // Boolean columns are never nullable; this is set before the NOT NULL check, which can
        // only narrow nullability further.
        c.nullable = false;
    } else if (is({L"GUID", L"UNIQUEIDENTIFIER"})) {
        c.type = T(OxJetType::ReplicationId);
    } else if (is({L"LONGBINARY", L"OLEOBJECT", L"GENERAL", L"IMAGE", L"LONG BINARY",
                   L"LONG VARBINARY"})) {
        c.type = T(OxJetType::OleObject);
    } else if (is({L"BINARY", L"VARBINARY"})) {
        c.type = T(OxJetType::Binary);
        c.size = d.size < 0 ? 255 : d.size;
    } else {
        // An unknown type name aborts the whole statement, so nothing of the table is created.
        fail(L"Syntax error in field definition: unknown data type '" + d.typeName + L"'.", 3292);
    }
    if (d.notNull)
        c.nullable = false;
    // The default is kept as the text written in the DDL and is not evaluated here.
    if (d.hasDefault)
        c.defaultValue = d.defaultText;
    c.compressedUnicode = d.compression;
    return c;
}

// The index a PRIMARY KEY or UNIQUE constraint makes; Jet names a primary key PrimaryKey.
OxFileIndex indexOf(const OxJetConstraintDef& k) {
    OxFileIndex x;
    x.primary = k.kind == OxJetConstraintDef::PrimaryKey;
    x.unique = true;
    // Uses the constraint's own name, otherwise PrimaryKey for a primary key, otherwise the first
    // column's name, so an unnamed UNIQUE (code, region) yields an index named "code". The
    // constraint must list at least one column.
    x.name = !k.name.empty() ? k.name : x.primary ? L"PrimaryKey" : k.columns.front();
    // Every key column is ascending, since a constraint gives no sort order.
    for (const auto& col : k.columns) x.columns.emplace_back(col, false);
    return x;
}

// Builds a catalog column from an object-model column description. Size applies only to text and
// binary types, defaulting to 255; precision applies only to numerics, defaulting to 18.
OxFileColumn columnOf(const OxAdoColumnDesc& d) {
    OxFileColumn c;
    c.name = d.name;
    c.type = OxFileSources::jetTypeOf(d.type, d.definedSize);
    c.size = c.type == T(OxJetType::Text) || c.type == T(OxJetType::Binary)
                 ? (d.definedSize > 0 ? d.definedSize : 255)
                 : 0;
    c.precision = c.type == T(OxJetType::Numeric) ? (d.precision > 0 ? d.precision : 18) : 0;
    c.scale = c.type == T(OxJetType::Numeric) ? d.numericScale : 0;
    // Nullability starts from the adColNullable attribute, then the properties are applied in
    // order. A Nullable property listed after Autoincrement therefore sets nullability again.
    c.nullable = (d.attributes & OxAdo::adColNullable) != 0;
    c.allowZeroLength = false;
    for (const auto& [name, value] : d.properties) {
        // A property whose value does not convert to the needed type is skipped without an error.
        OxVariant b, s;
        if (OxText::equalsNoCase(name, L"Nullable") &&
            !OxHr::failed(value.tryChangeType(VT_BOOL, b))) {
            c.nullable = b.boolVal() != 0;
        } else if (OxText::equalsNoCase(name, L"Autoincrement") &&
                   !OxHr::failed(value.tryChangeType(VT_BOOL, b)) && b.boolVal()) {
            c.counter = true;
            c.type = T(OxJetType::Long);
            c.nullable = false;
        } else if (OxText::equalsNoCase(name, L"Jet OLEDB:Allow Zero Length") &&
                   !OxHr::failed(value.tryChangeType(VT_BOOL, b))) {
            c.allowZeroLength = b.boolVal() != 0;
        } else if (OxText::equalsNoCase(name, L"Jet OLEDB:Compressed UNICODE Strings") &&
                   !OxHr::failed(value.tryChangeType(VT_BOOL, b))) {
            c.compressedUnicode = b.boolVal() != 0;
        } else if (OxText::equalsNoCase(name, L"Default") && !value.isEmpty() && !value.isNull() &&
                   !OxHr::failed(value.tryChangeType(VT_BSTR, s)) && !s.str().empty()) {
            c.defaultValue = s.str();
        } else if (OxText::equalsNoCase(name, L"Description") &&
                   !OxHr::failed(value.tryChangeType(VT_BSTR, s))) {
            c.description = s.str();
        }
    }
    return c;
}

// The value of the engine as the platform's variant of the column's Jet type.
OxVariant typed(const OxFileEngine::Statement& s, int i, uint8_t type, int scale) {
    const int storage = s.type(i);
    if (storage == SQLITE_NULL)
        return OxVariant::null();
    const bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    OxVariant natural = s.value(i);
    if (type == 0) {
        // No type known: the value's own, a whole number as a Long where it fits.
        if (storage == SQLITE_INTEGER && s.integer(i) >= INT32_MIN && s.integer(i) <= INT32_MAX)
            return OxVariant(static_cast<int32_t>(s.integer(i)));
        return natural;
    }
    // A numeric storage value is interpreted by the column type: for a Boolean any nonzero number
    // is true; for Currency 1.23456 becomes llround(12345.6) = 12346 ten-thousandths; for a date
    // the number is used as the date value itself.
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Boolean:
            if (number)
                return OxVariant(s.real(i) != 0);
            break;
        case OxJetType::Currency:
            if (number)
                return OxVariant::fromCurrency(std::llround(s.real(i) * 10000.0));
            break;
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            if (number)
                return OxVariant::fromDate(s.real(i));
            break;
        case OxJetType::Numeric:
            // An expression's decimals (scale < 0) are as many as the value has.
            if (storage == SQLITE_FLOAT && scale >= 0) {
                // The decimal the column's scale shows.
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*f", scale, s.real(i));
                natural = OxVariant(OxText::fromUtf8(buf));
            }
            break;
        case OxJetType::Binary:
        case OxJetType::OleObject:
            // Binary values are returned as the engine gives them and skip the conversion below.
            return natural;
        default:
            break;
    }
    // The type's variant; a value that does not convert (text in a number column of a
    // workbook's range) stays as it is rather than being lost.
    const uint16_t vt = OxAdo::variantTypeOf(OxFileSources::adoType(type));
    OxVariant out;
    // Returns the value unchanged when it already has the target variant type or when the
    // conversion fails.
    if (natural.vt() == vt || OxHr::failed(natural.tryChangeType(vt, out)))
        return natural;
    return out;
}

// Tests whether two sort-key values tie. Two nulls tie and a null never ties with a value. Two
// texts use the engine's text comparison, and otherwise both are compared as doubles when both
// convert, so a Long 3 ties with a Double 3.0; as a last resort it uses variant equality.
bool sameKey(const OxVariant& a, const OxVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.vt() == VT_BSTR && b.vt() == VT_BSTR)
        return OxJetEngine::compareText(a.bstr(), b.bstr()) == 0;
    OxVariant x, y;
    if (!OxHr::failed(a.tryChangeType(VT_R8, x)) && !OxHr::failed(b.tryChangeType(VT_R8, y)))
        return x.dblVal() == y.dblVal();
    return a == b;
}
}  // namespace

// A statement of the cache: its plan and its prepared engine statements.
struct OxAdoFileSession::Cached {
    std::wstring text;
    // The store's schema version when the plan was rendered; prepare reuses an entry only when
    // both the text and this version match.
    uint64_t version = 0;
    OxJetSqlPlan plan;
    // Created on first use by runQuery or runChange. It is shared so that an open QueryRows keeps
    // it alive, and while it is held runQuery builds another statement instead of resetting this
    // one.
    std::shared_ptr<OxFileEngine::Statement> statement;
};

namespace {
// The rows of a query, typed after the catalog's columns, with TOP's ties.
class QueryRows : public OxAdoRowSource {
public:
    // Steps once before describe, so that describe can type expressions from the first row's
    // storage classes; m_ready records that this row is waiting to be fetched.
    QueryRows(std::shared_ptr<OxFileEngine::Statement> statement, const OxJetSqlPlan& plan,
              OxFileSchema& schema, int64_t limit)
        : m_statement(std::move(statement)), m_limit(limit), m_tieKeys(plan.tieKeys) {
        OxFileEngine::Statement& s = *m_statement;
        m_ready = s.step();
        describe(plan, schema);
    }
    ~QueryRows() override {
        // The statement goes back to the cache ready for the next run.
        m_statement->reset();
    }

    const std::vector<OxAdoColumnInfo>& columns() const override { return m_columns; }

    // Once it has returned false, every later call also returns false. The first call consumes the
    // row the constructor already stepped to.
    bool fetch(std::vector<OxVariant>& values) override {
        if (m_done)
            return false;
        if (!m_ready && !m_statement->step()) {
            m_done = true;
            return false;
        }
        m_ready = false;
        const OxFileEngine::Statement& s = *m_statement;
        const int visible = static_cast<int>(m_columns.size());
        // With TOP 2 ordered by score over 9, 8, 8, 7 it returns 9 and 8, then the second 8
        // because it ties with the last key, and stops at 7. Without tie keys it stops exactly at
        // the limit.
        if (m_limit >= 0 && m_returned >= m_limit) {
            // Past the count, only the rows that tie with the last one on the sort keys.
            bool ties = m_tieKeys > 0;
            for (int k = 0; ties && k < m_tieKeys; ++k)
                ties = sameKey(s.value(visible + k), m_lastKeys[static_cast<size_t>(k)]);
            if (!ties) {
                m_done = true;
                return false;
            }
        }
        // Only the visible columns reach the caller; the tie keys are extra trailing columns read
        // at visible + k.
        values.resize(static_cast<size_t>(visible));
        for (int i = 0; i < visible; ++i)
            values[static_cast<size_t>(i)] =
                typed(s, i, m_types[static_cast<size_t>(i)], m_scales[static_cast<size_t>(i)]);
        // The keys are saved after every returned row, so each comparison is against the last row
        // actually handed out.
        if (m_tieKeys > 0) {
            m_lastKeys.resize(static_cast<size_t>(m_tieKeys));
            for (int k = 0; k < m_tieKeys; ++k)
                m_lastKeys[static_cast<size_t>(k)] = s.value(visible + k);
        }
        ++m_returned;
        return true;
    }

private:
    // Builds the column descriptions and fills m_types and m_scales in parallel with m_columns,
    // one entry per visible column.
    void describe(const OxJetSqlPlan& plan, OxFileSchema& schema) {
        sqlite3_stmt* h = m_statement->handle();
        const int total = m_statement->columnCount();
        const int visible = total - plan.tieKeys;
        // Which select item each column is: a star stands for the columns no item takes.
        int stars = 0;
        for (uint8_t t : plan.itemTypes) stars += t == OxJetSqlPlan::kStarItem;
        // The columns a single star expands to: SELECT a+1, * over a three-column table gives 4
        // visible columns minus 1 non-star item, so 3, and hints become [type of a+1, 0, 0, 0].
        // With two or more stars the hints are cleared and no position is trusted.
        const int starColumns = visible - (static_cast<int>(plan.itemTypes.size()) - stars);
        std::vector<uint8_t> hints;
        for (uint8_t t : plan.itemTypes) {
            if (t == OxJetSqlPlan::kStarItem) {
                for (int k = 0; k < (stars == 1 ? starColumns : 0); ++k) hints.push_back(0);
                if (stars != 1) {
                    hints.clear();
                    break;
                }
            } else {
                hints.push_back(t);
            }
        }
        for (int i = 0; i < visible; ++i) {
            OxAdoColumnInfo info;
            info.name = m_statement->columnName(i);
            OxFileColumn column;
            column.type = 0;
            // A column that comes straight from a table copies that catalog column, including its
            // type, size, nullability and counter flag; the engine's table name is first mapped
            // back to the catalog entry.
            const char* table = sqlite3_column_table_name(h, i);
            const char* origin = sqlite3_column_origin_name(h, i);
            const OxFileTable* base = nullptr;
            if (table && origin) {
                base = schema.tableOfEngineName(OxText::fromUtf8(table));
                if (base)
                    if (const OxFileColumn* c = base->column(OxText::fromUtf8(origin)))
                        column = *c;
            }
            // Otherwise the renderer's type hint for the item is used, with size 255.
            if (column.type == 0 && static_cast<size_t>(i) < hints.size() &&
                hints[static_cast<size_t>(i)] != 0) {
                column.type = hints[static_cast<size_t>(i)];
                column.size = 255;
                column.scale = -1;  // an expression's result has no scale of its own
            }
            if (column.type == 0) {
                // An expression of no known type: its first value decides.
                switch (m_ready ? m_statement->type(i) : SQLITE_NULL) {
                    case SQLITE_INTEGER: {
                        const int64_t v = m_statement->integer(i);
                        column.type = v >= INT32_MIN && v <= INT32_MAX ? T(OxJetType::Long)
                                                                       : T(OxJetType::BigInt);
                        break;
                    }
                    case SQLITE_FLOAT:
                        column.type = T(OxJetType::Double);
                        break;
                    case SQLITE_BLOB:
                        column.type = T(OxJetType::OleObject);
                        break;
                    default:
                        column.type = T(OxJetType::Text);
                        column.size = 255;
                        break;
                }
            }
            info.type = OxFileSources::adoType(column.type);
            info.definedSize = OxFileSources::fieldSize(column);
            info.precision = column.type == T(OxJetType::Numeric) ? column.precision : 0;
            // A scale of -1 is reported as 0, while m_scales keeps -1 so that typed leaves such
            // decimals unformatted.
            info.numericScale = std::max(column.scale, 0);
            info.nullable = column.nullable;
            info.autoIncrement = column.counter;
            // The base table and column are filled in only for columns traced to a catalog table,
            // which the duplicate-name pass below relies on.
            if (base && origin) {
                info.baseTable = base->name;
                info.baseColumn = column.name.empty() ? OxText::fromUtf8(origin) : column.name;
            }
            m_types.push_back(column.type);
            m_scales.push_back(column.scale);
            m_columns.push_back(std::move(info));
        }
        // Two columns of one name (t.a and u.a) take their tables' names, as Jet names them.
        for (size_t i = 0; i < m_columns.size(); ++i)
            for (size_t j = i + 1; j < m_columns.size(); ++j)
                if (OxText::equalsNoCase(m_columns[i].name, m_columns[j].name) &&
                    !m_columns[i].baseTable.empty() && !m_columns[j].baseTable.empty() &&
                    !OxText::equalsNoCase(m_columns[i].baseTable, m_columns[j].baseTable)) {
                    // For example, Orders.id and Items.id both named id become "Orders.id" and
                    // "Items.id". The dot check stops the first column from being prefixed twice
                    // when several later columns match it.
                    m_columns[j].name = m_columns[j].baseTable + L"." + m_columns[j].name;
                    if (m_columns[i].name.find(L'.') == std::wstring::npos)
                        m_columns[i].name = m_columns[i].baseTable + L"." + m_columns[i].name;
                }
    }

    std::shared_ptr<OxFileEngine::Statement> m_statement;
    std::vector<OxAdoColumnInfo> m_columns;
    std::vector<uint8_t> m_types;
    std::vector<int> m_scales;
    // Set to -1 when there is no TOP; otherwise it is the row count after which only ties
    // continue.
    int64_t m_limit;
    int m_tieKeys;
    int64_t m_returned = 0;
    std::vector<OxVariant> m_lastKeys;
    bool m_ready = false;
    bool m_done = false;
};

// The rows of a table read straight from its source (the file), without the engine: a
// plain SELECT of a table no statement changed yet.
class DirectRows : public OxAdoRowSource {
public:
    // The columns arrive already named by their aliases; map[i] is the source cursor's column
    // index for output column i.
    DirectRows(std::unique_ptr<OxFileSourceCursor> cursor, std::vector<OxAdoColumnInfo> columns,
               std::vector<int> map)
        : m_cursor(std::move(cursor)), m_columns(std::move(columns)), m_map(std::move(map)) {}

    const std::vector<OxAdoColumnInfo>& columns() const override { return m_columns; }
    bool fetch(std::vector<OxVariant>& values) override {
        if (!m_cursor->next())
            return false;
        values.resize(m_map.size());
        for (size_t i = 0; i < m_map.size(); ++i) values[i] = m_cursor->value(m_map[i]);
        return true;
    }

private:
    std::unique_ptr<OxFileSourceCursor> m_cursor;
    std::vector<OxAdoColumnInfo> m_columns;
    std::vector<int> m_map;
};

// The provider names this session answers to, as returned by providerNames.
const wchar_t* const kProviderNames[] = {L"Microsoft.ACE.OLEDB.12.0", L"Microsoft.ACE.OLEDB.16.0",
                                         L"Microsoft.Jet.OLEDB.4.0"};
}  // namespace

// Built once, on the first call, from the table above.
const std::vector<std::wstring>& OxAdoFileSession::providerNames() {
    static const std::vector<std::wstring> names(std::begin(kProviderNames),
                                                 std::end(kProviderNames));
    return names;
}

// Takes the path from Data Source, falling back to DBQ, and strips one pair of surrounding double
// quotes. It then chooses the store kind from the file's content first and its extension second.
OxAdoFileSession::Target OxAdoFileSession::targetOf(const OpenArgs& args) {
    const OxAdoConnectionString cs(args.connectionString);
    Target target;
    target.path = OxText::trim(cs.get(L"Data Source"));
    if (target.path.empty())
        target.path = OxText::trim(cs.get(L"DBQ"));
    if (target.path.size() >= 2 && target.path.front() == L'"' && target.path.back() == L'"')
        target.path = target.path.substr(1, target.path.size() - 2);
    if (target.path.empty())
        fail(L"The connection string names no file (Data Source).", 3044);
    OxFileStoreSettings& s = target.settings;
    s.password = cs.get(L"Jet OLEDB:Database Password");
    const std::wstring mode = OxText::toLower(OxText::trim(cs.get(L"Mode")));
    // "Read", "1" and any value starting with "read|" are read-only, as is any value mentioning
    // read but neither write nor share. "ReadWrite" is therefore writable.
    s.readOnly =
        mode == L"read" || mode == L"1" || mode.rfind(L"read|", 0) == 0 ||
        (mode.find(L"read") != std::wstring::npos && mode.find(L"write") == std::wstring::npos &&
         mode.find(L"share") == std::wstring::npos);
    // Extended Properties: "Excel 8.0;HDR=YES;IMEX=1".
    const std::wstring extended = cs.get(L"Extended Properties");
    bool excel = false;
    std::wstring version;
    size_t start = 0;
    while (start < extended.size()) {
        size_t end = extended.find(L';', start);
        if (end == std::wstring::npos)
            end = extended.size();
        const std::wstring part = OxText::trim(extended.substr(start, end - start));
        start = end + 1;
        const size_t eq = part.find(L'=');
        // A part without '=' that starts, in any case, with the workbook keyword marks the target
        // as a workbook and keeps the lower-cased part, such as "excel 12.0", as the version.
        if (eq == std::wstring::npos) {
            if (OxText::findNoCase(part, L"Excel") == 0) {
                excel = true;
                version = OxText::toLower(part);
            }
            continue;
        }
        const std::wstring key = OxText::toUpper(OxText::trim(part.substr(0, eq)));
        const std::wstring value = OxText::toUpper(OxText::trim(part.substr(eq + 1)));
        // HDR is true unless it is NO, FALSE or 0. IMEX is parsed as a decimal number, so a
        // non-numeric value gives 0.
        if (key == L"HDR")
            s.header = value != L"NO" && value != L"FALSE" && value != L"0";
        else if (key == L"IMEX")
            s.imex = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    }
    const Content content = contentOf(target.path);
    const std::wstring ext = extensionOf(target.path);
    // Only a workbook may be missing, since it is created later; this needs the keyword or an .xls
    // or .xlsx extension. Example: "book.dat" with version "excel 12.0" gives the xlsx format,
    // while "book.xls" with the same version does not.
    if (content == Content::Missing) {
        if (!excel && ext != L".xls" && ext != L".xlsx")
            fail(L"Could not find file '" + target.path + L"'.", 3024);
        if (ext == L".xlsb" || ext == L".xlsm" || version == L"excel 12.0 macro")
            fail(L"A new workbook of this kind cannot be created: " + target.path, 3274);
        s.kind = OxFileStoreSettings::Kind::Workbook;
        s.xlsxFormat =
            ext == L".xlsx" || (ext != L".xls" && version.find(L"12.0") != std::wstring::npos);
        return target;
    }
    // A database file named together with the workbook keyword is not accepted as either kind and
    // fails below with "not in the expected format".
    if (content == Content::Access && !excel) {
        s.kind = OxFileStoreSettings::Kind::Access;
        return target;
    }
    if (content == Content::Workbook) {
        s.kind = OxFileStoreSettings::Kind::Workbook;
        // For an existing workbook the format follows only the extension; the version in Extended
        // Properties is ignored.
        s.xlsxFormat = ext == L".xlsx";
        return target;
    }
    if (excel)
        fail(L"External table is not in the expected format.", 3274);
    fail(L"Unrecognized database format '" + target.path + L"'.", 3343);
}

OxAdoFileSession::OxAdoFileSession(std::wstring providerName)
    : m_providerName(std::move(providerName)) {}

OxAdoFileSession::~OxAdoFileSession() {
    close();
}

void OxAdoFileSession::open(const OpenArgs& args) {
    const Target target = targetOf(args);
    // The session's read-only flag comes from Mode and is also forced by IMEX=1 on a workbook. The
    // store gets readOnly false in its settings and receives writability as a separate argument.
    m_readOnly = target.settings.readOnly;
    // IMEX=1 reads a workbook for import: never written.
    if (target.settings.kind == OxFileStoreSettings::Kind::Workbook && target.settings.imex == 1)
        m_readOnly = true;
    OxFileStoreSettings settings = target.settings;
    settings.readOnly = false;
    m_store = OxFileStore::acquire(target.path, settings, !m_readOnly);
    // Converts the command timeout from seconds to milliseconds; a value of zero or below passes
    // 0.
    m_db = m_store->connect(args.commandTimeout > 0 ? args.commandTimeout * 1000 : 0,
                            m_sourcesRegistered);
    m_schema = std::make_unique<OxFileSchema>(*m_store, m_db, &m_sourcesRegistered);
}

// Every public call except open starts here; a session that was never opened, or was closed, has
// an empty connection.
void OxAdoFileSession::requireOpen() const {
    if (!m_db)
        throw OxAdoProviderError(OxAdo::hresultOf(OxAdo::adErrObjectClosed),
                                 OxAdo::descriptionOf(OxAdo::adErrObjectClosed));
}

// Every catalog access first registers the store's sources with the connection, passing the
// session's registration state, and only then returns the catalog.
OxFileSchema& OxAdoFileSession::schema() {
    requireOpen();
    m_store->registerSources(m_db.handle(), m_sourcesRegistered);
    return *m_schema;
}

// If writeBack throws, m_pending stays true, so a later flush or close tries again.
void OxAdoFileSession::flush() {
    if (!m_db || !m_pending)
        return;
    m_store->writeBack(m_db);
    m_pending = false;
}

void OxAdoFileSession::close() noexcept {
    if (!m_db)
        return;
    // The cached statements are released before the connection closes, and an open transaction is
    // rolled back before the flush, so uncommitted work is never written to the file. The catalog,
    // then the connection, then the store are released in that order.
    m_cache.clear();
    if (m_db.inTransaction())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    try {
        flush();
    } catch (...) {
        // Close cannot report; Close of the connection flushed first and reported.
    }
    m_schema.reset();
    m_db.close();
    m_store.reset();
}

// Inside a transaction this only records the change for commitTrans or rollbackTrans; outside one
// it marks the store and sets m_pending for flush. schemaChanged is used only inside a
// transaction.
void OxAdoFileSession::noteChange(bool schemaChanged) {
    if (m_db.inTransaction()) {
        m_txChanged = true;
        m_txSchema = m_txSchema || schemaChanged;
    } else {
        m_store->markChanged();
        m_pending = true;
    }
}

// Runs a schema change in this order: open check, read-only check, the store's writability check,
// then schema() so that sources are registered before f uses the catalog. If f throws, no change
// is noted.
template <class F>
void OxAdoFileSession::change(F&& f) {
    requireOpen();
    if (m_readOnly)
        fail(L"Cannot update. Database or object is read-only.", 3027);
    m_store->checkWritable();
    schema();
    f();
    noteChange(true);
}

void OxAdoFileSession::beginTrans() {
    requireOpen();
    m_db.exec("BEGIN");
    // Clears the change flags so that commitTrans and rollbackTrans see only this transaction's
    // changes.
    m_txChanged = false;
    m_txSchema = false;
}

void OxAdoFileSession::commitTrans() {
    requireOpen();
    if (m_txChanged) {
        // The file follows at each commit, written before the engine commits: a change the
        // file cannot hold (a sheet too long for its format) fails the commit and leaves the
        // transaction to be rolled back, so the engine never keeps what the file refused.
        m_store->markChanged();
        m_store->writeBack(m_db);
    }
    m_db.exec("COMMIT");
    m_txChanged = false;
    // If writeBack or COMMIT throws, m_txSchema stays set, so the rollbackTrans that follows still
    // calls bumpSchema.
    if (m_txSchema)
        m_store->bumpSchema();
}

void OxAdoFileSession::rollbackTrans() {
    requireOpen();
    const bool schemaChanged = m_txSchema;
    // The flags are cleared first. ROLLBACK runs only when a transaction is actually open, so a
    // rollback without a begin does nothing to the engine apart from invalidating the catalog.
    m_txChanged = m_txSchema = false;
    if (m_db.inTransaction())
        m_db.exec("ROLLBACK");
    if (schemaChanged)
        m_store->bumpSchema();
    m_schema->invalidate();  // the cached catalog may hold what was rolled back
}

// Looks through the cache linearly and moves a hit to the front, which keeps the list in
// most-recently-used order. Parse and render errors both surface as the engine's syntax error.
OxAdoFileSession::Cached& OxAdoFileSession::prepare(const std::wstring& text, bool& isDdl,
                                                    std::unique_ptr<OxJetStatement>& ddl) {
    const uint64_t version = m_store->schemaVersion();
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if ((*it)->text == text && (*it)->version == version) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return *m_cache.front();
        }
    auto statement = std::make_unique<OxJetStatement>();
    try {
        *statement = OxJetSqlParser::parse(text);
    } catch (const OxJetSqlError& e) {
        throw OxFileEngine::syntaxError(e.message());
    }
    auto cached = std::make_unique<Cached>();
    cached->text = text;
    try {
        cached->plan = OxJetSqlRenderer::render(*statement, schema());
    } catch (const OxJetSqlError& e) {
        throw OxFileEngine::syntaxError(e.message());
    }
    // DDL is never cached. The caller must check isDdl and run the returned statement, because the
    // reference returned here is to an empty entry shared by every DDL call.
    if (cached->plan.kind == OxJetSqlPlan::Ddl) {
        isDdl = true;
        ddl = std::move(statement);
        static Cached none;
        return none;
    }
    cached->version = m_store->schemaVersion();
    m_cache.push_front(std::move(cached));
    // Dropping the oldest entry releases its statement, though a QueryRows that still holds the
    // shared pointer keeps that statement alive.
    if (m_cache.size() > kCacheSize)
        m_cache.pop_back();
    return *m_cache.front();
}

// Binds, in order, only parameters whose direction is input, input-output or unknown, to positions
// 1 up to the statement's count. Extra parameters are ignored, and too few fail with "No value
// given". Values typed adVariant or adEmpty are bound as given; others are coerced to their type,
// and a failed coercion becomes a data type mismatch.
void OxAdoFileSession::bindAll(OxFileEngine::Statement& s, const OxJetSqlPlan& plan,
                               const std::vector<OxAdoParamValue>& params) {
    const int wanted = s.parameterCount();
    int given = 0;
    for (const OxAdoParamValue& p : params)
        if (p.direction == OxAdo::adParamInput || p.direction == OxAdo::adParamInputOutput ||
            p.direction == OxAdo::adParamUnknown) {
            if (given >= wanted)
                break;
            OxVariant v;
            try {
                v = p.type == OxAdo::adVariant || p.type == OxAdo::adEmpty
                        ? p.value
                        : OxAdo::coerceToType(p.value, p.type);
            } catch (const OxComError&) {
                throw OxAdoProviderError(OxAdo::Hr::DB_E_CANTCONVERTVALUE,
                                         L"Data type mismatch in criteria expression.", 3464);
            }
            s.bind(++given, v);
        }
    (void)plan;
    if (given < wanted)
        throw OxAdoProviderError(OxAdo::Hr::DB_E_PARAMNOTOPTIONAL,
                                 L"No value given for one or more required parameters.", 3061);
}

// Returns null, so that the caller falls back to the engine, when the plan names no direct table,
// the table no longer comes from a source or is a system table, the source is gone, or a requested
// column is missing. Column lookup ignores case, and the last match wins.
std::unique_ptr<OxAdoRowSource> OxAdoFileSession::directRead(const OxJetSqlPlan& plan) {
    if (plan.directTable.empty())
        return nullptr;
    const OxFileTable* t = m_schema->table(plan.directTable);
    if (!t || t->source < 0 || t->kind == L"SYSTEM TABLE")
        return nullptr;  // in the engine since a change: read there
    OxFileSource* source = m_store->source(static_cast<size_t>(t->source));
    if (!source)
        return nullptr;
    std::vector<OxAdoColumnInfo> columns;
    std::vector<int> map;
    for (const auto& [name, alias] : plan.directColumns) {
        int index = -1;
        for (size_t i = 0; i < t->columns.size(); ++i)
            if (OxText::equalsNoCase(t->columns[i].name, name))
                index = static_cast<int>(i);
        if (index < 0)
            return nullptr;
        OxAdoColumnInfo info = OxFileSources::columnInfo(
            t->columns[static_cast<size_t>(index)], t->kind == L"RANGE" ? std::wstring() : t->name);
        info.name = alias;
        columns.push_back(std::move(info));
        map.push_back(index);
    }
    return std::make_unique<DirectRows>(source->cursor(), std::move(columns), std::move(map));
}

std::unique_ptr<OxAdoRowSource> OxAdoFileSession::runQuery(
    Cached& c, const std::vector<OxAdoParamValue>& params) {
    // The direct path reads the file's rows and never binds parameters.
    if (auto direct = directRead(c.plan))
        return direct;
    std::shared_ptr<OxFileEngine::Statement> s = c.statement;
    // Reuses the cached statement unless another holder, such as an open QueryRows, still has it;
    // only the first statement built for an entry is stored in the cache.
    if (!s || s.use_count() > 1) {
        s = std::make_shared<OxFileEngine::Statement>(m_db.handle(), c.plan.sql);
        if (!c.statement)
            c.statement = s;
    }
    s->reset();
    bindAll(*s, c.plan, params);
    int64_t limit = -1;
    if (c.plan.hasTop) {
        double top = c.plan.top;
        if (c.plan.topPercent) {
            OxFileEngine::Statement count(m_db.handle(), c.plan.countSql);
            bindAll(count, c.plan, params);
            count.step();
            const double rows = static_cast<double>(count.integer(0));
            // A percentage first counts the rows: 10 rows at 25 percent gives ceil(2.5) = 3. The
            // small epsilon keeps 20 rows at 10 percent at 2 even if the product comes out
            // slightly above 2.
            top = std::ceil(rows * std::min(top, 100.0) / 100.0 - 1e-9);
        }
        // A TOP of 9e18 or more is treated as no limit.
        limit = top < 9e18 ? static_cast<int64_t>(top) : -1;
    }
    return std::make_unique<QueryRows>(s, c.plan, *m_schema, limit);
}

long OxAdoFileSession::runChange(Cached& c, const std::vector<OxAdoParamValue>& params) {
    if (m_readOnly)
        fail(L"Cannot update. Database or object is read-only.", 3027);
    m_store->checkWritable();
    const OxFileTable* target = m_schema->table(c.plan.targetTable);
    // A target table still read from the file has its rows copied into the engine under a
    // savepoint, so that the change applies to them, and a fresh statement is then prepared.
    const bool fromFile = target && target->source >= 0;
    // The file's rows are copied into the engine with the statement's change, or not at all.
    std::optional<OxFileEngine::Savepoint> sp;
    if (fromFile) {
        sp.emplace(m_db);
        m_schema->materialize(c.plan.targetTable);
    }
    if (fromFile || !c.statement)
        c.statement = std::make_shared<OxFileEngine::Statement>(m_db.handle(), c.plan.sql);
    OxFileEngine::Statement& s = *c.statement;
    s.reset();
    bindAll(s, c.plan, params);
    // Steps to completion; changes() then counts the rows of this statement.
    while (s.step()) {
    }
    const long affected = static_cast<long>(m_db.changes());
    s.reset();
    if (affected == 0)
        return 0;  // nothing changed: a copy of the file's rows is undone too
    // The table is marked changed and the savepoint released only once a row has actually changed.
    // The change counts as a schema change only when rows were copied in from the file.
    m_schema->markChanged(c.plan.targetTable);
    if (sp)
        sp->release();
    noteChange(fromFile);
    return affected;
}

// Everything runs under one savepoint that is released only on success, so a failure part-way
// leaves neither the new table nor its rows. Column types come from a QueryRows over the SELECT
// with TOP removed, and every text column gets size 255.
long OxAdoFileSession::runMakeTable(Cached& c, const std::vector<OxAdoParamValue>& params) {
    if (m_readOnly)
        fail(L"Cannot update. Database or object is read-only.", 3027);
    m_store->checkWritable();
    OxFileEngine::Savepoint sp(m_db);
    OxFileTable t;
    t.name = c.plan.targetTable;
    {
        auto source = std::make_shared<OxFileEngine::Statement>(m_db.handle(), c.plan.sql);
        bindAll(*source, c.plan, params);
        OxJetSqlPlan plan = c.plan;
        plan.hasTop = false;
        // The inner block destroys the QueryRows, which resets its statement, before the INSERT
        // re-runs the same SELECT.
        QueryRows rows(source, plan, *m_schema, -1);
        for (const OxAdoColumnInfo& info : rows.columns()) {
            OxFileColumn col;
            col.name = info.name;
            col.type = OxFileSources::jetTypeOf(info.type, info.definedSize);
            col.size = col.type == T(OxJetType::Text) ? 255 : info.definedSize;
            col.precision = info.precision;
            col.scale = info.numericScale;
            t.columns.push_back(col);
        }
    }
    m_schema->createTable(t);
    OxFileEngine::Statement insert(m_db.handle(), L"INSERT INTO " +
                                                      OxJetSqlRenderer::quote(t.name) +
                                                      L" SELECT * FROM (" + c.plan.sql + L")");
    bindAll(insert, c.plan, params);
    while (insert.step()) {
    }
    // The affected count is the number of rows the INSERT ... SELECT inserted.
    const long affected = static_cast<long>(m_db.changes());
    sp.release();
    noteChange(true);
    return affected;
}

std::unique_ptr<OxAdoRowSource> OxAdoFileSession::execute(
    const std::wstring& text, const std::vector<OxAdoParamValue>& params, const OxAdoExecArgs& args,
    long& rowsAffected) {
    requireOpen();
    schema();
    // rowsAffected stays -1 for queries and DDL. When args.wantRows is false, a query's rows are
    // built and then dropped at once.
    rowsAffected = -1;
    bool isDdl = false;
    std::unique_ptr<OxJetStatement> ddl;
    Cached& c = prepare(text, isDdl, ddl);
    if (isDdl) {
        runDdl(*ddl);
        return nullptr;
    }
    switch (c.plan.kind) {
        case OxJetSqlPlan::Query: {
            auto rows = runQuery(c, params);
            return args.wantRows ? std::move(rows) : nullptr;
        }
        case OxJetSqlPlan::Change:
            rowsAffected = runChange(c, params);
            return nullptr;
        case OxJetSqlPlan::MakeTable:
            rowsAffected = runMakeTable(c, params);
            return nullptr;
        case OxJetSqlPlan::Ddl:
            break;
    }
    return nullptr;
}

// Runs through change, so the read-only and writability checks and the change note apply to every
// DDL kind.
void OxAdoFileSession::runDdl(const OxJetStatement& s) {
    change([&] {
        OxFileSchema& sc = *m_schema;
        switch (s.kind) {
            case OxJetStatement::CreateTable: {
                OxFileTable t;
                t.name = s.table;
                for (const OxJetColumnDef& d : s.columnDefs) t.columns.push_back(columnOf(d));
                for (const OxJetConstraintDef& k : s.constraints) t.indexes.push_back(indexOf(k));
                sc.createTable(t);
                return;
            }
            case OxJetStatement::AlterTable:
                switch (s.alterAction) {
                    case OxJetStatement::AddColumn:
                        // ADD COLUMN uses the first column definition and adds an index for each
                        // constraint given with it.
                        sc.addColumn(s.table, columnOf(s.columnDefs.front()));
                        for (const OxJetConstraintDef& k : s.constraints)
                            sc.createIndex(s.table, indexOf(k));
                        return;
                    case OxJetStatement::DropColumn:
                        sc.dropColumn(s.table, s.name);
                        return;
                    case OxJetStatement::AlterColumn:
                        sc.alterColumn(s.table, columnOf(s.columnDefs.front()));
                        return;
                    case OxJetStatement::SetDefault:
                        sc.setDefault(s.table, s.columnDefs.front().name,
                                      s.columnDefs.front().defaultText);
                        return;
                    case OxJetStatement::AddConstraint:
                        sc.createIndex(s.table, indexOf(s.constraints.front()));
                        return;
                    case OxJetStatement::DropConstraint:
                        sc.dropIndex(s.table, s.name);
                        return;
                }
                return;
            case OxJetStatement::DropTable: {
                const OxFileTable* t = sc.table(s.table);
                // DROP TABLE on a view or procedure entry drops it as a view.
                if (t && (t->kind == L"VIEW" || t->kind == L"PROCEDURE"))
                    sc.dropView(s.table);
                else
                    sc.dropTable(s.table);
                return;
            }
            case OxJetStatement::CreateIndex: {
                OxFileIndex x;
                x.name = s.name;
                // PRIMARY implies unique even without UNIQUE.
                x.unique = s.unique || s.primary;
                x.primary = s.primary;
                x.required = s.disallowNull;
                x.ignoreNulls = s.ignoreNull;
                for (const OxJetIndexKey& c : s.indexColumns)
                    x.columns.emplace_back(c.name, c.descending);
                sc.createIndex(s.table, x);
                return;
            }
            case OxJetStatement::DropIndex:
                sc.dropIndex(s.table, s.name);
                return;
            case OxJetStatement::CreateView:
                sc.createView(s.name, s.selectText);
                return;
            case OxJetStatement::DropView:
                sc.dropView(s.name);
                return;
            default:
                return;
        }
    });
}

// Procedure entries are left out. Each filter ignores case, and an empty filter matches
// everything.
std::vector<OxAdoTableInfo> OxAdoFileSession::tables(const std::wstring& tableName,
                                                     const std::wstring& tableType) {
    std::vector<OxAdoTableInfo> out;
    for (const OxFileTable& t : schema().tables()) {
        if (t.kind == L"PROCEDURE")
            continue;
        if (!tableName.empty() && !OxText::equalsNoCase(tableName, t.name))
            continue;
        if (!tableType.empty() && !OxText::equalsNoCase(tableType, t.kind))
            continue;
        OxAdoTableInfo info;
        info.name = t.name;
        info.type = t.kind;
        info.description = t.description;
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<OxAdoColumnDesc> OxAdoFileSession::columns(const std::wstring& tableName) {
    OxFileSchema& sc = schema();
    const OxFileTable* t = sc.table(tableName);
    if (!t)
        fail(L"Cannot find the input table or query '" + tableName + L"'.", 3078);
    std::vector<OxFileColumn> cols = t->columns;
    // A view whose rendered catalog entry exists reports the rendered columns instead of the
    // stored ones; an untyped rendered column appears as Text(255).
    if (t->isView() || t->source >= 0) {
        // Views, and sources whose columns the file decides on first read.
        const OxJetSqlCatalog::Table* rendered = sc.findTable(tableName);
        if (t->isView() && rendered) {
            cols.clear();
            for (const auto& c : rendered->columns) {
                OxFileColumn f;
                f.name = c.name;
                f.type = c.type ? c.type : T(OxJetType::Text);
                f.size = c.type == T(OxJetType::Text) || !c.type ? 255 : c.size;
                cols.push_back(f);
            }
        }
    }
    std::vector<OxAdoColumnDesc> out;
    for (size_t i = 0; i < cols.size(); ++i) {
        const OxFileColumn& c = cols[i];
        OxAdoColumnDesc d;
        d.name = c.name;
        d.type = OxFileSources::adoType(c.type);
        d.definedSize = c.type == T(OxJetType::Text) || c.type == T(OxJetType::Binary) ? c.size : 0;
        d.precision = c.type == T(OxJetType::Numeric) ? c.precision : 0;
        d.numericScale = c.type == T(OxJetType::Numeric) ? c.scale : 0;
        // Only the nullable and fixed-length flags are set. The properties use the same names that
        // columnOf reads back, so a described column can be re-created.
        d.attributes = (c.nullable ? OxAdo::adColNullable : 0) |
                       (OxAdo::isFixedLengthType(d.type) ? OxAdo::adColFixed : 0);
        // Ordinals count from 1 in catalog order.
        d.ordinal = static_cast<int>(i + 1);
        d.setProperty(L"Default", c.defaultValue ? OxVariant(*c.defaultValue) : OxVariant());
        d.setProperty(L"Nullable", OxVariant(c.nullable));
        d.setProperty(L"Autoincrement", OxVariant(c.counter));
        d.setProperty(L"Jet OLEDB:Allow Zero Length", OxVariant(c.allowZeroLength));
        d.setProperty(L"Jet OLEDB:Compressed UNICODE Strings", OxVariant(c.compressedUnicode));
        d.setProperty(L"Description",
                      c.description.empty() ? OxVariant() : OxVariant(c.description));
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<OxAdoIndexInfo> OxAdoFileSession::indexes(const std::wstring& tableName) {
    OxFileSchema& sc = schema();
    // An empty name lists every table, and an unknown name gives an empty result. There is one row
    // per index column, with ordinals counting from 1 within each index.
    std::vector<OxFileTable> list;
    if (tableName.empty())
        list = sc.tables();
    else if (const OxFileTable* t = sc.table(tableName))
        list.push_back(*t);
    std::vector<OxAdoIndexInfo> out;
    for (const OxFileTable& entry : list) {
        const OxFileTable* t = sc.table(entry.name);
        if (!t)
            continue;
        for (const OxFileIndex& x : t->indexes) {
            int ordinal = 0;
            for (const auto& [column, descending] : x.columns) {
                OxAdoIndexInfo i;
                i.tableName = t->name;
                i.indexName = x.name;
                i.primaryKey = x.primary;
                i.unique = x.unique || x.primary;
                i.ordinal = ++ordinal;
                i.columnName = column;
                i.descending = descending;
                out.push_back(std::move(i));
            }
        }
    }
    return out;
}

// Returns the columns of the first primary index in catalog order, or an empty list when the table
// or its primary index is missing.
std::vector<std::wstring> OxAdoFileSession::primaryKey(const std::wstring& tableName) {
    const OxFileTable* t = schema().table(tableName);
    if (!t)
        return {};
    for (const OxFileIndex& x : t->indexes)
        if (x.primary) {
            std::vector<std::wstring> out;
            for (const auto& [column, d] : x.columns) out.push_back(column);
            return out;
        }
    return {};
}

// Returns an empty string for a missing name or for an entry that is not a view.
std::wstring OxAdoFileSession::viewDefinition(const std::wstring& viewName) {
    const OxFileTable* t = schema().table(viewName);
    return t && t->isView() ? t->definition : std::wstring();
}

std::vector<OxAdoProcedureInfo> OxAdoFileSession::procedures() {
    std::vector<OxAdoProcedureInfo> out;
    for (const OxFileTable& t : schema().tables())
        if (t.kind == L"PROCEDURE")
            out.push_back({{}, {}, t.name, 2});
    return out;
}

void OxAdoFileSession::createTable(const OxAdoTableDesc& desc) {
    // When Create Link appears more than once, the last occurrence wins. Only a value that
    // converts to true makes a linked table.
    OxVariant link;
    for (const auto& [name, value] : desc.properties)
        if (OxText::equalsNoCase(name, L"Jet OLEDB:Create Link"))
            link = value;
    OxVariant b;
    if (!link.isEmpty() && !link.isNull() && !OxHr::failed(link.tryChangeType(VT_BOOL, b)) &&
        b.boolVal()) {
        // A link: the file's catalog gains an entry pointing at the other table.
        change([&] {
            // Links exist only in the database-file store, which is checked before the cast; link
            // properties that do not convert to text are skipped.
            if (m_store->settings().kind != OxFileStoreSettings::Kind::Access)
                fail(L"A workbook cannot hold linked tables.", 3251);
            OxFileTable t;
            t.name = desc.name;
            t.kind = L"LINK";
            t.changed = true;
            for (const auto& [name, value] : desc.properties) {
                OxVariant s;
                if (OxHr::failed(value.tryChangeType(VT_BSTR, s)))
                    continue;
                if (OxText::equalsNoCase(name, L"Jet OLEDB:Link Datasource"))
                    t.linkSource = s.str();
                else if (OxText::equalsNoCase(name, L"Jet OLEDB:Link Provider String"))
                    t.linkConnect = s.str();
                else if (OxText::equalsNoCase(name, L"Jet OLEDB:Remote Table Name"))
                    t.linkRemote = s.str();
            }
            if (m_schema->table(t.name))
                fail(L"Table '" + t.name + L"' already exists.", 3010);
            // Readable at once, as a link the file had when it was opened.
            const auto& access = dynamic_cast<const OxFileStoreAccess&>(*m_store);
            const size_t source = m_store->addSource(access.linkSource(t));
            m_store->registerSources(m_db.handle(), m_sourcesRegistered);
            m_schema->addSourceTable(t, source);
        });
        return;
    }
    // Without a link, an ordinary table is created from the column descriptions through the same
    // conversion the catalog reports back.
    change([&] {
        OxFileTable t;
        t.name = desc.name;
        for (const OxAdoColumnDesc& c : desc.columns) t.columns.push_back(columnOf(c));
        m_schema->createTable(t);
    });
}

void OxAdoFileSession::dropTable(const std::wstring& tableName) {
    // Views and procedures are dropped as views; every other kind goes to dropTable.
    change([&] {
        const OxFileTable* t = m_schema->table(tableName);
        if (t && (t->isView() || t->kind == L"PROCEDURE"))
            m_schema->dropView(tableName);
        else if (t && t->kind == L"LINK")
            m_schema->dropTable(tableName);
        else
            m_schema->dropTable(tableName);
    });
}

void OxAdoFileSession::renameTable(const std::wstring& oldName, const std::wstring& newName) {
    // Each of these schema edits goes through change, so the open, read-only and writability
    // checks run first and the change is noted afterwards.
    change([&] { m_schema->renameTable(oldName, newName); });
}

void OxAdoFileSession::addColumn(const std::wstring& tableName, const OxAdoColumnDesc& column) {
    change([&] { m_schema->addColumn(tableName, columnOf(column)); });
}

void OxAdoFileSession::dropColumn(const std::wstring& tableName, const std::wstring& columnName) {
    change([&] { m_schema->dropColumn(tableName, columnName); });
}

void OxAdoFileSession::renameColumn(const std::wstring& tableName, const std::wstring& oldName,
                                    const std::wstring& newName) {
    change([&] { m_schema->renameColumn(tableName, oldName, newName); });
}

void OxAdoFileSession::setColumnProperty(const std::wstring& tableName,
                                         const std::wstring& columnName,
                                         const std::wstring& property, const OxVariant& value) {
    change([&] { m_schema->setColumnProperty(tableName, columnName, property, value); });
}

std::vector<std::pair<std::wstring, OxVariant>> OxAdoFileSession::columnProperties() const {
    // The column properties with their defaults, under the same names that columnOf reads and
    // columns reports.
    return {{L"Default", OxVariant()},
            {L"Nullable", OxVariant(true)},
            {L"Autoincrement", OxVariant(false)},
            {L"Jet OLEDB:Allow Zero Length", OxVariant(false)},
            {L"Jet OLEDB:Compressed UNICODE Strings", OxVariant(false)},
            {L"Description", OxVariant()}};
}

std::vector<std::pair<std::wstring, OxVariant>> OxAdoFileSession::tableProperties() const {
    return {{L"Jet OLEDB:Create Link", OxVariant(false)},
            {L"Jet OLEDB:Link Datasource", OxVariant(std::wstring())},
            {L"Jet OLEDB:Link Provider String", OxVariant(std::wstring())},
            {L"Jet OLEDB:Remote Table Name", OxVariant(std::wstring())},
            {L"Jet OLEDB:Exclusive Link", OxVariant(false)},
            {L"Description", OxVariant()}};
}

// Reads only Data Source, with no DBQ fallback and no quote stripping. A workbook is recognised by
// the keyword anywhere in Extended Properties or by an .xls or .xlsx extension. For a workbook
// nothing is written here, and an existing file is an error.
void OxAdoFileSession::createDatabase(const OpenArgs& args) {
    const OxAdoConnectionString cs(args.connectionString);
    std::wstring path = OxText::trim(cs.get(L"Data Source"));
    if (path.empty())
        fail(L"The connection string names no file (Data Source).", 3044);
    const std::wstring ext = extensionOf(path);
    const bool workbook =
        OxText::findNoCase(cs.get(L"Extended Properties"), L"Excel") != std::wstring::npos ||
        ext == L".xls" || ext == L".xlsx";
    if (workbook) {
        // A workbook comes into being with its first table.
        if (fileExists(path))
            fail(L"Database already exists.", 3204);
        return;
    }
    OxFileStoreAccess::createFile(path);
}

// Wraps the name in square brackets.
std::wstring OxAdoFileSession::quoteIdentifier(const std::wstring& name) const {
    return L"[" + name + L"]";
}

OxVariant OxAdoFileSession::lastInsertedValue(const std::wstring& tableName,
                                              const std::wstring& columnName) {
    // Delegates to the catalog after the usual open check and source registration.
    return schema().lastInserted(tableName, columnName);
}
