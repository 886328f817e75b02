/*
 * Exercises OxQelRecordsetSQLite on real SQLite databases built by the Database helper: reading
 * each storage class back as OxVariant values, edits written through update and updateBatch,
 * forward-only streaming, navigation edges, field definitions, failed opens and affected-row
 * counts. The SQLiteRecordsetEncodings fixture runs each parameterised test twice, once on a
 * database the helper builds from a script and once on one the library connection fills through
 * execute, so every read and edit path is checked in both text encodings. LogCapture gathers log
 * output so failures can be checked by their message text.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OxQelLib/interfaces/OxQelConnectionDefault.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"

using OxSQLiteTest::Database;
using OxSQLiteTest::LogCapture;

namespace {
// Three rows that reach the edges of each storage class. Row 1 holds the largest 32-bit integer, a
// real with no exact binary form, non-ASCII text with a character outside the basic plane, a blob
// with zero bytes inside, and a NULL. Row 2 holds an integer past 32 bits and an empty text and
// blob. Row 3 holds the smallest 64-bit integer, a huge real and an apostrophe escaped by
// doubling. Column n has no declared type, so each row keeps whatever class it is given.
const char* kValues =
    "CREATE TABLE v(id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, n);"
    "INSERT INTO v VALUES (1, 2147483647, 0.1, 'héllo 😀', x'00410042', NULL);"
    "INSERT INTO v VALUES (2, 6000000000, -2.5, '', x'', 'x');"
    "INSERT INTO v VALUES (3, -9223372036854775808, 1e300, 'it''s', NULL, 7);";

// Both encodings a database file may have: the library's new files are UTF-16.
class SQLiteRecordsetEncodings : public testing::TestWithParam<bool> {
protected:
    // With true, the helper's default database is filled through the library connection's execute.
    // With false, the helper runs the script itself. The check after that ties each branch to its
    // encoding, so a change in either helper shows here rather than as puzzling value mismatches
    // later.
    SQLiteRecordsetEncodings() {
        if (GetParam()) {
            m_db = std::make_unique<Database>();
            EXPECT_TRUE(m_db->connection().execute(OxText::fromUtf8(kValues)));
        } else {
            m_db = std::make_unique<Database>(kValues);
        }
        EXPECT_EQ(m_db->connection().isUtf16(), GetParam());
    }
    // Held by pointer because the two branches call different Database constructors; it lives for
    // the whole test and keeps the connection open.
    std::unique_ptr<Database> m_db;
};
}  // namespace

TEST_P(SQLiteRecordsetEncodings, ValuesComeBackWhole) {
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&m_db->connection(), L"SELECT i, r, s, b, n FROM v ORDER BY id"));
    ASSERT_EQ(rs.getRecordCount(), 3);

    EXPECT_EQ(rs.getlFieldValue(0), OxVariant::fromInt(2147483647));
    // 2147483647 is the largest value that fits in 32 bits, so the variant type is checked on its
    // own: it must still be VT_INT and not a 64-bit form.
    EXPECT_EQ(rs.getlFieldValue(0).vt(), VT_INT) << "values that fit keep the 32-bit form";
    // This passes only if the double read back equals the literal 0.1 exactly.
    EXPECT_EQ(rs.getlFieldValue(1), OxVariant(0.1));
    // The text mixes a letter that takes two bytes in UTF-8 with a character that takes four, so
    // the conversions of both encodings are exercised.
    EXPECT_EQ(rs.getlFieldValue(2), OxVariant(L"héllo 😀"));
    // A blob comes as its bytes, zeros and all.
    EXPECT_EQ(rs.getlFieldValue(3), OxVariant::fromBytes(std::vector<uint8_t>{0, 0x41, 0, 0x42}));
    EXPECT_TRUE(rs.getlFieldValue(4).isNull());
    EXPECT_TRUE(rs.isFieldNull(4L));
    // Lookup by name ignores case: the column is n, asked for as N.
    EXPECT_TRUE(rs.isFieldNull(L"N"));
    std::wstring text;
    // getField into a string returns false for NULL, yet getlFieldString gives an empty string for
    // it. Only the bool tells a NULL apart from empty text.
    EXPECT_TRUE(rs.getField(3L, text)) << "a blob still reads as text";
    EXPECT_FALSE(rs.getField(4L, text)) << "a NULL is no text";
    EXPECT_EQ(rs.getlFieldString(4), L"");

    ASSERT_TRUE(rs.moveNext());
    // Integers beyond 32 bits survive.
    EXPECT_EQ(rs.getlFieldValue(0), OxVariant(6000000000LL));
    long number = 0;
    // The 64-bit value also reads into a long through getField.
    EXPECT_TRUE(rs.getField(0L, number));
    EXPECT_EQ(number, 6000000000L);
    EXPECT_EQ(rs.getlFieldValue(2), OxVariant(L""));
    EXPECT_FALSE(rs.isFieldNull(2L)) << "an empty text is no NULL";
    // An empty blob compares equal to a byte variant of length zero.
    EXPECT_EQ(rs.getlFieldValue(3), OxVariant::fromBytes(nullptr, 0));

    ASSERT_TRUE(rs.moveNext());
    // The smallest 64-bit integer has no positive counterpart. Both the variant and its text form
    // must keep the full value.
    EXPECT_EQ(rs.getlFieldValue(0), OxVariant(static_cast<long long>(INT64_MIN)));
    EXPECT_EQ(rs.getlFieldString(0), L"-9223372036854775808");
    double real = 0;
    EXPECT_TRUE(rs.getField(L"r", real));
    EXPECT_EQ(real, 1e300);
    EXPECT_EQ(rs.getszFieldString(L"S"), L"it's");
    // getvarFieldValue takes the column name wrapped in an OxVariant. Row 3's n holds 7, which
    // fits 32 bits and so equals the fromInt form.
    EXPECT_EQ(rs.getvarFieldValue(OxVariant(L"n")), OxVariant::fromInt(7));
    bool flag = false;
    // A nonzero integer reads into a bool as true.
    EXPECT_TRUE(rs.getField(L"n", flag));
    EXPECT_TRUE(flag);
}

TEST_P(SQLiteRecordsetEncodings, EditsKeepEveryKindOfValue) {
    OxQelConnectionSQLite& c = m_db->connection();
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM v ORDER BY id"));
    // From the first row, move(2) lands on the third, id 3, which is the row the raw check below
    // selects.
    ASSERT_TRUE(rs.move(2));
    EXPECT_TRUE(rs.setField(L"i", 5000000000L));
    // The blob has a zero byte in the middle; quote(b) below shows whether it was stored as bytes
    // rather than cut at the zero.
    EXPECT_TRUE(rs.setField(L"b", OxVariant::fromBytes(std::vector<uint8_t>{1, 0, 2})));
    EXPECT_TRUE(rs.setField(L"s", std::wstring(L"O'Neil 😀")));
    // OxVariant::null() writes SQL NULL, which quote(r) reads back as NULL.
    EXPECT_TRUE(rs.setField(L"r", OxVariant::null()));
    ASSERT_TRUE(rs.update());
    EXPECT_EQ(m_db->raw().rows("SELECT i, quote(b), s, quote(r) FROM v WHERE id = 3"),
              std::vector<std::string>{"5000000000|X'010002'|O'Neil 😀|NULL"});
    // After update, the recordset's own copy shows the new values without reopening. Index 1 is
    // column i, because SELECT * puts id first.
    EXPECT_EQ(rs.getlFieldValue(1), OxVariant(5000000000LL));
    EXPECT_TRUE(rs.isFieldNull(L"r"));
}

// Read forward only, the rows come from the engine one at a time: the same values as a
// loaded result gives, a value bound from the current row as the engine holds it, and no
// way back or to a change.
TEST_P(SQLiteRecordsetEncodings, ForwardOnlyStreamsTheSameValues) {
    OxQelConnectionSQLite& c = m_db->connection();
    const std::wstring select = L"SELECT id, i, r, s, b, n FROM v ORDER BY id";
    // The columns have no declared types, so each bound value keeps the class the streamed row
    // hands over, and quote() can compare both tables at the end.
    ASSERT_TRUE(c.execute(L"CREATE TABLE back(id, i, r, s, b, n)"));
    OxQelRecordsetSQLite loaded, streamed;
    ASSERT_TRUE(loaded.openSQL(&c, select));
    // Set before the open, so that this open streams instead of loading every row.
    ASSERT_TRUE(streamed.setForwardOnly(true));
    ASSERT_TRUE(streamed.openSQL(&c, select));
    std::unique_ptr<OxQelIPreparedQuery> insert(c.createOxQelIPrepraredQuery());
    // The markers 1 to 6 are bound by number inside the loop, one per column of the current row.
    ASSERT_TRUE(insert->prepareQuery(
        L"INSERT INTO back VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[, ]]]5[[[, ]]]6[[[)"));
    long rows = 0;
    while (!streamed.getEOF()) {
        ++rows;
        // While streaming, getRecordCount counts the rows stepped so far. It reads 1, 2, 3 through
        // the loop rather than 3 from the start.
        EXPECT_EQ(streamed.getRecordCount(), rows) << "the rows read so far";
        for (long col = 0; col < 6; ++col) {
            EXPECT_EQ(streamed.getlFieldValue(col), loaded.getlFieldValue(col)) << rows;
            EXPECT_EQ(streamed.isFieldNull(col), loaded.isFieldNull(col)) << rows;
            // Each value is bound straight from the streamed row. The quote() comparison after the
            // loop proves that blobs, NULLs and 64-bit integers all arrived with their class
            // intact.
            EXPECT_TRUE(insert->bindParameterFromRecordset(static_cast<int>(col) + 1, streamed, col,
                                                           OxQel::Unknown));
        }
        EXPECT_TRUE(insert->executePreparedQuery());
        EXPECT_FALSE(streamed.setField(L"s", std::wstring(L"x"))) << "read only";
        EXPECT_FALSE(streamed.movePrevious());
        EXPECT_FALSE(streamed.moveLast());
        // moveFirst succeeds only on the first row, where no step back is needed; past it, a
        // forward-only result cannot return.
        EXPECT_EQ(streamed.moveFirst(), rows == 1) << "the first row only while on it";
        EXPECT_EQ(streamed.moveNext(), rows < 3);
        // The loaded recordset is kept in step so that both compare the same row.
        loaded.moveNext();
    }
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(streamed.hasFailed());
    // Unlike a loaded result, where a second step past the end clears EOF, a finished stream stays
    // at EOF and reads give an empty variant.
    EXPECT_FALSE(streamed.moveNext());
    EXPECT_TRUE(streamed.getEOF()) << "the end stays the end";
    EXPECT_TRUE(streamed.getlFieldValue(0).isEmpty());
    EXPECT_FALSE(streamed.addNew());
    EXPECT_EQ(m_db->raw().rows("SELECT quote(id), quote(i), quote(r), quote(s), quote(b), quote(n) "
                               "FROM back ORDER BY id"),
              m_db->raw().rows("SELECT quote(id), quote(i), quote(r), quote(s), quote(b), quote(n) "
                               "FROM v ORDER BY id"));

    // Reopened, it streams again; a result of no rows is at its end at once.
    ASSERT_TRUE(streamed.openSQL(&c, L"SELECT i FROM v WHERE id > 5"));
    // A streamed result with no rows is at EOF as soon as it opens, with a count of 0, and move
    // has nowhere to go.
    EXPECT_TRUE(streamed.getEOF());
    EXPECT_EQ(streamed.getRecordCount(), 0);
    EXPECT_FALSE(streamed.move(1));
}

// false gives the database built by the helper's script, true the one the library filled itself.
INSTANTIATE_TEST_SUITE_P(Utf8AndUtf16, SQLiteRecordsetEncodings, testing::Values(false, true));

TEST(SQLiteRecordset, NavigationOverRowsAndOverNone) {
    Database db("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3);");
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"SELECT a FROM t WHERE a > 5"));
    // On an empty loaded result, EOF is set and BOF is not. moveFirst and moveLast still succeed
    // with no row to land on, and they leave BOF set.
    EXPECT_TRUE(rs.getEOF());
    EXPECT_FALSE(rs.getBOF());
    EXPECT_EQ(rs.getRecordCount(), 0);
    EXPECT_TRUE(rs.moveFirst());
    EXPECT_TRUE(rs.moveLast());
    EXPECT_TRUE(rs.getBOF());
    long value = 0;
    // With no current row, field reads fail and leave the output untouched, so value stays 0. An
    // unknown column name fails as well.
    EXPECT_FALSE(rs.getField(0L, value)) << "no current row";
    EXPECT_FALSE(rs.getField(L"a", value)) << "no current row, though the column exists";
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(rs.getField(L"zz", value));

    ASSERT_TRUE(rs.openSQL(&db.connection(), L"SELECT a FROM t ORDER BY a"));
    EXPECT_FALSE(rs.getBOF());
    // From the first of three rows, both -1 and 3 fall outside the result and are refused.
    EXPECT_FALSE(rs.move(-1));
    EXPECT_FALSE(rs.move(3));
    EXPECT_EQ(rs.getlFieldString(0), L"1") << "a refused move keeps the position";
    EXPECT_TRUE(rs.move(2));
    // On a loaded result, moveNext from the last row fails but sets EOF. A second moveNext moves
    // one further and clears EOF again, so a loop must test EOF after each step.
    EXPECT_FALSE(rs.moveNext());
    EXPECT_TRUE(rs.getEOF());
    EXPECT_FALSE(rs.moveNext());
    EXPECT_FALSE(rs.getEOF()) << "one further than the end is no longer the end";
    // At that position, reads give an empty variant and isFieldNull is false. An empty value there
    // means no row, not a NULL.
    EXPECT_TRUE(rs.getlFieldValue(0).isEmpty());
    EXPECT_FALSE(rs.isFieldNull(0L));
    EXPECT_TRUE(rs.moveLast());
    EXPECT_TRUE(rs.movePrevious());
    EXPECT_EQ(rs.getlFieldString(0), L"2");
    // A column index out of range gives an empty value and an empty name instead of failing.
    EXPECT_TRUE(rs.getlFieldValue(9).isEmpty());
    EXPECT_EQ(rs.getFieldName(9), L"");
}

TEST(SQLiteRecordset, FieldDefinitionsComeFromTheTables) {
    Database db(
        "CREATE TABLE a(id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x');"
        "CREATE TABLE b(id REAL, name BLOB);");
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&db.connection(),
                           L"SELECT a.id, b.id, a.name AS label, b.name, 1 + 1 AS two FROM a, b"));
    ASSERT_EQ(rs.getFieldCount(), 5);
    EXPECT_EQ(rs.getFieldType(0L), OxQel::Integer);
    EXPECT_EQ(rs.getFieldType(1L), OxQel::Double) << "each column its own table's definition";
    EXPECT_EQ(rs.getFieldName(2), L"label");
    // Lookup by alias ignores case. The NOT NULL and the default below also come from a.name
    // through its alias.
    EXPECT_EQ(rs.getFieldType(L"LABEL"), OxQel::WString) << "an alias keeps the column's type";
    OxQelFieldDef def;
    ASSERT_TRUE(rs.getFieldDef(L"label", def));
    EXPECT_EQ(def.getDefaultValue(), L"x");
    EXPECT_FALSE(def.getCanBeNull());
    EXPECT_EQ(rs.getFieldType(3L), OxQel::Binary);
    // An expression column and an unknown name both report Unknown.
    EXPECT_EQ(rs.getFieldType(OxVariant(L"two")), OxQel::Unknown);
    EXPECT_EQ(rs.getFieldType(L"nothing"), OxQel::Unknown);
}

TEST(SQLiteRecordset, OpeningFailuresLeaveItClosed) {
    Database db("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
    LogCapture log;
    OxQelRecordsetSQLite rs;
    // A null connection, a connection of another kind and an SQLite connection that was never
    // opened are all refused.
    EXPECT_FALSE(rs.openSQL(nullptr, L"SELECT 1"));
    OxQelConnectionDefault other;
    EXPECT_FALSE(rs.openSQL(&other, L"SELECT 1"));
    OxQelConnectionSQLite closed;
    EXPECT_FALSE(rs.openSQL(&closed, L"SELECT 1"));

    // A statement that fails to prepare is logged under executeAndLoad and leaves no fields from
    // the failed open.
    EXPECT_FALSE(rs.openSQL(&db.connection(), L"SELECT nonsense FROM t"));
    EXPECT_TRUE(log.contains("FUNCTION: OxQelRecordsetSQLite::executeAndLoad"));
    EXPECT_EQ(rs.getFieldCount(), 0);

    // A result that breaks off part-way is a failure, not a shorter result.
    log.clear();
    // Rows 1 and 2 step through; on row 3, abs of the smallest 64-bit integer overflows. The open
    // must fail and drop the two rows it had already read.
    EXPECT_FALSE(rs.openSQL(&db.connection(),
                            L"SELECT CASE WHEN x = 3 THEN abs(-9223372036854775808) ELSE x END "
                            L"FROM t ORDER BY x"));
    EXPECT_TRUE(log.contains("integer overflow"));
    EXPECT_EQ(rs.getRecordCount(), 0);
    EXPECT_EQ(rs.getFieldCount(), 0);

    // One result per recordset: a second statement is refused, not left unrun.
    log.clear();
    // The DELETE never runs, as the unchanged count of 3 below confirms. A trailing statement that
    // would itself fail is refused in the same way.
    EXPECT_FALSE(rs.openSQL(&db.connection(), L"SELECT x FROM t; DELETE FROM t"));
    EXPECT_TRUE(log.contains("more than one statement"));
    EXPECT_FALSE(rs.openSQL(&db.connection(), L"SELECT x FROM t; -- c\n SELECT nonsense"));
    EXPECT_EQ(db.raw().scalar("SELECT count(*) FROM t"), "3");
    // Semicolons, blanks and comments after the statement are no statement.
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"SELECT x FROM t;; -- done\n /* end */ ;\n"));
    EXPECT_EQ(rs.getRecordCount(), 3);
}

