/*
 * Writes the SQL that creates a table on a server: each column's type, decimal type, default and
 * automatic numbering, the table's key, and then its indexes. The SQL is built for PostgreSQL,
 * MariaDB/MySQL or SQLite, or, for an engine of kind Other, from the type list its ODBC driver
 * reports, which driverTypesOf reads and the dialect keeps. createTable returns the CREATE TABLE
 * statement, or nothing with the reason in refused when a column has no type. completeTable
 * returns the statements to run after it. Both add to notKept whatever part of the schema the
 * server will not keep.
 */
#include "OxQelLib/odbc/OxQelODBCServerDialect.h"

#include <sqlext.h>

#include <charconv>
#include <set>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxOdbcStatement.h"

using Engine = OxQelODBCServerDialect::Engine;

namespace {
// MariaDB indexes at most 3072 bytes of a key: 768 characters of four bytes.
constexpr int kLongestKeyedText = 768;
// Size given to a keyed text or binary column that has no size, or whose size is beyond what the
// engine indexes; driverTypeOf also asks the driver for a type this long.
constexpr int kKeyedTextWithoutSize = 255;
// Largest VARBINARY size kept for a keyed binary column on MariaDB/MySQL; a keyed column of 4000
// bytes becomes VARBINARY(255).
constexpr int kLongestKeyedBytes = 3072;
// refusedName counts PostgreSQL names in their UTF-8 bytes and MariaDB/MySQL names in wide
// characters.
constexpr size_t kLongestPostgreSQLName = 63;  // bytes
constexpr size_t kLongestMySqlName = 64;       // characters
// Above this precision, PostgreSQL gets a NUMERIC without a limit instead of one that is declared.
constexpr int kPostgreSQLDecimalDigits = 1000;
// MySQL's limits; MariaDB takes scales up to 38 but shares the dialect.
constexpr int kMySqlDecimalDigits = 65;
// A MariaDB/MySQL DECIMAL needs both its precision and its scale within bounds; otherwise the
// column becomes text.
constexpr int kMySqlDecimalScale = 30;

// The whole trimmed text must parse as a double: " 42 " and "1.5e3" pass, while "42abc" and "0x1A"
// do not, because from_chars stops at the first character it cannot use. A leading '+' is also
// refused.
bool isNumber(const std::wstring& value) {
    const std::string text = OxText::toUtf8(OxText::trim(value));
    if (text.empty())
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return error == std::errc() && end == text.data() + text.size();
}

// Only the two ends are tested. The size check keeps a lone apostrophe from counting as both the
// opening and the closing one.
bool isQuotedLiteral(const std::wstring& value) {
    return value.size() >= 2 && value.front() == L'\'' && value.back() == L'\'';
}

// Names of the primary-key columns and of every column in any index. These columns need a bounded
// type that the engine can index; the set drops duplicates.
std::set<std::wstring> keyedColumns(const OxQelTableSchema& schema) {
    std::set<std::wstring> keyed;
    for (const OxQelFieldDef* f : schema.table.getFields().getPrimaryKey())
        keyed.insert(f->getFieldName());
    for (const OxQelIndexDef& index : schema.indexes)
        keyed.insert(index.getFieldNames().begin(), index.getFieldNames().end());
    return keyed;
}
}  // namespace

// Dialect of an engine it does not know, typed from the driver's own list. The list is shared, so
// copies of the dialect do not copy it.
OxQelODBCServerDialect::OxQelODBCServerDialect(std::vector<DriverType> types)
    : m_engine(Engine::Other),
      m_types(std::make_shared<const std::vector<DriverType>>(std::move(types))) {}

