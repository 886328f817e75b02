// Jet SQL comes from users: tokenizing, parsing and rendering it must end and never crash,
// and what it renders must run on the engine (with Jet's functions) without crashing,
// however odd the values.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/ado/OxJetSqlRenderer.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"

namespace {
// Two tables T and U with columns of several Jet types.
class Catalog : public OxJetSqlCatalog {
public:
    // Both tables get the same five columns, each of a different Jet type.
    Catalog() {
        for (const wchar_t* name : {L"T", L"U"}) {
            Table t;
            t.name = t.engineName = name;
            t.columns = {{L"a", static_cast<uint8_t>(OxJetType::Long), 4, false, L"0"},
                         {L"b", static_cast<uint8_t>(OxJetType::Text), 20, false, {}},
                         {L"c", static_cast<uint8_t>(OxJetType::DateTime), 8, false, {}},
                         {L"d", static_cast<uint8_t>(OxJetType::Currency), 8, false, {}},
                         {L"e", static_cast<uint8_t>(OxJetType::Numeric), 17, false, {}}};
            m_tables.push_back(t);
        }
    }
    // Case-insensitive lookup that returns a pointer into m_tables, valid while this catalog
    // lives; an unknown name gives null.
    const Table* findTable(const std::wstring& name) override {
        for (const Table& t : m_tables)
            if (OxText::equalsNoCase(t.name, name))
                return &t;
        return nullptr;
    }

private:
    std::vector<Table> m_tables;
};

sqlite3* engine() {
    // Built once on the first call and shared by every input; the savepoint around each statement
    // keeps its rows the same between inputs.
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        // Registered before anything runs, so the rendered SQL can call Jet's functions.
        OxJetEngine::registerAll(d);
        sqlite3_exec(d,
                     "CREATE TABLE T(a INTEGER, b TEXT COLLATE JETTEXT, c REAL, d REAL, e);"
                     "CREATE TABLE U(a INTEGER, b TEXT COLLATE JETTEXT, c REAL, d REAL, e);"
                     "INSERT INTO T VALUES (1, 'x', 43000.5, 1.25, '-12345678901234567.89'),"
                     " (2, NULL, -1, NULL, 0.5);"
                     "INSERT INTO U VALUES (1, 'Ünï', 0, 0, NULL);",
                     nullptr, nullptr, nullptr);
        // Statements stop after a bounded amount of work.
        sqlite3_progress_handler(
            d, 100000, [](void*) { return 1; }, nullptr);
        return d;
    }();
    return db;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        OxText::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    Catalog catalog;
    try {
        (void)OxJetSqlLexer::tokenize(text);
        const OxJetStatement s = OxJetSqlParser::parse(text);
        const OxJetSqlPlan plan = OxJetSqlRenderer::render(s, catalog);
        // Only a query or a change is run; any other kind of plan ends here.
        if (plan.kind != OxJetSqlPlan::Query && plan.kind != OxJetSqlPlan::Change)
            return 0;
        sqlite3* db = engine();
        // Rolling back to this savepoint undoes whatever the statement changed, so every input
        // sees the same rows.
        sqlite3_exec(db, "SAVEPOINT f", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = OxText::toUtf8(plan.sql);
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) ==
            SQLITE_OK) {
            // Every parameter gets the text "2"; a static literal needs no copy.
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i)
                sqlite3_bind_text(stmt, i, "2", 1, SQLITE_STATIC);
            // At most 1000 rows are stepped; the loop also ends on done, on an error, or when the
            // progress handler interrupts.
            for (int rows = 0; rows < 1000 && sqlite3_step(stmt) == SQLITE_ROW; ++rows) {
            }
        }
        // Runs even when preparing failed: stmt is then null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "ROLLBACK TO f; RELEASE f", nullptr, nullptr, nullptr);
    } catch (const OxJetSqlError&) {
        // Refused with Jet's message: the expected outcome for bad text.
    }
    return 0;
}