TEST(SQLiteRecordset, StatementsWithoutRowsTellHowManyTheyChanged) {
    Database db("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
    OxQelRecordsetSQLite rs;
    // -1 means no statement has run. close puts the count back to -1.
    EXPECT_EQ(rs.getRecordsAffected(), -1) << "nothing ran yet";
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"UPDATE t SET x = x + 10 WHERE x > 1"));
    EXPECT_EQ(rs.getFieldCount(), 0);
    EXPECT_TRUE(rs.getEOF());
    // x > 1 matches the rows holding 2 and 3, so two rows changed.
    EXPECT_EQ(rs.getRecordsAffected(), 2);
    // The engine keeps the last count through statements that change no rows.
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"CREATE TABLE u(y)"));
    // Each 0 here follows a statement that changed nothing. The recordset must report 0 for it,
    // not carry over the earlier 2.
    EXPECT_EQ(rs.getRecordsAffected(), 0);
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"DELETE FROM t WHERE x = 0"));
    EXPECT_EQ(rs.getRecordsAffected(), 0);
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"SELECT * FROM t"));
    EXPECT_EQ(rs.getRecordsAffected(), 0);
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"INSERT INTO u VALUES (1), (2), (3), (4)"));
    EXPECT_EQ(rs.getRecordsAffected(), 4);
    rs.close();
    EXPECT_EQ(rs.getRecordsAffected(), -1);
}