std::vector<OxQelODBCServerDialect::DriverType> OxQelODBCServerDialect::driverTypesOf(
    OxOdbcDatabase& database) {
    // Runs the driver's type-info query. Columns 1, 2, 3, 6 and 15 of its rows are read as the
    // type's name, SQL type, column size, creation parameters and largest scale.
    OxOdbcStatement statement(&database);
    statement.typeInfo();
    // A column the driver gives no value for reads as empty text.
    const auto text = [&](SQLUSMALLINT column) {
        std::string_view bytes;
        return statement.readBytes(column, SQL_C_CHAR, bytes) ? OxText::fromUtf8(bytes)
                                                              : std::wstring();
    };
    // from_chars leaves 0 when it parses nothing, so a missing or non-numeric size reads as 0,
    // which driverType takes as an unknown size.
    const auto number = [&](SQLUSMALLINT column) {
        long long value = 0;
        const std::string digits = OxText::toUtf8(text(column));
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    };
    std::vector<DriverType> types;
    while (statement.fetchScroll(SQL_FETCH_NEXT)) {
        DriverType type;
        // Read in column order: drivers need not give a column twice or go back.
        type.name = text(1);
        type.sqlType = static_cast<int>(number(2));
        type.columnSize = number(3);
        type.createParams = text(6);
        type.maximumScale = static_cast<int>(number(15));
        // Rows with no type name are skipped, since nothing could be written with them.
        if (!type.name.empty())
            types.push_back(std::move(type));
    }
    return types;
}

// Tries the SQL types in the order given, and within each the driver's list in order. A positive
// size skips types known to be shorter; a type of size 0 is taken to hold any length. A negative
// size asks for the type's own size, and 0 for the bare name. Example: a VARCHAR of size 8000 with
// creation parameters gives "VARCHAR(255)" for size 255, "VARCHAR(8000)" for -1 and "VARCHAR" for
// 0.
std::wstring OxQelODBCServerDialect::driverType(std::initializer_list<int> sqlTypes,
                                                long long size) const {
    for (const int sqlType : sqlTypes)
        for (const DriverType& t : *m_types) {
            if (t.sqlType != sqlType || (size > 0 && t.columnSize > 0 && t.columnSize < size))
                continue;
            const long long given = size < 0 ? t.columnSize : size;
            if (t.createParams.empty() || given <= 0)
                return t.name;
            return t.name + L"(" + std::to_wstring(given) + L")";
        }
    return {};
}

// First DECIMAL, then NUMERIC: a type wide enough in precision and scale whose creation parameters
// take two values (the comma), so that "(p,s)" can follow its name. Without a driver list, nothing
// is found.
const OxQelODBCServerDialect::DriverType* OxQelODBCServerDialect::driverDecimal(int precision,
                                                                                int scale) const {
    if (!m_types)
        return nullptr;
    for (const int sqlType : {SQL_DECIMAL, SQL_NUMERIC})
        for (const DriverType& t : *m_types)
            if (t.sqlType == sqlType && t.columnSize >= precision && t.maximumScale >= scale &&
                t.createParams.find(L',') != std::wstring::npos)
                return &t;
    return nullptr;
}

