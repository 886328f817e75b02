#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/schema/OxQelTableSchema.h"

class OxOdbcDatabase;

// What the ODBC backend writes into the engine behind a driver: the engine's kind, read
// from the DBMS name the driver reports, and the column types and table statements of its
// dialect. Types are chosen so that every value of the model arrives unchanged: 64-bit
// integers, doubles, texts of any length, bytes, dates with their microseconds, truth values.
// Not a public header.
class OxQelODBCServerDialect {
public:
    enum class Engine { PostgreSQL, MySql, SQLite, Other };

    // A data type the driver lists (SQLGetTypeInfo): what an Other engine's columns are
    // made of.
    struct DriverType {
        std::wstring name;
        int sqlType = 0;
        long long columnSize = 0;   // characters, bytes or digits; 0 when not told
        std::wstring createParams;  // "length", "precision,scale"...
        int maximumScale = 0;
    };

    explicit OxQelODBCServerDialect(Engine engine = Engine::Other) : m_engine(engine) {}
    // An Other engine's dialect over the types its driver lists, in the driver's order.
    explicit OxQelODBCServerDialect(std::vector<DriverType> types);
    // MariaDB and MySQL share a dialect; an engine this list does not know is Other.
    static OxQelODBCServerDialect ofDbms(const std::wstring& dbmsName);
    // The types the database's driver lists; throws what the driver reports.
    static std::vector<DriverType> driverTypesOf(OxOdbcDatabase& database);

    Engine engine() const { return m_engine; }
    // Whether tables can be made here: an Other engine only of the types its driver lists,
    // never of guessed ones.
    bool canMakeTables() const {
        return m_engine != Engine::Other || (m_types && !m_types->empty());
    }
    // Texts may hold U+0000 (PostgreSQL's texts cannot).
    bool holdsNul() const { return m_engine != Engine::PostgreSQL; }
    // Reals may be infinite, not a number or a negative zero (MariaDB's doubles are none).
    bool holdsEveryDouble() const { return m_engine != Engine::MySql; }
    // Truth values are small integers that hold any value from -128 to 127, not only 0 and 1.
    bool hasIntegerBooleans() const { return m_engine != Engine::PostgreSQL; }
    // Texts must be valid Unicode (SQLite keeps any bytes).
    bool needsValidText() const { return m_engine != Engine::SQLite; }

    // Why the engine cannot take the name as it is, or empty. PostgreSQL cuts a name beyond
    // 63 bytes without a word, so a later lookup of the whole name misses it.
    std::wstring refusedName(const std::wstring& name) const;

    // The type of a column; keyed: it is part of an index or key (MariaDB indexes no
    // unbounded text). A date column holds days, times of day or both, as its part says.
    // Empty when the driver of an Other engine lists no type that holds the values.
    std::wstring typeOf(OxQel::FieldType type, int size, bool keyed,
                        OxQelFieldDef::DatePart part = OxQelFieldDef::DatePart::DayAndTime) const;
    // The type of a fixed-point decimal NUMERIC(precision, scale). Where the engine's
    // decimals are narrower, one that keeps every digit instead, with why in lost.
    std::wstring decimalTypeOf(int precision, int scale, bool keyed, std::wstring& lost) const;
    // The engine makes NUMERIC(precision, scale) as such: it rounds a value to the scale and
    // refuses one with more digits before the point.
    bool makesDecimal(int precision, int scale) const;
    // "name TYPE [DEFAULT ...] [NOT NULL]" for a column made by createTable or createField.
    std::wstring columnDefinition(const std::wstring& quotedName, OxQel::FieldType type, int size,
                                  const std::wstring& defaultValue, bool defaultIsExpression,
                                  bool canBeNull, bool keyed) const;

    // The statement that makes the schema's table with its columns, defaults, counters and
    // primary key; what it cannot hold is added to notKept. quote names an identifier. Empty
    // with why in refused when a column has no type here.
    std::wstring createTable(const OxQelTableSchema& schema,
                             const std::function<std::wstring(const std::wstring&)>& quote,
                             std::vector<std::wstring>& notKept, std::wstring& refused) const;
    // The statements that complete it after its rows: its indexes and its counters' next values.
    std::vector<std::wstring> completeTable(
        const OxQelTableSchema& schema,
        const std::function<std::wstring(const std::wstring&)>& quote,
        std::vector<std::wstring>& notKept) const;

private:
    // The default clause, or empty with a note in notKept when it cannot be written here.
    std::wstring defaultClause(OxQel::FieldType type, const std::wstring& value, bool expression,
                               std::wstring& notKept) const;
    // Of an Other engine: the first type its driver lists of the first SQL type in the order
    // of preference that holds size units (0: any size), with its size where it takes one.
    std::wstring driverType(std::initializer_list<int> sqlTypes, long long size = 0) const;
    const DriverType* driverDecimal(int precision, int scale) const;
    std::wstring driverTypeOf(OxQel::FieldType type, int size, bool keyed,
                              OxQelFieldDef::DatePart part) const;

    Engine m_engine;
    std::shared_ptr<const std::vector<DriverType>> m_types;
};