TEST(SQLiteRecordset, ChangesFindTheirRowWhateverItHolds) {
    // Table and column names need quoting, with a blank and a doubled quote. Rows 2 and 3 are
    // identical, so an update that matched on values alone would change both.
    Database db(
        "CREATE TABLE \"the t\"(\"a b\" TEXT, \"q\"\"x\" INTEGER, r REAL, n);"
        "INSERT INTO \"the t\" VALUES ('it''s', 1, 0.30000000000000004, NULL);"
        "INSERT INTO \"the t\" VALUES ('same', 2, NULL, NULL);"
        "INSERT INTO \"the t\" VALUES ('same', 2, NULL, NULL);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM \"the t\" ORDER BY rowid"));

    // Several changes of one row, with apostrophes, exact reals and NULLs in the row.
    EXPECT_TRUE(rs.setField(L"a b", std::wstring(L"x'); DROP TABLE \"the t\"; --")));
    EXPECT_TRUE(rs.setField(L"q\"x", 10));
    EXPECT_TRUE(rs.setField(L"n", std::wstring(L"was null")));
    ASSERT_TRUE(rs.update());
    // r was never set. Comparing it with 0.1 + 0.2 checks that rewriting the row kept that real's
    // exact bits.
    EXPECT_EQ(db.raw().rows("SELECT \"a b\", \"q\"\"x\", r = 0.1 + 0.2, n FROM \"the t\" "
                            "WHERE rowid = 1"),
              std::vector<std::string>{"x'); DROP TABLE \"the t\"; --|10|1|was null"});
    EXPECT_EQ(rs.getlFieldString(0), L"x'); DROP TABLE \"the t\"; --");

    // Of two equal rows, the current one changes alone.
    ASSERT_TRUE(rs.moveNext());
    EXPECT_TRUE(rs.setField(L"r", 1.5));
    ASSERT_TRUE(rs.update());
    // Only rowid 2 gains 1.5; rowid 3, identical before, keeps NULL.
    EXPECT_EQ(db.raw().rows("SELECT quote(r) FROM \"the t\" WHERE rowid > 1 ORDER BY rowid"),
              (std::vector<std::string>{"1.5", "NULL"}));

    // A row that holds NULLs can be deleted, and only that row goes.
    ASSERT_TRUE(rs.moveNext());
    // The table loses the row, but the loaded copy still counts 3 rows.
    EXPECT_TRUE(rs.remove());
    EXPECT_EQ(db.raw().scalar("SELECT count(*) FROM \"the t\""), "2");
    EXPECT_EQ(rs.getRecordCount(), 3) << "the copy keeps the row";
    // Its values are gone from the table: a change of it changes nothing and says so.
    EXPECT_TRUE(rs.setField(L"n", 1));
    EXPECT_FALSE(rs.update());
    EXPECT_TRUE(rs.cancelUpdate());
    EXPECT_FALSE(rs.remove());
}

