// Tables of an engine the library has no dialect for are made of the types its driver lists
// (SQLGetTypeInfo). The SQLite driver's list stands in for such a driver: it offers a
// single-precision float before its double, lengths on its texts and no decimal type.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>

#include "OxQelLib/odbc/OxQelODBCServerDialect.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "platform/odbc/OxOdbcDatabase.h"
#include "support/TestSupport.h"

namespace {
using DriverType = OxQelODBCServerDialect::DriverType;

OxQelFieldDef field(const std::wstring& name, OxQel::FieldType type,
                    OxQelFieldDef::DatePart part = OxQelFieldDef::DatePart::DayAndTime) {
    OxQelFieldDef f;
    f.setFieldName(name);
    f.setFieldType(type);
    f.setCanBeNull(true);
    f.setDatePart(part);
    return f;
}

std::wstring quote(const std::wstring& name) {
    return L"\"" + name + L"\"";
}

class OdbcDriverTypes : public testing::Test {
protected:
    void SetUp() override {
        OdbcTest::Env::get();
        m_db.open(OdbcTest::sqliteConnect(m_dir.file("t.db")));
        m_types = OxQelODBCServerDialect::driverTypesOf(m_db);
    }

    OxTest::TempDir m_dir;
    OxOdbcDatabase m_db;
    std::vector<DriverType> m_types;
};
}  // namespace

// Each column gets a type of the list that holds its values: a double, not the 7-digit
// float; long texts and bytes, bounded ones only where a key needs them; each part of a date.
// A decimal wider than every decimal of the list is kept as text and said so.
TEST_F(OdbcDriverTypes, EachColumnGetsAListedTypeThatHoldsItsValues) {
    using namespace OxQel;
    const OxQelODBCServerDialect dialect(m_types);
    ASSERT_TRUE(dialect.canMakeTables());
    OxQelTableSchema schema;
    schema.table.setTableName(L"t");
    OxQelFieldDef price = field(L"price", Double);
    price.setNumeric(40, 2);
    OxQelFieldDef id = field(L"id", Integer);
    id.setPrimaryKeyPosition(1);
    for (const OxQelFieldDef& f :
         {id, field(L"r", Double), field(L"name", WString), field(L"note", WMemo),
          field(L"data", Binary), field(L"at", Date),
          field(L"day", Date, OxQelFieldDef::DatePart::Day),
          field(L"tod", Date, OxQelFieldDef::DatePart::TimeOfDay), field(L"flag", Bool), price,
          field(L"any", Unknown)})
        schema.table.getFields().push_back(f);
    OxQelIndexDef byName;
    byName.setIndexName(L"by_name");
    byName.addFieldName(L"name");
    schema.indexes.push_back(byName);

    std::vector<std::wstring> notKept;
    std::wstring refused;
    const std::wstring statement = dialect.createTable(schema, quote, notKept, refused);
    EXPECT_EQ(refused, L"");
    EXPECT_EQ(statement,
              L"CREATE TABLE \"t\" (\"id\" bigint, \"r\" double, \"name\" varchar(255), \"note\" "
              L"text, \"data\" longvarbinary, \"at\" timestamp, \"day\" date, \"tod\" time, "
              L"\"flag\" bit, \"price\" text, \"any\" text, PRIMARY KEY (\"id\"))");
    ASSERT_EQ(notKept.size(), 1u);
    EXPECT_NE(notKept[0].find(L"column price: its type NUMERIC(40,2)"), std::wstring::npos);
    m_db.executeSQL(statement);
    for (const std::wstring& index : dialect.completeTable(schema, quote, notKept))
        m_db.executeSQL(index);
}

// A column no listed type holds refuses the table by name; a driver that lists nothing
// makes no tables.
TEST_F(OdbcDriverTypes, AColumnNoListedTypeHoldsRefusesTheTable) {
    std::vector<DriverType> noBytes = m_types;
    noBytes.erase(std::remove_if(noBytes.begin(), noBytes.end(),
                                 [](const DriverType& t) {
                                     return t.sqlType == SQL_VARBINARY ||
                                            t.sqlType == SQL_LONGVARBINARY;
                                 }),
                  noBytes.end());
    OxQelTableSchema schema;
    schema.table.setTableName(L"t");
    schema.table.getFields().push_back(field(L"n", OxQel::Integer));
    schema.table.getFields().push_back(field(L"data", OxQel::Binary));
    std::vector<std::wstring> notKept;
    std::wstring refused;
    EXPECT_EQ(OxQelODBCServerDialect(noBytes).createTable(schema, quote, notKept, refused), L"");
    EXPECT_EQ(refused, L"column data: no type the driver lists holds its values");
    EXPECT_FALSE(OxQelODBCServerDialect(std::vector<DriverType>{}).canMakeTables());
}