std::wstring OxQelODBCServerDialect::driverTypeOf(OxQel::FieldType type, int size, bool keyed,
                                                  OxQelFieldDef::DatePart part) const {
    // A keyed column gets a bounded type, which engines index; the others one of any length.
    const auto bounded = [&](std::initializer_list<int> sized, std::initializer_list<int> long_) {
        const long long wanted = size > 0 ? size : kKeyedTextWithoutSize;
        std::wstring chosen = keyed ? driverType(sized, wanted) : driverType(long_);
        if (chosen.empty())
            chosen = keyed ? driverType(long_) : driverType(sized, -1);
        return chosen;
    };
    switch (type) {
        case OxQel::Integer:
            return driverType({SQL_BIGINT});
        // Only called when a driver list exists, since typeOf checks m_types first, so the
        // dereference below has a list.
        case OxQel::Double: {
            if (std::wstring name = driverType({SQL_DOUBLE}); !name.empty())
                return name;
            // FLOAT is a double where it takes 53 bits, or says nothing of its precision.
            for (const DriverType& t : *m_types)
                if (t.sqlType == SQL_FLOAT)
                    return t.createParams.empty() ? t.name : t.name + L"(53)";
            return {};
        }
        // The times ask for precision 6 to keep microseconds. A driver type whose known size is
        // below 6 is skipped.
        case OxQel::Date:
            if (part == OxQelFieldDef::DatePart::Day)
                return driverType({SQL_TYPE_DATE, SQL_DATE});
            if (part == OxQelFieldDef::DatePart::TimeOfDay)
                return driverType({SQL_TYPE_TIME, SQL_TIME}, 6);
            return driverType({SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}, 6);
        // With no BIT type, booleans go into the narrowest integer type the driver lists.
        case OxQel::Bool:
            return driverType({SQL_BIT, SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT});
        case OxQel::Binary:
            return bounded({SQL_VARBINARY}, {SQL_LONGVARBINARY});
        // Every remaining type, strings included, is stored as text.
        default:
            return bounded({SQL_WVARCHAR, SQL_VARCHAR}, {SQL_WLONGVARCHAR, SQL_LONGVARCHAR});
    }
}

// Matches the DBMS name by case-insensitive substring, in this order. MariaDB and MySQL share one
// dialect, and any other name gives Other.
OxQelODBCServerDialect OxQelODBCServerDialect::ofDbms(const std::wstring& dbmsName) {
    const auto named = [&](const wchar_t* name) {
        return OxText::findNoCase(dbmsName, name) != std::wstring::npos;
    };
    if (named(L"PostgreSQL"))
        return OxQelODBCServerDialect(Engine::PostgreSQL);
    if (named(L"MariaDB") || named(L"MySQL"))
        return OxQelODBCServerDialect(Engine::MySql);
    if (named(L"SQLite"))
        return OxQelODBCServerDialect(Engine::SQLite);
    return OxQelODBCServerDialect(Engine::Other);
}

// Empty when the name fits. Example: 32 Cyrillic letters are 64 UTF-8 bytes, over PostgreSQL's 63,
// while MariaDB/MySQL counts them as 32.
std::wstring OxQelODBCServerDialect::refusedName(const std::wstring& name) const {
    if (m_engine == Engine::PostgreSQL && OxText::toUtf8(name).size() > kLongestPostgreSQLName)
        return oxFormat(L"the name %s is longer than the %d bytes PostgreSQL keeps", name,
                        static_cast<long>(kLongestPostgreSQLName));
    if (m_engine == Engine::MySql && name.size() > kLongestMySqlName)
        return oxFormat(L"the name %s is longer than the %d characters MariaDB and MySQL keep",
                        name, static_cast<long>(kLongestMySqlName));
    return {};
}

// For an engine of kind Other the driver list decides, and without a list the type is empty, which
// makes createTable refuse the column. SQLite takes INTEGER, the only type its AUTOINCREMENT
// accepts. A keyed MariaDB/MySQL text gets a VARCHAR of its own size if that is 1 to 768, else
// 255; LONGTEXT and LONGBLOB cannot be indexed whole.
std::wstring OxQelODBCServerDialect::typeOf(OxQel::FieldType type, int size, bool keyed,
                                            OxQelFieldDef::DatePart part) const {
    if (m_engine == Engine::Other)
        return m_types ? driverTypeOf(type, size, keyed, part) : std::wstring();
    const bool pg = m_engine == Engine::PostgreSQL;
    const bool my = m_engine == Engine::MySql;
    switch (type) {
        case OxQel::Integer:
            return m_engine == Engine::SQLite ? L"INTEGER" : L"BIGINT";
        case OxQel::Double:
            return pg ? L"DOUBLE PRECISION" : L"DOUBLE";
        case OxQel::Date:
            if (part == OxQelFieldDef::DatePart::Day)
                return L"DATE";
            if (part == OxQelFieldDef::DatePart::TimeOfDay)
                return pg || my ? L"TIME(6)" : L"TIME";
            return pg ? L"TIMESTAMP(6)" : my ? L"DATETIME(6)" : L"TIMESTAMP";
        case OxQel::Bool:
            return L"BOOLEAN";
        case OxQel::Binary:
            if (pg)
                return L"BYTEA";
            if (my && keyed)
                return oxFormat(L"VARBINARY(%d)", size > 0 && size <= kLongestKeyedBytes
                                                      ? size
                                                      : kKeyedTextWithoutSize);
            return my ? L"LONGBLOB" : L"BLOB";
        default:
            if (my && keyed)
                return oxFormat(L"VARCHAR(%d)", size > 0 && size <= kLongestKeyedText
                                                    ? size
                                                    : kKeyedTextWithoutSize);
            return my ? L"LONGTEXT" : L"TEXT";
    }
}