TEST(SQLiteRecordset, UpdateOrderFailureAndTransactions) {
    Database db(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, u UNIQUE, v);"
        "INSERT INTO t VALUES (1, 'a', 0), (2, 'b', 0);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM t ORDER BY id"));

    // The later change of a cell is the one that stays.
    EXPECT_TRUE(rs.setField(L"v", 1));
    // Two changes of one cell before update: only the later value, 2, is written and shown.
    EXPECT_TRUE(rs.setField(L"v", 2));
    ASSERT_TRUE(rs.update());
    EXPECT_EQ(db.raw().scalar("SELECT v FROM t WHERE id = 1"), "2");
    EXPECT_EQ(rs.getlFieldString(2), L"2");

    // One failing change undoes them all, in the table and in the copy.
    EXPECT_TRUE(rs.setField(L"v", 3));
    // u is UNIQUE and row 2 already holds 'b'. That failure also undoes v = 3 and leaves no
    // transaction open, and the copy still shows 2.
    EXPECT_TRUE(rs.setField(L"u", std::wstring(L"b")));
    EXPECT_FALSE(rs.update());
    EXPECT_FALSE(c.isInTransaction());
    EXPECT_EQ(db.raw().rows("SELECT u, v FROM t WHERE id = 1"), std::vector<std::string>{"a|2"});
    EXPECT_EQ(rs.getlFieldString(2), L"2");
    // cancelBatch drops the queued changes, so the following update has nothing to write and
    // succeeds.
    EXPECT_TRUE(rs.cancelBatch());
    EXPECT_TRUE(rs.update()) << "nothing left to write";

    // updateBatch writes in queue order; a caller's transaction is used and committed.
    ASSERT_TRUE(c.startTransaction());
    EXPECT_TRUE(rs.setField(L"v", 7));
    ASSERT_TRUE(rs.moveNext());
    EXPECT_TRUE(rs.setField(L"v", 8));
    ASSERT_TRUE(rs.updateBatch());
    EXPECT_FALSE(c.isInTransaction());
    EXPECT_EQ(db.raw().rows("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"7", "8"}));

    OxQelRecordsetSQLite expression;
    ASSERT_TRUE(expression.openSQL(&c, L"SELECT v + 1 AS w FROM t"));
    // A computed column has no table column behind it, so setField is refused, as it is for an
    // unknown name.
    EXPECT_FALSE(expression.setField(L"w", 1)) << "an expression has no column to write";
    EXPECT_FALSE(expression.setField(L"nothing", 1));
}

TEST(SQLiteRecordset, AddNewGivesTheStoredRow) {
    Database db(
        "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT DEFAULT 'new', n);"
        "CREATE TABLE other(x); INSERT INTO t(s) VALUES ('first');");
    OxQelConnectionSQLite& c = db.connection();
    OxQelRecordsetSQLite rs;
    ASSERT_TRUE(rs.openSQL(&c, L"SELECT id, s, n FROM t"));
    // addNew stores a row at once and reads back what the engine holds: id 2 from AUTOINCREMENT
    // after the one existing row, s from its DEFAULT, n as NULL, and the count rises to 2.
    ASSERT_TRUE(rs.addNew());
    EXPECT_EQ(rs.getRecordCount(), 2);
    EXPECT_EQ(rs.getlFieldValue(0), OxVariant::fromInt(2));
    EXPECT_EQ(rs.getlFieldString(1), L"new");
    EXPECT_TRUE(rs.isFieldNull(2L));
    // The new row can be changed at once.
    EXPECT_TRUE(rs.setField(L"n", std::wstring(L"filled")));
    // The update finds the just-added row and fills n.
    ASSERT_TRUE(rs.update());
    EXPECT_EQ(db.raw().rows("SELECT id, s, n FROM t ORDER BY id"),
              (std::vector<std::string>{"1|first|NULL", "2|new|filled"}));

    OxQelRecordsetSQLite joined;
    ASSERT_TRUE(joined.openSQL(&c, L"SELECT t.id, other.x FROM t, other"));
    // A join has no single table to insert into or delete from, so both are refused.
    EXPECT_FALSE(joined.addNew());
    EXPECT_FALSE(joined.remove());
}

// Texts that are no valid Unicode are read losslessly: HostileCopyTest and
// HostileTableByTableTest write back what they read and compare the bytes.

TEST(SQLiteRecordset, AStreamThatBreaksOffHasFailedAtItsEnd) {
    // The catalogue is whole but the table's last pages are not: a loaded read fails at the
    // open, a streamed one where it meets the damage, and says so.
    Database db(OxSQLiteTest::kBigTable);
    // The file is closed, its last page damaged on disk, and the file reopened; the catalogue is
    // still readable.
    db.connection().closeDatabase();
    OxSQLiteTest::breakLastPage(db.path());
    ASSERT_TRUE(db.connection().openConnection(db.wpath(), L"", L"", L""));
    LogCapture log;
    OxQelRecordsetSQLite rs;
    // A loaded open reads every row, meets the damage and fails.
    EXPECT_FALSE(rs.openSQL(&db.connection(), L"SELECT id, s FROM big"));
    rs.setForwardOnly(true);
    // The streamed open succeeds, because it has not yet reached the damaged pages.
    ASSERT_TRUE(rs.openSQL(&db.connection(), L"SELECT id, s FROM big"));
    long rows = 0;
    while (rs.moveNext()) ++rows;
    // Some rows come through before the damage, but not all of them.
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 299);
    // The stream reports the failure and sets EOF, so a loop on either hasFailed or getEOF ends.
    EXPECT_TRUE(rs.hasFailed());
    EXPECT_TRUE(rs.getEOF()) << "a loop waiting for the end ends";
    EXPECT_FALSE(rs.moveNext());
    // The engine's own error text reaches the log.
    EXPECT_TRUE(log.contains("The database disk image is malformed "));
}
