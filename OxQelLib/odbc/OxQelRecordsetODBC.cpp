// Wraps an owned OxOdbcRecordset, opened as a read-only snapshot, behind the library's recordset
// interface: moving, reading values as variants or text, and describing columns as OxQelFieldDef.
// Calls that reach the driver run inside OXQEL_ODBC_GUARDED, with the method's name and the
// statement or column name as context. Column descriptions go through _getFieldDef, which maps the
// SQL type with fieldTypeOf and records date parts and decimal digits; forgetGuessedNumeric then
// adjusts one driver's decimals. Lookups by name go through indexOf, which throws on an unknown
// name. The overloads taking a variant turn it into a name and call the name overload.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelRecordsetODBC"

#include "OxQelLib/odbc/OxQelRecordsetODBC.h"

#include <sqlext.h>

#include <climits>
#include <utility>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/odbc/OxDatabase.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/odbc/OxQelODBCReport.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxOdbcRecordset.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetODBC, OxQelIRecordset)

OxQelRecordsetODBC::OxQelRecordsetODBC(OxDatabase* database)
    : m_recordset(std::make_unique<OxOdbcRecordset>(database)) {}

OxQelRecordsetODBC::~OxQelRecordsetODBC() = default;

OxObject* OxQelRecordsetODBC::clone() const {
    // Nothing of this recordset carries over; the new one takes a database object at its first
    // openSQL.
    return new OxQelRecordsetODBC();
}

// Conversions of the values read.

OxVariant OxQelRecordsetODBC::_getVariant(const OxDBVariant& value, const OxOdbcColumnType& type) {
    return type.variantOf(value);
}

namespace {
// The library's type of an ODBC SQL type; numeric, decimal and the rest are Unknown.
OxQel::FieldType fieldTypeOf(SQLSMALLINT sqlType) {
    using namespace OxQel;
    // Searched in order for the first match, and each SQL type appears once. SQL_DECIMAL and
    // SQL_NUMERIC are absent on purpose: they map to Unknown, and _getFieldDef records their
    // digits instead.
    static const std::pair<SQLSMALLINT, FieldType> types[] = {
        {SQL_GUID, Guid},
        {SQL_WLONGVARCHAR, WMemo},
        {SQL_WVARCHAR, WString},
        {SQL_WCHAR, WChar},
        {SQL_BIT, Bool},
        {SQL_TINYINT, Integer},
        {SQL_BIGINT, Integer},
        {SQL_INTEGER, Integer},
        {SQL_SMALLINT, Integer},
        {SQL_LONGVARBINARY, Binary},
        {SQL_VARBINARY, Binary},
        {SQL_BINARY, Binary},
        {SQL_LONGVARCHAR, Memo},
        {SQL_CHAR, Char},
        {SQL_FLOAT, Double},
        {SQL_REAL, Double},
        {SQL_DOUBLE, Double},
        {SQL_DATE, Date},
        {SQL_TIME, Date},
        {SQL_TYPE_DATE, Date},
        {SQL_TYPE_TIME, Date},
        {SQL_VARCHAR, String},
        // Date-and-time columns are dates too: their values read as dates.
        {SQL_TIMESTAMP, Date},
        {SQL_TYPE_TIMESTAMP, Date},
    };
    for (const auto& [odbc, type] : types)
        if (odbc == sqlType)
            return type;
    return Unknown;
}

// PostgreSQL's driver describes a numeric of no declared precision as NUMERIC(28,6); taken at
// its word, a copy would round its values. That description is taken for no precision.
void forgetGuessedNumeric(const OxOdbcRecordset& recordset, OxQelFieldDef& definition) {
    // An explicitly declared NUMERIC(28,6) on PostgreSQL looks the same and is reset too, to
    // precision 0 and scale 0. Without a database object nothing changes.
    if (definition.getNumericPrecision() == 28 && definition.getNumericScale() == 6 &&
        recordset.database() &&
        OxText::findNoCase(recordset.database()->getDbmsName(), L"PostgreSQL") !=
            std::wstring::npos)
        definition.setNumeric(0, 0);
}
}  // namespace