// Whether the engine holds a fixed-point decimal of this precision and scale. PostgreSQL checks
// only the precision, and an engine of kind Other needs a matching driver type. It is false for
// SQLite, but decimalTypeOf handles SQLite before asking.
bool OxQelODBCServerDialect::makesDecimal(int precision, int scale) const {
    if (m_engine == Engine::PostgreSQL)
        return precision <= kPostgreSQLDecimalDigits;
    if (m_engine == Engine::MySql)
        return precision <= kMySqlDecimalDigits && scale <= kMySqlDecimalScale;
    return m_engine == Engine::Other && driverDecimal(precision, scale);
}

// Sets lost when the column cannot keep its exact type. On MariaDB/MySQL, NUMERIC(70,2) exceeds 65
// digits and becomes text: VARCHAR(255) if keyed, else LONGTEXT.
std::wstring OxQelODBCServerDialect::decimalTypeOf(int precision, int scale, bool keyed,
                                                   std::wstring& lost) const {
    const std::wstring digits = oxFormat(L"(%d,%d)", precision, scale);
    if (m_engine == Engine::SQLite)
        return L"NUMERIC" + digits;  // kept as declared
    if (m_engine == Engine::PostgreSQL) {
        if (makesDecimal(precision, scale))
            return L"NUMERIC" + digits;
        lost = L"its precision: NUMERIC" + digits + L" is made NUMERIC without a limit";
        return L"NUMERIC";
    }
    if (m_engine == Engine::MySql && makesDecimal(precision, scale))
        return L"DECIMAL" + digits;
    if (const DriverType* t = m_engine == Engine::Other ? driverDecimal(precision, scale) : nullptr)
        return t->name + digits;
    lost = L"its type NUMERIC" + digits +
           L", wider than the engine's decimals: made a text of its digits";
    return typeOf(OxQel::WString, 0, keyed);
}

// An empty value gives no clause and leaves notKept untouched. Expressions pass only if they are
// standard time defaults. MariaDB gets CURRENT_TIMESTAMP(6) to match the 6 digits of DATETIME(6).
// Literal texts are quoted with their apostrophes doubled, so O'Neil becomes 'O''Neil'.
std::wstring OxQelODBCServerDialect::defaultClause(OxQel::FieldType type, const std::wstring& value,
                                                   bool expression, std::wstring& notKept) const {
    if (value.empty())
        return {};
    if (expression) {
        if (!OxQel::Util::isStandardTimeDefault(value)) {
            notKept = L"its default " + value;
            return {};
        }
        if (m_engine != Engine::MySql)
            return L" DEFAULT " + OxText::toUpper(value);
        // MariaDB takes the current time at the column's precision, other expressions bracketed.
        return OxText::equalsNoCase(value, L"CURRENT_TIMESTAMP")
                   ? std::wstring(L" DEFAULT CURRENT_TIMESTAMP(6)")
                   : L" DEFAULT (" + OxText::toUpper(value) + L")";
    }
    if (OxQel::isStringType(type) || type == OxQel::Unknown || type == OxQel::Guid)
        return L" DEFAULT '" + OxQel::Util::doubleApostrophes(value) + L"'";
    // PostgreSQL's BOOLEAN refuses integer defaults, so 0 and 1 become FALSE and TRUE.
    if (type == OxQel::Bool && m_engine == Engine::PostgreSQL && (value == L"0" || value == L"1"))
        return value == L"1" ? L" DEFAULT TRUE" : L" DEFAULT FALSE";
    if (isNumber(value) && type != OxQel::Binary && type != OxQel::Date)
        return L" DEFAULT " + OxText::trim(value);
    if (isQuotedLiteral(value) && type == OxQel::Date)
        return L" DEFAULT " + value;
    notKept = L"its default " + value;
    return {};
}

