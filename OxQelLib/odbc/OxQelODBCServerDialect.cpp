#include "OxQelLib/odbc/OxQelODBCServerDialect.h"

#include <charconv>
#include <set>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using Engine = OxQelODBCServerDialect::Engine;

namespace {
// MariaDB indexes at most 3072 bytes of a key: 768 characters of four bytes.
constexpr int kLongestKeyedText = 768;
constexpr int kKeyedTextWithoutSize = 255;
constexpr int kLongestKeyedBytes = 3072;
constexpr size_t kLongestPostgreSQLName = 63;  // bytes
constexpr size_t kLongestMySqlName = 64;       // characters

bool isNumber(const std::wstring& value) {
    const std::string text = OxText::toUtf8(OxText::trim(value));
    if (text.empty())
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return error == std::errc() && end == text.data() + text.size();
}

bool isQuotedLiteral(const std::wstring& value) {
    return value.size() >= 2 && value.front() == L'\'' && value.back() == L'\'';
}

std::set<std::wstring> keyedColumns(const OxQelTableSchema& schema) {
    std::set<std::wstring> keyed;
    for (const OxQelFieldDef* f : schema.table.getFields().getPrimaryKey())
        keyed.insert(f->getFieldName());
    for (const OxQelIndexDef& index : schema.indexes)
        keyed.insert(index.getFieldNames().begin(), index.getFieldNames().end());
    return keyed;
}
}  // namespace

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

std::wstring OxQelODBCServerDialect::refusedName(const std::wstring& name) const {
    if (m_engine == Engine::PostgreSQL && OxText::toUtf8(name).size() > kLongestPostgreSQLName)
        return oxFormat(L"the name %s is longer than the %d bytes PostgreSQL keeps", name,
                        static_cast<long>(kLongestPostgreSQLName));
    if (m_engine == Engine::MySql && name.size() > kLongestMySqlName)
        return oxFormat(L"the name %s is longer than the %d characters MariaDB and MySQL keep",
                        name, static_cast<long>(kLongestMySqlName));
    return {};
}

std::wstring OxQelODBCServerDialect::typeOf(OxQel::FieldType type, int size, bool keyed,
                                            OxQelFieldDef::DatePart part) const {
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
    if (type == OxQel::Bool && m_engine == Engine::PostgreSQL && (value == L"0" || value == L"1"))
        return value == L"1" ? L" DEFAULT TRUE" : L" DEFAULT FALSE";
    if (isNumber(value) && type != OxQel::Binary && type != OxQel::Date)
        return L" DEFAULT " + OxText::trim(value);
    if (isQuotedLiteral(value) && type == OxQel::Date)
        return L" DEFAULT " + value;
    notKept = L"its default " + value;
    return {};
}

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

std::wstring OxQelODBCServerDialect::createTable(
    const OxQelTableSchema& schema, const std::function<std::wstring(const std::wstring&)>& quote,
    std::vector<std::wstring>& notKept) const {
    const OxQelFieldDefArray& fields = schema.table.getFields();
    const std::set<std::wstring> keyed = keyedColumns(schema);
    const std::vector<const OxQelFieldDef*> key = fields.getPrimaryKey();
    std::wstring columns;
    bool keyInColumn = false;
    for (const OxQelFieldDef& f : fields) {
        const std::wstring column = L"column " + f.getFieldName() + L": ";
        std::wstring lost;
        std::wstring definition = quote(f.getFieldName()) + L" " +
                                  typeOf(f.getFieldType(), f.getFieldSize(),
                                         keyed.count(f.getFieldName()) != 0, f.getDatePart());
        if (f.getAutoIncrement()) {
            const bool integer = f.getFieldType() == OxQel::Integer;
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
        if (!f.getCollation().empty())
            notKept.push_back(column + L"its collation " + f.getCollation());
        columns += (columns.empty() ? L"" : L", ") + definition;
    }
    if (!key.empty() && !keyInColumn) {
        std::wstring list;
        for (const OxQelFieldDef* f : key)
            list += (list.empty() ? L"" : L", ") + quote(f->getFieldName());
        columns += L", PRIMARY KEY (" + list + L")";
    }
    notKept.insert(notKept.end(), schema.otherElements.begin(), schema.otherElements.end());
    return L"CREATE TABLE " + quote(schema.table.getTableName()) + L" (" + columns + L")";
}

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
        if (m_engine == Engine::SQLite && OxText::findNoCase(name, L"sqlite_") == 0)
            name = L"oxqel_" + name;
        statements.push_back(
            std::wstring(index.isUnique() ? L"CREATE UNIQUE INDEX " : L"CREATE INDEX ") +
            quote(name) + L" ON " + table + L" (" + list + L")");
    }
    // An identity filled by the rows' own values goes on after the largest of them.
    if (m_engine == Engine::PostgreSQL)
        for (const OxQelFieldDef& f : schema.table.getFields())
            if (f.getAutoIncrement() && f.getFieldType() == OxQel::Integer)
                statements.push_back(oxFormat(
                    L"SELECT setval(pg_get_serial_sequence('%s', '%s'), COALESCE(MAX(%s), 0) + 1, "
                    L"false) FROM %s",
                    OxQel::Util::doubleApostrophes(table),
                    OxQel::Util::doubleApostrophes(f.getFieldName()), quote(f.getFieldName()),
                    table));
    return statements;
}