void OxQelRecordsetODBC::_getFieldDef(const OxOdbcFieldInfo& info, OxQelFieldDef& definition) {
    definition.setFieldName(info.m_strName);
    // A length above INT_MAX becomes INT_MAX instead of wrapping to a negative int.
    definition.setFieldSize(info.m_nPrecision > static_cast<SQLULEN>(INT_MAX)
                                ? INT_MAX
                                : static_cast<int>(info.m_nPrecision));
    // Only SQL_NULLABLE counts: SQL_NO_NULLS and SQL_NULLABLE_UNKNOWN both give false.
    definition.setCanBeNull(info.m_nNullability == SQL_NULLABLE);
    definition.setFieldType(fieldTypeOf(info.m_nSQLType));
    // Other types leave the definition's date part as it was, so a fresh definition keeps
    // DayAndTime, as a timestamp should.
    if (info.m_nSQLType == SQL_TYPE_DATE || info.m_nSQLType == SQL_DATE)
        definition.setDatePart(OxQelFieldDef::DatePart::Day);
    else if (info.m_nSQLType == SQL_TYPE_TIME || info.m_nSQLType == SQL_TIME)
        definition.setDatePart(OxQelFieldDef::DatePart::TimeOfDay);
    // The precision comes from the field size set just above, so it is already clamped to INT_MAX.
    // Example: DECIMAL(10,2) gives size 10, numeric (10,2) and type Unknown. A scale above the
    // precision makes setNumeric store (0,0).
    if (info.m_nSQLType == SQL_DECIMAL || info.m_nSQLType == SQL_NUMERIC)
        definition.setNumeric(definition.getFieldSize(), info.m_nScale);
}

// Opening and moving.

bool OxQelRecordsetODBC::openSQL(OxQelIConnection* connection, const std::wstring& statement) {
    // The connection's database object is taken only when the recordset has none and the cast
    // gives an ODBC connection.
    const bool opened = OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::openSQL", statement, [&] {
        if (!m_recordset->database())
            if (auto* odbc = OxQelConnectionODBC::cast(connection))
                m_recordset->setDatabase(odbc->getDatabaseObject());
        m_recordset->open(statement, OxOdbcRecordset::snapshot, OxOdbcRecordset::readOnly);
        return true;
    });
    // A failed open is closed, so isOpen is false and getFieldCount returns 0 instead of reporting
    // a half-opened result.
    if (!opened)
        m_recordset->close();
    return opened;
}

void OxQelRecordsetODBC::close() {
    m_recordset->close();
}

bool OxQelRecordsetODBC::getEOF() {
    return m_recordset->isEOF();
}

bool OxQelRecordsetODBC::getBOF() {
    return m_recordset->isBOF();
}

long OxQelRecordsetODBC::getRecordCount() {
    return m_recordset->getRecordCount();
}

bool OxQelRecordsetODBC::hasFailed() {
    return m_recordset->hasFailed();
}

long OxQelRecordsetODBC::getRecordsAffected() {
    return m_recordset->getRowsAffected();
}

bool OxQelRecordsetODBC::move(long rows) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::move", L"Move", [&] {
        // Moves relative to the current row. Example: -2 goes two rows back.
        m_recordset->move(rows, SQL_FETCH_RELATIVE);
        return true;
    });
}

bool OxQelRecordsetODBC::moveFirst() {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::moveFirst", L"MoveFirst", [&] {
        m_recordset->moveFirst();
        return true;
    });
}

bool OxQelRecordsetODBC::movePrevious() {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::movePrevious", L"MovePrevious", [&] {
        m_recordset->movePrev();
        return true;
    });
}

bool OxQelRecordsetODBC::moveNext() {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::moveNext", L"MoveNext", [&] {
        m_recordset->moveNext();
        return true;
    });
}

bool OxQelRecordsetODBC::moveLast() {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::moveLast", L"MoveLast", [&] {
        m_recordset->moveLast();
        return true;
    });
}

// Reading.

long OxQelRecordsetODBC::indexOf(const std::wstring& name) const {
    // Throwing here ends the guarded lambda instead of passing -1 to the driver. findFieldIndex
    // returns the -1 as it is.
    const long index = m_recordset->getFieldIndexByName(name);
    if (index < 0)
        throw OxDBException(SQL_ERROR,
                            oxFormat(L"There is no column named %s in the result", name));
    return index;
}

bool OxQelRecordsetODBC::getField(long index, std::wstring& value) {
    // Cleared first, so a NULL value or a failed read leaves an empty string with the false
    // result.
    value.clear();
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getField", L"", [&] {
        if (m_recordset->getFieldValue(index).m_dwType == OxDBVariant::DBVT_NULL)
            return false;
        std::wstring text;
        // Read into a local so that value changes only after the read succeeds.
        m_recordset->getFieldValue(index, text);
        value = std::move(text);
        return true;
    });
}

long OxQelRecordsetODBC::findFieldIndex(const std::wstring& name) {
    return m_recordset->getFieldIndexByName(name);
}

OxVariant OxQelRecordsetODBC::getlFieldValue(long index) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getFieldValue", L"", [&] {
        // The column's type at the same index decides how the stored value becomes a variant.
        return _getVariant(m_recordset->getFieldValue(index), m_recordset->getColumnType(index));
    });
}

OxVariant OxQelRecordsetODBC::getszFieldValue(const std::wstring& name) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getFieldValue", name, [&] {
        const long index = indexOf(name);
        return _getVariant(m_recordset->getFieldValue(index), m_recordset->getColumnType(index));
    });
}