// One column alone. Notes about a default that is not kept are dropped, and typeOf's default date
// part applies.
std::wstring OxQelODBCServerDialect::columnDefinition(const std::wstring& quotedName,
                                                      OxQel::FieldType type, int size,
                                                      const std::wstring& defaultValue,
                                                      bool defaultIsExpression, bool canBeNull,
                                                      bool keyed) const {
    std::wstring ignored;
    return quotedName + L" " + typeOf(type, size, keyed) +
           defaultClause(type, defaultValue, defaultIsExpression, ignored) +
           (canBeNull ? L"" : L" NOT NULL");
}

// Columns are written in field order. The first column with no type refuses the whole table and
// returns empty.
std::wstring OxQelODBCServerDialect::createTable(
    const OxQelTableSchema& schema, const std::function<std::wstring(const std::wstring&)>& quote,
    std::vector<std::wstring>& notKept, std::wstring& refused) const {
    const OxQelFieldDefArray& fields = schema.table.getFields();
    const std::set<std::wstring> keyed = keyedColumns(schema);
    const std::vector<const OxQelFieldDef*> key = fields.getPrimaryKey();
    std::wstring columns;
    bool keyInColumn = false;
    for (const OxQelFieldDef& f : fields) {
        const std::wstring column = L"column " + f.getFieldName() + L": ";
        std::wstring lost;
        const bool isKeyed = keyed.count(f.getFieldName()) != 0;
        // SQLite's numbers would cut such a decimal's digits: it keeps its own type.
        const bool asDecimal =
            f.getNumericPrecision() > 0 &&
            !(m_engine == Engine::SQLite && OxQel::Util::isDecimalBeyondReals(f));
        // On SQLite, a decimal beyond what reals hold keeps its field type instead, and the lost
        // precision is recorded.
        if (f.getNumericPrecision() > 0 && !asDecimal)
            lost = oxFormat(L"its type NUMERIC(%d,%d), made that of its values",
                            f.getNumericPrecision(), f.getNumericScale());
        const std::wstring type =
            asDecimal ? decimalTypeOf(f.getNumericPrecision(), f.getNumericScale(), isKeyed, lost)
                      : typeOf(f.getFieldType(), f.getFieldSize(), isKeyed, f.getDatePart());
        if (type.empty()) {
            refused = column + L"no type the driver lists holds its values";
            return {};
        }
        std::wstring definition = quote(f.getFieldName()) + L" " + type;
        // Cleared because defaultClause only writes lost when it fails; otherwise the type's note
        // would be added a second time.
        if (!lost.empty()) {
            notKept.push_back(column + lost);
            lost.clear();
        }
        // PostgreSQL makes an identity of any integer column. SQLite's AUTOINCREMENT must sit on
        // the sole key column, so that column also takes the PRIMARY KEY. MariaDB/MySQL numbers
        // only the key's first column. In every other case the numbering is lost and noted.
        if (f.getAutoIncrement()) {
            const bool integer = f.getFieldType() == OxQel::Integer && f.getNumericPrecision() == 0;
            const bool soleKey = key.size() == 1 && key.front() == &f;
            if (integer && m_engine == Engine::PostgreSQL) {
                definition += L" GENERATED BY DEFAULT AS IDENTITY";
            } else if (integer && soleKey && m_engine == Engine::SQLite) {
                definition += L" PRIMARY KEY AUTOINCREMENT";
                keyInColumn = true;
            } else if (integer && !key.empty() && key.front() == &f && m_engine == Engine::MySql) {
                definition += L" AUTO_INCREMENT";
            } else {
                notKept.push_back(column + L"its automatic numbering");
            }
        }
        definition +=
            defaultClause(f.getFieldType(), f.getDefaultValue(), f.getDefaultIsExpression(), lost);
        if (!lost.empty())
            notKept.push_back(column + lost);
        if (!f.getCanBeNull())
            definition += L" NOT NULL";
        // The collation is not carried over; it is only reported.
        if (!f.getCollation().empty())
            notKept.push_back(column + L"its collation " + f.getCollation());
        columns += (columns.empty() ? L"" : L", ") + definition;
    }
    // The table-level key lists the columns in key order, and is left out when SQLite already put
    // the key on the column.
    if (!key.empty() && !keyInColumn) {
        std::wstring list;
        for (const OxQelFieldDef* f : key)
            list += (list.empty() ? L"" : L", ") + quote(f->getFieldName());
        columns += L", PRIMARY KEY (" + list + L")";
    }
    notKept.insert(notKept.end(), schema.otherElements.begin(), schema.otherElements.end());
    return L"CREATE TABLE " + quote(schema.table.getTableName()) + L" (" + columns + L")";
}

