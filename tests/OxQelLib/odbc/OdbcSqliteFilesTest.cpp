// SQLite files read through the SQLite ODBC driver, cell by cell against Python's own
// sqlite3 module reading the same file: value and kind (NULL, integer, real, text, blob).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "OxQelLib/odbc/OdbcConnectionTest.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
// Every cell of the tables (all of them when none is named), a line per row:
// "table|cell|cell...", where a cell is null, int:N, real:<the double's bits>, text:<UTF-8
// bytes> or blob:<bytes>, bytes in hexadecimal.
const char* const kCells = R"(
import sqlite3, struct, sys
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
db.text_factory = lambda b: ('text', b)
names = sys.argv[2:] or [r[0][1].decode() for r in db.execute(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
    "ORDER BY name")]
def cell(v):
    if v is None: return 'null'
    if isinstance(v, tuple): return 'text:' + v[1].hex()
    if isinstance(v, bytes): return 'blob:' + v.hex()
    if isinstance(v, float): return 'real:' + struct.pack('>d', v).hex()
    return 'int:%d' % v
for name in names:
    quoted = '"' + name.replace('"', '""') + '"'
    for row in db.execute('SELECT * FROM ' + quoted + ' ORDER BY rowid'):
        print('|'.join([name] + [cell(v) for v in row]))
)";

std::string python(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3", "-c", kCells};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = OxTest::run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A date as SQLite files hold it: yyyy-mm-dd hh:mm:ss, with the fraction's digits if any.
std::string isoText(double serial) {
    const double day = std::trunc(serial);
    long long micros = std::llround(std::fabs(serial - day) * 86400e6);
    const OxDateTime d(day);
    char text[40];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02lld:%02lld:%02lld", d.getYear(),
                  d.getMonth(), d.getDay(), micros / 3600000000LL, micros / 60000000 % 60,
                  micros / 1000000 % 60);
    std::string out = text;
    if (micros % 1000000) {
        std::snprintf(text, sizeof(text), ".%06lld", micros % 1000000);
        out += text;
        out.erase(out.find_last_not_of('0') + 1);
    }
    return out;
}

// The cell of a value read through ODBC. A date comes from a column the driver calls a
// date (DATETIME): SQLite holds it as text, and it must be that text's date exactly.
std::string cellOf(const OxVariant& v) {
    switch (v.vt()) {
        case VT_NULL:
            return "null";
        case VT_BOOL:
            return v.boolVal() ? "int:1" : "int:0";
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
            return "int:" + std::to_string(v.changedType(VT_I8).llVal());
        case VT_R4:
        case VT_R8: {
            const double d = v.changedType(VT_R8).dblVal();
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof(bits));
            char text[20];
            std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(bits));
            return std::string("real:") + text;
        }
        case VT_BSTR:
            return "text:" + hex(OxText::toUtf8(v.bstr()));
        case VT_DATE:
            return "text:" + hex(isoText(v.date()));
        case VT_ARRAY | VT_UI1: {
            const auto b = v.bytes();
            return "blob:" + hex(std::string(b.begin(), b.end()));
        }
        default:
            return "vt:" + std::to_string(v.vt());
    }
}

// The same lines as kCells, read through the ODBC backend.
std::string odbcCells(OxQelConnectionODBC& c, const std::vector<std::string>& tables) {
    std::string out;
    for (const std::string& name : tables) {
        std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
        const std::wstring table = OxText::fromUtf8(name);
        EXPECT_TRUE(
            rs->openSQL(&c, L"SELECT * FROM " + c.quoteIdentifier(table) + L" ORDER BY rowid"))
            << name;
        for (; !rs->getEOF(); rs->moveNext()) {
            out += name;
            for (long i = 0; i < rs->getFieldCount(); ++i)
                out += "|" + cellOf(rs->getlFieldValue(i));
            out += "\n";
        }
    }
    return out;
}

std::vector<std::string> tablesOf(const std::string& cells) {
    std::vector<std::string> names;
    std::istringstream in(cells);
    for (std::string line; std::getline(in, line);) {
        const std::string name = line.substr(0, line.find('|'));
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    return names;
}

// Line by line, so that a difference names its row.
void expectSameLines(const std::string& got, const std::string& want) {
    std::istringstream g(got), w(want);
    std::string a, b;
    size_t line = 0;
    while (std::getline(w, b)) {
        ++line;
        ASSERT_TRUE(std::getline(g, a)) << "missing from line " << line << ": " << b;
        ASSERT_EQ(a, b) << "line " << line;
    }
    EXPECT_FALSE(std::getline(g, a)) << "more lines than the file holds: " << a;
}

class OdbcSqliteFiles : public testing::Test {
protected:
    void SetUp() override { OdbcTest::Env::get(); }
    bool open(OxQelConnectionODBC& c, const std::filesystem::path& file) {
        return c.openConnection(file.wstring(), L"DRIVER={SQLite3}", L"", L"");
    }
    OxTest::TempDir m_dir;
};

TEST_F(OdbcSqliteFiles, EveryCellOfChinookArrivesWithItsValueAndKind) {
    const auto file = m_dir.file("chinook.sqlite");
    std::filesystem::copy_file(OxTest::testdata("sqlite/Chinook_Sqlite.sqlite"), file);
    const std::string want = python({file.string()});
    const std::vector<std::string> tables = tablesOf(want);
    ASSERT_EQ(tables.size(), 11u);
    OxQelConnectionODBC c;
    ASSERT_TRUE(open(c, file));
    expectSameLines(odbcCells(c, tables), want);
}

// A copy by the tool out of an ODBC source into a new SQLite file keeps every cell: both
// files read by Python.
TEST_F(OdbcSqliteFiles, ACopyByTheToolKeepsEveryValue) {
    const auto source = m_dir.file("source.db");
    const auto copy = m_dir.file("copy.db");
    const auto r = OxTest::run({"python3", "-c", R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, si SMALLINT, ti TINYINT, '
           'd DOUBLE, s TEXT, b BLOB, bo BOOLEAN, n NUMERIC(10,2))')
rows = [
    (1, 9223372036854775807, -32768, -5, 1e308, '', b'\x00\x01\x00', 1, 0.99),
    (2, -9223372036854775808, 32767, 127, -1e-308, 'it\'s \u00e9\u20ac\U0001F600', b'', 0, 13.86),
    (3, None, None, None, None, None, None, None, None),
    (4, 2147483648, 0, 0, 5e-324, 'NULL', b'\xff' * 3, 1, 1.5),
]
db.executemany('INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', rows)
db.commit()
)",
                                source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto copied = OxTest::run(
        {OXQEL_TOOL, "copy", "odbc:DRIVER={SQLite3};DATABASE=" + source.string(), copy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    expectSameLines(python({copy.string(), "t"}), python({source.string(), "t"}));
}
}  // namespace
