#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "platform/core/OxVariant.h"

// A table of the values that readers get wrong (64-bit limits, signs of small integers,
// -0.0, empty text against NULL, bytes with NULs, fractions of a second, times, dates the
// variant cannot hold, booleans, long decimals), on the SQLite driver or on PostgreSQL,
// with the variant each value must arrive as. The ODBC backend and the ADO provider over
// ODBC read it alike: both use one type map.
namespace OdbcTest {
class HostileValues {
public:
    explicit HostileValues(bool postgres);

    // Creates and fills the table through the connection (PostgreSQL's session then shows
    // zoned timestamps in UTC).
    void create(OxQelIConnection& connection, const std::wstring& table) const;
    // Every column, rows in order.
    std::wstring select(const std::wstring& table) const;
    // Reads the rows of select() and compares every value with its expected variant.
    void expectRows(OxQelIRecordset& rs) const;

private:
    struct Column {
        std::wstring name;
        std::wstring type;
        std::vector<std::wstring> literals;  // one per row, NULL included
        std::vector<OxVariant> expected;
    };
    void add(const wchar_t* name, const wchar_t* type, std::vector<std::wstring> literals,
             std::vector<OxVariant> expected);

    bool m_postgres;
    std::vector<Column> m_columns;
};

// The same value: the same variant type, and the same bits of a real, microseconds of a
// date, value of a decimal, text or bytes.
testing::AssertionResult sameValue(const OxVariant& got, const OxVariant& want);

// Expected values.
OxVariant date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int micros = 0);
OxVariant timeOfDay(int hour, int minute, int second, int micros = 0);
OxVariant decimal(const std::string& digits, int scale, bool negative = false);
}  // namespace OdbcTest