// Each index gives its own statement, unless a part of it only its own engine keeps, in which case
// the index is reported and skipped.
std::vector<std::wstring> OxQelODBCServerDialect::completeTable(
    const OxQelTableSchema& schema, const std::function<std::wstring(const std::wstring&)>& quote,
    std::vector<std::wstring>& notKept) const {
    const std::wstring table = quote(schema.table.getTableName());
    std::vector<std::wstring> statements;
    for (const OxQelIndexDef& index : schema.indexes) {
        if (const std::wstring part = OxQel::Util::engineOnlyIndexPart(index); !part.empty()) {
            notKept.push_back(part);
            continue;
        }
        std::wstring list;
        for (unsigned i = 0; i < index.getFieldCount(); ++i)
            list += (list.empty() ? L"" : L", ") + quote(index.getFieldNames()[i]) +
                    (index.isDescendingAt(i) ? L" DESC" : L"");
        // SQLite keeps names beginning "sqlite_" for the indexes it makes itself.
        std::wstring name = index.getIndexName();
        // A match at position 0 means the name begins with the prefix, ignoring case: "SQLITE_x"
        // becomes "oxqel_SQLITE_x".
        if (m_engine == Engine::SQLite && OxText::findNoCase(name, L"sqlite_") == 0)
            name = L"oxqel_" + name;
        statements.push_back(
            std::wstring(index.isUnique() ? L"CREATE UNIQUE INDEX " : L"CREATE INDEX ") +
            quote(name) + L" ON " + table + L" (" + list + L")");
    }
    // An identity filled by the rows' own values goes on after the largest of them.
    if (m_engine == Engine::PostgreSQL)
        for (const OxQelFieldDef& f : schema.table.getFields())
            if (f.getAutoIncrement() && f.getFieldType() == OxQel::Integer &&
                f.getNumericPrecision() == 0)
                statements.push_back(oxFormat(
                    L"SELECT setval(pg_get_serial_sequence('%s', '%s'), COALESCE(MAX(%s), 0) + 1, "
                    L"false) FROM %s",
                    OxQel::Util::doubleApostrophes(table),
                    OxQel::Util::doubleApostrophes(f.getFieldName()), quote(f.getFieldName()),
                    table));
    // After the indexes, PostgreSQL gets one setval per integer identity. With false, the next
    // number drawn is the largest value plus 1: 42 after 41, and 1 on an empty table. The table
    // name is already quoted, and its apostrophes are doubled to sit inside the text literal.
    return statements;
}