OxVariant OxQelRecordsetODBC::getvarFieldValue(const OxVariant& column) {
    std::wstring name;
    // The conversion's result is ignored: a variant that does not convert leaves the name empty,
    // and the lookup is done with that empty name.
    OxQel::Util::tryVariantToString(column, name);
    return getszFieldValue(name);
}

std::wstring OxQelRecordsetODBC::getvarFieldString(const OxVariant& column) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return getszFieldString(name);
}

// Columns.

bool OxQelRecordsetODBC::getFieldDef(const OxVariant& column, OxQelFieldDef& definition) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return getFieldDef(name, definition);
}

bool OxQelRecordsetODBC::getFieldDef(const std::wstring& name, OxQelFieldDef& definition) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getFieldDef", name, [&] {
        _getFieldDef(m_recordset->getODBCFieldInfo(indexOf(name)), definition);
        // Must follow _getFieldDef, since it checks the precision and scale that call has just
        // set.
        forgetGuessedNumeric(*m_recordset, definition);
        return true;
    });
}

bool OxQelRecordsetODBC::getFieldDef(long index, OxQelFieldDef& definition) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getFieldDef", L"", [&] {
        _getFieldDef(m_recordset->getODBCFieldInfo(index), definition);
        forgetGuessedNumeric(*m_recordset, definition);
        return true;
    });
}

bool OxQelRecordsetODBC::getFieldDef(OxQelFieldDefArray& definitions) {
    // The array is cleared, so callers do not read columns left over from a former result.
    if (!m_recordset->isOpen()) {
        // A closed recordset has no columns to describe: that is no success.
        definitions.clear();
        return false;
    }
    const long count = getFieldCount();
    // resize keeps any definitions already present and adds default ones. Each gets the array's
    // mask pointer before it is filled.
    definitions.resize(static_cast<size_t>(count));
    bool result = true;
    // Stops at the first failure. Example: with three columns, a failure at index 1 returns false
    // and leaves index 2 as resize left it.
    for (long i = 0; i < count && result; ++i) {
        OxQelFieldDef& d = definitions[static_cast<size_t>(i)];
        d.setIsPropertiesToGetPtr(definitions.getIsPropertiesToGetPtr());
        result = getFieldDef(i, d);
    }
    return result;
}

long OxQelRecordsetODBC::getFieldCount() {
    // 0 when closed, so loops over the columns run no times.
    return m_recordset->isOpen() ? m_recordset->getODBCFieldCount() : 0;
}

std::wstring OxQelRecordsetODBC::getFieldName(long index) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::getFieldName", L"",
                              [&] { return m_recordset->getODBCFieldInfo(index).m_strName; });
}

OxQel::FieldType OxQelRecordsetODBC::getFieldType(long index) {
    // The result of getFieldDef is ignored: on failure d stays default, so the type is Unknown.
    // The size overloads below give 0 the same way.
    OxQelFieldDef d;
    getFieldDef(index, d);
    return d.getFieldType();
}

OxQel::FieldType OxQelRecordsetODBC::getFieldType(const std::wstring& name) {
    OxQelFieldDef d;
    getFieldDef(name, d);
    return d.getFieldType();
}

OxQel::FieldType OxQelRecordsetODBC::getFieldType(const OxVariant& column) {
    OxQelFieldDef d;
    getFieldDef(column, d);
    return d.getFieldType();
}

int OxQelRecordsetODBC::getFieldSize(long index) {
    OxQelFieldDef d;
    getFieldDef(index, d);
    return d.getFieldSize();
}

int OxQelRecordsetODBC::getFieldSize(const std::wstring& name) {
    OxQelFieldDef d;
    getFieldDef(name, d);
    return d.getFieldSize();
}

int OxQelRecordsetODBC::getFieldSize(const OxVariant& column) {
    OxQelFieldDef d;
    getFieldDef(column, d);
    return d.getFieldSize();
}

bool OxQelRecordsetODBC::isFieldNull(long index) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::isFieldNull", L"",
                              [&] { return m_recordset->getFieldValue(index).isNull(); });
}

bool OxQelRecordsetODBC::isFieldNull(const std::wstring& name) {
    return OXQEL_ODBC_GUARDED(L"OxQelRecordsetODBC::isFieldNull", name,
                              [&] { return m_recordset->getFieldValue(indexOf(name)).isNull(); });
}

bool OxQelRecordsetODBC::isFieldNull(const OxVariant& column) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return isFieldNull(name);
}

bool OxQelRecordsetODBC::setFilter(const OxVariant& filter) {
    std::wstring text;
    OxQel::Util::tryVariantToString(filter, text);
    // The text is stored whatever the conversion gave, and the call always reports success.
    m_recordset->setFilter(text);
    return true;
}

bool OxQelRecordsetODBC::setSort(const std::wstring& sort) {
    m_recordset->setSort(sort);
    return true;
}
