/*
 * Keeps the file provider's catalog of tables, views, columns, indexes and counters in four engine
 * tables named "ox.tables", "ox.columns", "ox.indexes" and "ox.counters". Lookups cache an
 * OxFileTable and the renderer's Table under the lower-cased name; both caches are dropped
 * whenever the store's schema version moves. Tables still backed by a file source appear in the
 * engine as views over the source module until materialize copies them into a real engine table.
 * Structural changes go through rebuild, which copies rows into "ox.rebuild", drops the old table
 * and renames the copy, all inside a savepoint, and then rewrites the catalog rows. Counter
 * columns are filled by triggers that read and advance "ox.counters", and each change ends with
 * changed(), which bumps the store's version.
 */
#include "platform/ado/OxFileSchema.h"

#include <sqlite3.h>

#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxFileStore.h"
#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"

namespace {
using OxFileEngine::quote;
using OxFileEngine::Statement;
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Every refusal in this file is raised with the same HRESULT and the Jet error number given by the
// caller.
[[noreturn]] void fail(const std::wstring& message, int32_t jetError) {
    throw OxAdoProviderError(kUnspecified, message, jetError);
}

// Cache keys ignore case, so "Orders" and "ORDERS" share one cached entry.
std::wstring key(const std::wstring& name) {
    return OxText::toLower(name);
}

std::string text(const std::wstring& s) {
    return OxFileEngine::utf8(s);
}

// Index columns kept as "name\tD" lines (D for descending).
std::wstring joinColumns(const OxFileIndex& index) {
    // For the columns (Id, ascending) and (Date, descending) the text is "Id\nDate\tD".
    std::wstring out;
    for (const auto& [name, descending] : index.columns) {
        if (!out.empty())
            out += L'\n';
        out += name;
        if (descending)
            out += L"\tD";
    }
    return out;
}
// Reverses joinColumns: each line is one column, and a trailing "\tD" marks it descending and is
// stripped. An empty string gives no columns.
std::vector<std::pair<std::wstring, bool>> splitColumns(const std::wstring& s) {
    std::vector<std::pair<std::wstring, bool>> out;
    size_t start = 0;
    while (start <= s.size() && !s.empty()) {
        size_t end = s.find(L'\n', start);
        if (end == std::wstring::npos)
            end = s.size();
        std::wstring line = s.substr(start, end - start);
        bool descending = false;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\tD") == 0) {
            descending = true;
            line.resize(line.size() - 2);
        }
        out.emplace_back(line, descending);
        start = end + 1;
    }
    return out;
}

// A name must be 1 to 64 characters long, must not start with a space, and must hold no control
// character below 0x20 and none of . ! ` [ ]; for example "My.Table" is refused.
bool validName(const std::wstring& name) {
    if (name.empty() || name.size() > 64 || name.front() == L' ')
        return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'.' || c == L'!' || c == L'`' || c == L'[' || c == L']')
            return false;
    return true;
}

void checkName(const std::wstring& name) {
    if (!validName(name))
        fail(L"'" + name +
                 L"' is not a valid name. Make sure that it does not include invalid characters or "
                 L"punctuation and that it is not too long.",
             3125);
}

// Each column is checked against only the columns before it, so the second spelling of a duplicate
// (such as "ID" after "Id") is the one reported. Text needs a size of 1 to 255; Numeric needs a
// precision of 1 to 28 and a scale from 0 up to the precision, so precision 10 with scale 12
// fails.
void checkColumns(const std::vector<OxFileColumn>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        const OxFileColumn& c = columns[i];
        checkName(c.name);
        for (size_t j = 0; j < i; ++j)
            if (OxText::equalsNoCase(columns[j].name, c.name))
                fail(L"Field '" + c.name + L"' is defined more than once.", 3191);
        if (c.type == static_cast<uint8_t>(OxJetType::Text) && (c.size < 1 || c.size > 255))
            fail(L"Size of field '" + c.name + L"' is too long.", 3741);
        if (c.type == static_cast<uint8_t>(OxJetType::Numeric) &&
            (c.precision < 1 || c.precision > 28 || c.scale < 0 || c.scale > c.precision))
            fail(L"The precision or scale of field '" + c.name + L"' is out of range.", 3833);
    }
}

// Wraps the text in single quotes, as a string constant rather than an identifier; the counter
// triggers use it to match catalog rows by table and column name.
std::wstring literal(const std::wstring& value) {
    return OxText::quoteIdentifier(value, L'\'', L'\'');
}

std::vector<std::wstring> namesOf(const std::vector<OxFileColumn>& columns) {
    std::vector<std::wstring> out;
    for (const OxFileColumn& c : columns) out.push_back(c.name);
    return out;
}

// Whether an index makes its columns refuse NULL in the engine.
bool refusesNull(const OxFileIndex& index) {
    // createEngineTable reads this to add NOT NULL, and createIndex reads it to refuse existing
    // NULLs.
    return index.primary || index.required;
}
}  // namespace

// Matches names ignoring case and returns a pointer into columns, or nullptr when no column
// matches.
const OxFileColumn* OxFileTable::column(const std::wstring& name) const {
    for (const OxFileColumn& c : columns)
        if (OxText::equalsNoCase(c.name, name))
            return &c;
    return nullptr;
}

OxFileSchema::OxFileSchema(OxFileStore& store, OxFileEngine::Connection& db, size_t* registered)
    : m_store(store), m_db(db), m_registered(registered) {}

void OxFileSchema::createCatalog(OxFileEngine::Connection& db) {
    // Names are declared with the engine's Jet collation, so equality lookups on name, tbl and col
    // use that collation and not plain byte comparison.
    const std::string c = std::string(" COLLATE ") + OxJetEngine::kCollation;
    // ord keeps the order of entry; source holds the file source index, or NULL for tables the
    // engine owns; changed marks entries altered since load.
    db.exec("CREATE TABLE \"ox.tables\"(name TEXT NOT NULL" + c +
            " PRIMARY KEY, kind TEXT NOT NULL, source INTEGER, changed INTEGER NOT NULL DEFAULT 0, "
            "definition TEXT, description TEXT, linkSource TEXT, linkConnect TEXT, linkRemote "
            "TEXT, place TEXT, ord INTEGER)");
    db.exec("CREATE TABLE \"ox.columns\"(tbl TEXT NOT NULL" + c +
            ", ord INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, size INTEGER, "
            "prec INTEGER, scale INTEGER, nullable INTEGER, counter INTEGER, allowZero INTEGER, "
            "compressed INTEGER, defaultText TEXT, description TEXT, PRIMARY KEY(tbl, ord))");
    db.exec("CREATE TABLE \"ox.indexes\"(tbl TEXT NOT NULL" + c + ", name TEXT NOT NULL" + c +
            ", ord INTEGER, columns TEXT, primaryKey INTEGER, isUnique INTEGER, ignoreNulls "
            "INTEGER, required INTEGER, foreignKey INTEGER, PRIMARY KEY(tbl, name))");
    // next is the number the next counter row takes, and step is how far it moves after each
    // insert.
    db.exec("CREATE TABLE \"ox.counters\"(tbl TEXT NOT NULL" + c + ", col TEXT NOT NULL" + c +
            ", next INTEGER NOT NULL, step INTEGER NOT NULL, PRIMARY KEY(tbl, col))");
}

void OxFileSchema::invalidate() {
    // The OxFileTable and Table objects owned by the caches are destroyed here, so pointers
    // returned earlier by table or findTable must not be used after any schema change.
    m_tables.clear();
    m_rendered.clear();
    m_version = m_store.schemaVersion();
}

void OxFileSchema::refreshIfStale() {
    // A version moved by changed() on any schema over the same store makes this instance drop its
    // caches at its next lookup.
    if (m_version != m_store.schemaVersion())
        invalidate();
}

void OxFileSchema::changed() {
    // Recording the new version in invalidate stops this instance from treating itself as stale
    // again.
    m_store.bumpSchema();
    invalidate();
}

// The column positions must follow kTableColumns. A NULL source becomes -1, meaning no file
// source; columns and indexes are filled later by loadDetails.
OxFileTable OxFileSchema::readTable(Statement& row) {
    OxFileTable t;
    t.name = row.text(0);
    t.kind = row.text(1);
    t.source = row.isNull(2) ? -1 : static_cast<long>(row.integer(2));
    t.changed = row.integer(3) != 0;
    t.definition = row.text(4);
    t.description = row.text(5);
    t.linkSource = row.text(6);
    t.linkConnect = row.text(7);
    t.linkRemote = row.text(8);
    t.place = row.text(9);
    return t;
}

static const char* const kTableColumns =
    "name, kind, source, changed, definition, description, linkSource, linkConnect, linkRemote, "
    "place";

std::vector<OxFileTable> OxFileSchema::tables() {
    // RANGE entries are left out; entries come in ord order, which writeEntry assigns on insert,
    // then by name. Columns and indexes are not loaded.
    Statement s(m_db.handle(), std::string("SELECT ") + kTableColumns +
                                   " FROM \"ox.tables\" WHERE kind <> 'RANGE' ORDER BY ord, name");
    std::vector<OxFileTable> out;
    while (s.step()) out.push_back(readTable(s));
    return out;
}

void OxFileSchema::loadDetails(OxFileTable& t) {
    if (t.source >= 0) {
        // Still the file's rows: the file says what the columns are (a workbook's once read).
        if (OxFileSource* source = m_store.source(static_cast<size_t>(t.source))) {
            t.columns = source->columns();
            t.indexes = source->indexes();
            return;
        }
    }
    Statement c(m_db.handle(),
                "SELECT name, type, size, prec, scale, nullable, counter, allowZero, compressed, "
                "defaultText, description FROM \"ox.columns\" WHERE tbl = ? ORDER BY ord");
    c.bind(1, t.name);
    while (c.step()) {
        OxFileColumn col;
        col.name = c.text(0);
        col.type = static_cast<uint8_t>(c.integer(1));
        col.size = static_cast<long>(c.integer(2));
        col.precision = static_cast<int>(c.integer(3));
        col.scale = static_cast<int>(c.integer(4));
        col.nullable = c.integer(5) != 0;
        col.counter = c.integer(6) != 0;
        col.allowZeroLength = c.integer(7) != 0;
        col.compressedUnicode = c.integer(8) != 0;
        // A NULL defaultText leaves the optional empty, which keeps "no default" apart from an
        // empty default.
        if (!c.isNull(9))
            col.defaultValue = c.text(9);
        col.description = c.text(10);
        t.columns.push_back(std::move(col));
    }
    Statement i(m_db.handle(),
                "SELECT name, columns, primaryKey, isUnique, ignoreNulls, required, foreignKey "
                "FROM \"ox.indexes\" WHERE tbl = ? ORDER BY ord, name");
    i.bind(1, t.name);
    while (i.step()) {
        OxFileIndex index;
        index.name = i.text(0);
        // Index rows come back in ord order, which writeIndexes sets from each index's position.
        index.columns = splitColumns(i.text(1));
        index.primary = i.integer(2) != 0;
        index.unique = i.integer(3) != 0;
        index.ignoreNulls = i.integer(4) != 0;
        index.required = i.integer(5) != 0;
        index.foreignKey = i.integer(6) != 0;
        t.indexes.push_back(std::move(index));
    }
}

const OxFileTable* OxFileSchema::table(const std::wstring& name) {
    refreshIfStale();
    const std::wstring k = key(name);
    auto it = m_tables.find(k);
    // Names not found are not cached, so every miss queries the catalog again.
    if (it != m_tables.end())
        return it->second.get();
    Statement s(m_db.handle(),
                std::string("SELECT ") + kTableColumns + " FROM \"ox.tables\" WHERE name = ?");
    s.bind(1, name);
    if (!s.step())
        return nullptr;
    auto t = std::make_unique<OxFileTable>(readTable(s));
    // The lookup statement is reset before loadDetails runs its own statements on the same handle.
    s.reset();
    loadDetails(*t);
    // The returned pointer lives until the next invalidate.
    return (m_tables[k] = std::move(t)).get();
}

const OxFileTable* OxFileSchema::tableOfEngineName(const std::wstring& engineTable) {
    size_t source = 0;
    // View columns report the engine table they come from, which for file rows is the source
    // module; such a module name is mapped back through its source index to the catalog entry that
    // uses it.
    if (!m_store.isSourceModule(engineTable, source))
        return table(engineTable);
    Statement s(m_db.handle(), "SELECT name FROM \"ox.tables\" WHERE source = ?");
    s.bind(1, static_cast<int64_t>(source));
    return s.step() ? table(s.text(0)) : nullptr;
}

const OxJetSqlCatalog::Table* OxFileSchema::findTable(const std::wstring& name) {
    refreshIfStale();
    const std::wstring k = key(name);
    auto cached = m_rendered.find(k);
    if (cached != m_rendered.end())
        return cached->second.get();
    const OxFileTable* t = table(name);
    // Lookups fall back in order: the name as given, the name without the single quotes catalogs
    // put around sheet names, the store's other name for it, and finally a range the store defines
    // on demand.
    if (!t && name.size() > 2 && name.front() == L'\'' && name.back() == L'\'')
        t = table(name.substr(1, name.size() - 2));  // 'My Sheet$', as catalogs quote it
    if (!t)
        if (const std::wstring other = m_store.otherNameOf(name); !other.empty())
            t = table(other);
    if (!t && m_store.defineRange(m_db, name)) {
        // Defining a range adds catalog rows, so sources are registered again when a counter was
        // supplied and the caches are dropped before the new entry is read.
        if (m_registered)
            m_store.registerSources(m_db.handle(), *m_registered);
        invalidate();
        t = table(name);
    }
    if (!t)
        return nullptr;
    if (t->kind == L"SYSTEM TABLE")
        fail(L"Record(s) cannot be read; no read permission on '" + t->name + L"'.", 3112);
    // A view whose place equals kNotRunnable is listed in the catalog but cannot be rendered into
    // a query.
    if (t->isView() && t->place == kNotRunnable)
        fail(L"The query '" + t->name + L"' cannot be run by this provider.", 3129);
    if (t->kind == L"PROCEDURE")
        fail(L"The query '" + t->name +
                 L"' changes data or needs parameters; it cannot be read as a table.",
             3067);
    auto r = std::make_unique<Table>();
    r->name = t->name;
    // A range reads straight from its source module; any other entry is reached by its catalog
    // name, which is a table or view in the engine.
    r->engineName =
        t->kind == L"RANGE" && t->source >= 0
            ? OxText::fromUtf8(OxFileSources::moduleName(static_cast<size_t>(t->source)))
            : t->name;
    // Only entries of kind TABLE take writes; views, ranges and the other kinds are read only.
    r->writable = t->kind == L"TABLE";
    const std::vector<OxFileColumn>* columns = &t->columns;
    std::vector<OxFileColumn> viewColumns;
    // The probe is only prepared, never stepped, which is enough to learn the result's column
    // names and origins.
    if (t->isView()) {
        // A view's columns are what its statement gives.
        Statement probe(m_db.handle(), L"SELECT * FROM " + OxJetSqlRenderer::quote(t->name));
        for (int i = 0; i < probe.columnCount(); ++i) {
            OxFileColumn c;
            c.name = probe.columnName(i);
            // Type 0 stays for result columns that do not come straight from a base column, such
            // as expressions.
            c.type = 0;
            const char* table = sqlite3_column_table_name(probe.handle(), i);
            const char* origin = sqlite3_column_origin_name(probe.handle(), i);
            if (table && origin)
                if (const OxFileTable* base = tableOfEngineName(OxText::fromUtf8(table)))
                    if (const OxFileColumn* bc = base->column(OxText::fromUtf8(origin)))
                        c.type = bc->type;
            viewColumns.push_back(c);
        }
        columns = &viewColumns;
    }
    for (const OxFileColumn& c : *columns) {
        Column rc;
        rc.name = c.name;
        rc.type = c.type;
        rc.size = c.size;
        // A workbook's cell holds any text up to its own limit, checked when it is written.
        if (m_store.settings().kind == OxFileStoreSettings::Kind::Workbook)
            rc.size = 0;
        rc.counter = c.counter;
        if (c.defaultValue && !c.counter) {
            try {
                rc.defaultSql = OxJetSqlRenderer::renderDefault(*c.defaultValue, *this);
            } catch (const OxJetSqlError&) {
                // A default Jet keeps but this provider cannot evaluate is left out.
            }
        }
        // A Yes/No field never holds Null: a row without its value has No.
        if (rc.defaultSql.empty() && c.type == static_cast<uint8_t>(OxJetType::Boolean))
            rc.defaultSql = L"0";
        r->columns.push_back(rc);
    }
    // The rendered table is cached under the name as asked, so each alternative spelling gets its
    // own cache entry.
    return (m_rendered[k] = std::move(r)).get();
}

void OxFileSchema::writeEntry(const OxFileTable& t) {
    // OR REPLACE keys on name. Because ord is computed while the old row still exists, replacing
    // an entry moves it to the end of the order. A source of -1 is stored as NULL through NULLIF,
    // and booleans bind as 1 or 0.
    OxFileEngine::run(
        m_db,
        "INSERT OR REPLACE INTO \"ox.tables\"(name, kind, source, changed, "
        "definition, description, linkSource, linkConnect, linkRemote, place, ord) "
        "VALUES (?, ?, NULLIF(?, -1), ?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(ord), "
        "0) + 1 FROM \"ox.tables\"))",
        t.name, t.kind, int64_t{t.source}, t.changed, t.definition, t.description, t.linkSource,
        t.linkConnect, t.linkRemote, t.place);
    writeColumns(t);
    writeIndexes(t);
}

void OxFileSchema::writeColumns(const OxFileTable& t) {
    // The rows are deleted first and then written back, with ord set from each column's position;
    // the single statement is reset and bound again for each row.
    OxFileEngine::run(m_db, "DELETE FROM \"ox.columns\" WHERE tbl = ?", t.name);
    Statement s(m_db.handle(),
                "INSERT INTO \"ox.columns\"(tbl, ord, name, type, size, prec, scale, nullable, "
                "counter, allowZero, compressed, defaultText, description) VALUES (?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const OxFileColumn& c = t.columns[i];
        s.reset();
        s.bindAll(t.name, static_cast<int64_t>(i), c.name, int64_t{c.type}, int64_t{c.size},
                  int64_t{c.precision}, int64_t{c.scale}, c.nullable, c.counter, c.allowZeroLength,
                  c.compressedUnicode, c.defaultValue, c.description);
        s.step();
    }
}

void OxFileSchema::writeIndexes(const OxFileTable& t) {
    // Works like writeColumns, with ord set from each index's position so loadDetails gives them
    // back in the same order.
    OxFileEngine::run(m_db, "DELETE FROM \"ox.indexes\" WHERE tbl = ?", t.name);
    Statement s(m_db.handle(),
                "INSERT INTO \"ox.indexes\"(tbl, name, ord, columns, primaryKey, isUnique, "
                "ignoreNulls, required, foreignKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < t.indexes.size(); ++i) {
        const OxFileIndex& x = t.indexes[i];
        s.reset();
        s.bindAll(t.name, x.name, static_cast<int64_t>(i), joinColumns(x), x.primary, x.unique,
                  x.ignoreNulls, x.required, x.foreignKey);
        s.step();
    }
}

void OxFileSchema::deleteEntry(const std::wstring& name) {
    // All four catalog tables are cleared for the name, counters included, so a new table with the
    // same name starts fresh.
    for (const char* sql :
         {"DELETE FROM \"ox.tables\" WHERE name = ?", "DELETE FROM \"ox.columns\" WHERE tbl = ?",
          "DELETE FROM \"ox.indexes\" WHERE tbl = ?",
          "DELETE FROM \"ox.counters\" WHERE tbl = ?"}) {
        OxFileEngine::run(m_db, sql, name);
    }
}

void OxFileSchema::addSourceTable(const OxFileTable& table, size_t source) {
    OxFileTable t = table;
    t.source = static_cast<long>(source);
    writeEntry(t);
    // Every kind except ranges and system tables gets a view, named as the table, over the source
    // module, so SQL can read the file rows by that name; there is no savepoint, so a failing
    // CREATE VIEW leaves the catalog row already written.
    if (t.kind != L"RANGE" && t.kind != L"SYSTEM TABLE")
        m_db.exec("CREATE VIEW " + quote(t.name) + " AS SELECT * FROM " +
                  OxFileSources::moduleName(source));
    changed();
}

void OxFileSchema::addEntry(const OxFileTable& table) {
    writeEntry(table);
    changed();
}

void OxFileSchema::addView(const std::wstring& name, const std::wstring& jetSql,
                           const std::wstring& engineSql) {
    // The savepoint means a failing catalog write also removes the view just created.
    OxFileEngine::Savepoint sp(m_db);
    m_db.exec(L"CREATE VIEW " + OxJetSqlRenderer::quote(name) + L" AS " + engineSql);
    OxFileTable t;
    t.name = name;
    t.kind = L"VIEW";
    t.definition = jetSql;
    t.place = name;
    writeEntry(t);
    sp.release();
    changed();
}

void OxFileSchema::setCounter(const std::wstring& table, const std::wstring& column, int64_t next) {
    OxFileEngine::run(
        m_db,
        "INSERT OR REPLACE INTO \"ox.counters\"(tbl, col, next, step) VALUES (?1, ?2, "
        "?3, COALESCE((SELECT step FROM \"ox.counters\" WHERE tbl = ?1 AND col = ?2), "
        "1))",
        table, column, next);
}

OxFileTable OxFileSchema::requireTable(const std::wstring& name, bool engineTable) {
    const OxFileTable* t = table(name);
    // Ranges are treated as absent, because they are not tables a caller may name here.
    if (!t || t->kind == L"RANGE")
        fail(L"Cannot find table or constraint '" + name + L"'.", 3371);
    if (engineTable) {
        if (t->kind != L"TABLE")
            fail(L"Cannot change '" + name + L"': it is a " + OxText::toLower(t->kind) + L".",
                 3027);
        // A table still read from its file is first copied into the engine. materialize drops the
        // caches, so the entry is looked up again and not read through the freed pointer.
        if (t->source >= 0) {
            materialize(name);
            t = table(name);
        }
    }
    // A copy is returned, so the caller keeps it through the invalidations its own changes cause.
    return *t;
}

void OxFileSchema::createEngineTable(const OxFileTable& t, const std::wstring& engineName) {
    std::string sql = "CREATE TABLE " + quote(engineName) + "(";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const OxFileColumn& c = t.columns[i];
        // Counter columns never get NOT NULL: their after-insert trigger fills a NULL value, so
        // the row must first be accepted with NULL. Other columns also refuse NULL when a primary
        // or required index covers them.
        bool notNull = !c.nullable && !c.counter;
        for (const OxFileIndex& x : t.indexes)
            if (refusesNull(x))
                for (const auto& [col, d] : x.columns)
                    if (OxText::equalsNoCase(col, c.name) && !c.counter)
                        notNull = true;
        if (i)
            sql += ", ";
        sql += quote(c.name) + " " + OxFileSources::engineType(c) + (notNull ? " NOT NULL" : "");
    }
    // The engine needs at least one column, so a table with none gets a placeholder column.
    if (t.columns.empty())
        sql += "\"ox.none\" INTEGER";  // the engine wants a column; callers never see it
    sql += ")";
    m_db.exec(sql);
}

void OxFileSchema::createEngineIndexes(const OxFileTable& t) {
    for (const OxFileIndex& x : t.indexes) {
        std::string cols;
        for (const auto& [name, descending] : x.columns) {
            if (!cols.empty())
                cols += ", ";
            cols += quote(name) + (descending ? " DESC" : "");
        }
        // A primary key becomes a unique index, as Jet requires.
        const bool unique = x.unique || x.primary;
        // The engine name "ox.ix.<table>.<index>" keeps indexes with the same name on different
        // tables from clashing; PK on Orders becomes "ox.ix.Orders.PK".
        m_db.exec(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                  quote(L"ox.ix." + t.name + L"." + x.name) + " ON " + quote(t.name) + "(" + cols +
                  ")");
    }
}

void OxFileSchema::dropTriggers(const std::wstring& table) {
    Statement s(m_db.handle(),
                "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?");
    s.bind(1, table);
    // The trigger names are collected first, so the schema query is no longer being stepped while
    // triggers are dropped.
    std::vector<std::wstring> names;
    while (s.step()) names.push_back(s.text(0));
    for (const auto& n : names) m_db.exec("DROP TRIGGER " + quote(n));
}

void OxFileSchema::createTriggers(const OxFileTable& t) {
    for (const OxFileColumn& c : t.columns) {
        if (!c.counter)
            continue;
        const std::wstring where =
            L" WHERE tbl = " + literal(t.name) + L" AND col = " + literal(c.name);
        const std::string table = quote(t.name);
        const std::string column = quote(c.name);
        const std::string w = text(where);
        // A row inserted without a number takes the next; one given a number moves the
        // next past it.
        m_db.exec("CREATE TRIGGER " + quote(L"ox.tr." + t.name + L"." + c.name + L".a") +
                  " AFTER INSERT ON " + table + " WHEN NEW." + column + " IS NULL BEGIN UPDATE " +
                  table + " SET " + column + " = (SELECT next FROM \"ox.counters\"" + w +
                  ") WHERE rowid = NEW.rowid; UPDATE \"ox.counters\" SET next = next + step" + w +
                  "; END");
        m_db.exec("CREATE TRIGGER " + quote(L"ox.tr." + t.name + L"." + c.name + L".b") +
                  " AFTER INSERT ON " + table + " WHEN NEW." + column +
                  " IS NOT NULL BEGIN UPDATE \"ox.counters\" SET next = MAX(next, NEW." + column +
                  " + 1)" + w + " AND step > 0; END");
    }
}

void OxFileSchema::materialize(const std::wstring& name) {
    const OxFileTable* found = table(name);
    if (!found || found->source < 0)
        return;
    // A copy is taken because the calls below invalidate the cache that owns found.
    OxFileTable t = *found;
    m_store.checkWritable();
    OxFileEngine::Savepoint sp(m_db);
    const std::string module = OxFileSources::moduleName(static_cast<size_t>(t.source));
    // The view with the table's name is replaced by a real engine table with that name, so SQL by
    // that name keeps working.
    m_db.exec("DROP VIEW IF EXISTS " + quote(t.name));
    createEngineTable(t, t.name);
    std::string cols;
    // Rows are copied by named columns from the source module; a table with no columns copies no
    // rows.
    for (const OxFileColumn& c : t.columns) cols += (cols.empty() ? "" : ", ") + quote(c.name);
    if (!cols.empty())
        m_db.exec("INSERT INTO " + quote(t.name) + "(" + cols + ") SELECT " + cols + " FROM " +
                  module);
    // Indexes are built after the copy, so duplicate file rows make a unique index fail and the
    // savepoint undoes the whole materialization.
    createEngineIndexes(t);
    for (const OxFileColumn& c : t.columns)
        if (c.counter) {
            Statement s(m_db.handle(),
                        "SELECT COALESCE(MAX(" + quote(c.name) + "), 0) + 1 FROM " + quote(t.name));
            s.step();
            const int64_t fromRows = s.integer(0);
            Statement n(m_db.handle(),
                        "SELECT next FROM \"ox.counters\" WHERE tbl = ? AND col = ?");
            n.bind(1, t.name);
            n.bind(2, c.name);
            const int64_t known = n.step() ? n.integer(0) : 1;
            // next becomes the larger of the catalog's next (1 when there is none) and the highest
            // copied value plus one; with rows up to 7 and no catalog row it is 8.
            setCounter(t.name, c.name, std::max(known, fromRows));
        }
    // The triggers are created after the copy, so copying rows does not touch the counters.
    createTriggers(t);
    // From now on the catalog, not the file, says what the table is.
    writeColumns(t);
    writeIndexes(t);
    OxFileEngine::run(m_db, "UPDATE \"ox.tables\" SET source = NULL, changed = 1 WHERE name = ?",
                      t.name);
    sp.release();
    changed();
}

void OxFileSchema::markChanged(const std::wstring& name) {
    const OxFileTable* t = table(name);
    if (!t || t->changed)
        return;
    OxFileEngine::run(m_db, "UPDATE \"ox.tables\" SET changed = 1 WHERE name = ?", t->name);
    // table(name) has just cached this key, so the cached entry is updated in place; the schema
    // version is not bumped.
    m_tables[key(name)]->changed = true;
}

void OxFileSchema::rebuild(const OxFileTable& before, OxFileTable after,
                           const std::vector<std::wstring>& keep) {
    checkColumns(after.columns);
    OxFileEngine::Savepoint sp(m_db);
    // The old table's triggers are dropped before the copy, and the new ones are made only after
    // the data is in place.
    dropTriggers(before.name);
    createEngineTable(after, L"ox.rebuild");
    std::string targets, values;
    for (size_t i = 0; i < after.columns.size(); ++i) {
        // keep[i] names the old column that fills new column i. A column that is empty or beyond
        // the end of keep is not copied, so it starts NULL, or is numbered below if it is a
        // counter.
        if (i >= keep.size() || keep[i].empty())
            continue;
        const OxFileColumn& c = after.columns[i];
        targets += (targets.empty() ? "" : ", ") + quote(c.name);
        // Each kept value passes through the engine's Jet conversion function, given the target
        // type and size, so a changed type converts or fails the rebuild.
        values += (values.empty() ? "" : ", ") + std::string(OxJetEngine::kConvert) + "(" +
                  quote(keep[i]) + ", " + std::to_string(c.type) + ", " + std::to_string(c.size) +
                  ")";
    }
    // ORDER BY rowid copies rows in their existing order, so counter numbering and row order carry
    // over.
    if (!targets.empty())
        m_db.exec("INSERT INTO \"ox.rebuild\"(" + targets + ") SELECT " + values + " FROM " +
                  quote(before.name) + " ORDER BY rowid");
    else
        m_db.exec("INSERT INTO \"ox.rebuild\"(rowid) SELECT rowid FROM " + quote(before.name));
    m_db.exec("DROP TABLE " + quote(before.name));
    m_db.exec("ALTER TABLE \"ox.rebuild\" RENAME TO " + quote(after.name));
    // New counters number the rows there are, in their order.
    for (size_t i = 0; i < after.columns.size(); ++i) {
        const OxFileColumn& c = after.columns[i];
        if (!c.counter || (i < keep.size() && !keep[i].empty()))
            continue;
        // ROW_NUMBER over rowid numbers a new counter column 1, 2, 3 for three rows, and the
        // counter's next becomes 4.
        m_db.exec("UPDATE " + quote(after.name) + " SET " + quote(c.name) +
                  " = (SELECT k FROM (SELECT rowid AS r, ROW_NUMBER() OVER (ORDER BY rowid) AS k "
                  "FROM " +
                  quote(after.name) + ") WHERE r = " + quote(after.name) + ".rowid)");
        Statement n(m_db.handle(), "SELECT COUNT(*) + 1 FROM " + quote(after.name));
        n.step();
        setCounter(after.name, c.name, n.integer(0));
    }
    createEngineIndexes(after);
    createTriggers(after);
    // The names are also compared exactly, so a rename that changes only letter case still
    // rewrites the catalog rows.
    if (!OxText::equalsNoCase(before.name, after.name) || before.name != after.name) {
        OxFileEngine::run(m_db, "UPDATE \"ox.tables\" SET name = ? WHERE name = ?", after.name,
                          before.name);
        OxFileEngine::run(m_db, "UPDATE \"ox.counters\" SET tbl = ? WHERE tbl = ?", after.name,
                          before.name);
        // Column and index rows under the old name are removed here; writeColumns and writeIndexes
        // below only replace rows under the new name.
        OxFileEngine::run(m_db, "DELETE FROM \"ox.columns\" WHERE tbl = ?", before.name);
        OxFileEngine::run(m_db, "DELETE FROM \"ox.indexes\" WHERE tbl = ?", before.name);
    }
    writeColumns(after);
    writeIndexes(after);
    OxFileEngine::run(m_db, "UPDATE \"ox.tables\" SET changed = 1 WHERE name = ?", after.name);
    sp.release();
    changed();
}

void OxFileSchema::createTable(OxFileTable t) {
    m_store.checkWritable();
    checkName(t.name);
    checkColumns(t.columns);
    // All checks run before the savepoint opens, so a refused definition changes nothing.
    if (table(t.name))
        fail(L"Table '" + t.name + L"' already exists.", 3010);
    // Every index column must be one of the table's columns; names are compared ignoring case.
    for (const OxFileIndex& x : t.indexes)
        for (const auto& [col, d] : x.columns)
            if (!t.column(col))
                fail(L"Cannot find field '" + col + L"' for index '" + x.name + L"'.", 3264);
    OxFileEngine::Savepoint sp(m_db);
    t.kind = L"TABLE";
    t.source = -1;
    t.changed = true;
    // The store is told about the new table inside the savepoint, so a later failure rolls back
    // whatever it changed on this connection.
    m_store.tableCreated(m_db, t);
    createEngineTable(t, t.name);
    createEngineIndexes(t);
    writeEntry(t);
    for (const OxFileColumn& c : t.columns)
        if (c.counter)
            setCounter(t.name, c.name, 1);
    createTriggers(t);
    sp.release();
    changed();
}

void OxFileSchema::dropTable(const std::wstring& name) {
    m_store.checkWritable();
    const OxFileTable* found = table(name);
    if (!found || found->kind == L"RANGE")
        fail(L"Table '" + name + L"' does not exist.", 3376);
    // Views and procedures must be dropped as views, and system or Access tables cannot be dropped
    // at all.
    if (found->kind == L"VIEW" || found->kind == L"PROCEDURE")
        fail(L"'" + name + L"' is a query, not a table; use DROP VIEW.", 3371);
    if (found->kind == L"SYSTEM TABLE" || found->kind == L"ACCESS TABLE")
        fail(L"Could not delete the system table '" + name + L"'.", 3112);
    const OxFileTable t = *found;
    OxFileEngine::Savepoint sp(m_db);
    m_store.tableDropped(m_db, t);
    // A table still read from its file exists in the engine only as a view over its module.
    if (t.source >= 0)
        m_db.exec("DROP VIEW IF EXISTS " + quote(t.name));
    else
        m_db.exec("DROP TABLE IF EXISTS " + quote(t.name));
    deleteEntry(t.name);
    sp.release();
    changed();
}

void OxFileSchema::renameTable(const std::wstring& from, const std::wstring& to) {
    m_store.checkWritable();
    checkName(to);
    const OxFileTable* existing = table(to);
    // An existing entry that matches from ignoring case is allowed, so a table can be renamed to a
    // different letter case.
    if (existing && !OxText::equalsNoCase(existing->name, from))
        fail(L"Table '" + to + L"' already exists.", 3010);
    const OxFileTable* view = table(from);
    // A view is renamed by dropping it and creating it again from its stored Jet text, which is
    // parsed and rendered again.
    if (view && view->isView()) {
        const std::wstring definition = view->definition;
        OxFileEngine::Savepoint sp(m_db);
        dropView(from);
        createView(to, definition);
        sp.release();
        return;
    }
    const OxFileTable before = requireTable(from, true);
    OxFileTable after = before;
    after.name = to;
    // Every column keeps its own values, so only the name changes in the rebuild.
    const std::vector<std::wstring> keep = namesOf(before.columns);
    OxFileEngine::Savepoint sp(m_db);
    m_store.tableRenamed(m_db, before, after);
    rebuild(before, after, keep);
    // The place is written under the new name once the rebuild has renamed the catalog row.
    setPlace(to, after.place);
    sp.release();
}

void OxFileSchema::addColumn(const std::wstring& name, OxFileColumn column) {
    m_store.checkWritable();
    const OxFileTable before = requireTable(name, true);
    if (before.column(column.name))
        fail(L"Field '" + column.name + L"' already exists in table '" + name + L"'.", 3380);
    OxFileTable after = before;
    after.columns.push_back(column);
    // keep is one entry shorter than the new columns, so the appended column is not copied: it
    // starts NULL, or is numbered if it is a counter.
    rebuild(before, after, namesOf(before.columns));
}

void OxFileSchema::dropColumn(const std::wstring& name, const std::wstring& column) {
    m_store.checkWritable();
    const OxFileTable before = requireTable(name, true);
    if (!before.column(column))
        fail(L"Field '" + column + L"' does not exist in table '" + name + L"'.", 3265);
    // A column that any index uses is refused before the rebuild, so no index is left pointing at
    // a missing column.
    for (const OxFileIndex& x : before.indexes)
        for (const auto& [col, d] : x.columns)
            if (OxText::equalsNoCase(col, column))
                fail(L"Cannot delete a field that is part of an index or is needed by the system.",
                     3280);
    OxFileTable after = before;
    std::vector<std::wstring> keep;
    after.columns.clear();
    // keep and the new column list are filled together, so they line up position by position.
    for (const auto& c : before.columns)
        if (!OxText::equalsNoCase(c.name, column)) {
            after.columns.push_back(c);
            keep.push_back(c.name);
        }
    rebuild(before, after, keep);
}

void OxFileSchema::alterColumn(const std::wstring& name, OxFileColumn column) {
    m_store.checkWritable();
    const OxFileTable before = requireTable(name, true);
    const OxFileColumn* old = before.column(column.name);
    if (!old)
        fail(L"Field '" + column.name + L"' does not exist in table '" + name + L"'.", 3265);
    OxFileTable after = before;
    std::vector<std::wstring> keep;
    for (auto& c : after.columns) {
        // Each column, the altered one included, is copied from its old self, so existing values
        // are converted to the new type.
        keep.push_back(c.name);
        if (OxText::equalsNoCase(c.name, column.name)) {
            // The stored spelling of the name is kept, and the old default stays unless a new one
            // is given; the description is always the old one.
            column.name = c.name;
            if (!column.defaultValue)
                column.defaultValue = c.defaultValue;
            column.description = c.description;
            c = column;
        }
    }
    rebuild(before, after, keep);
}

void OxFileSchema::renameColumn(const std::wstring& name, const std::wstring& from,
                                const std::wstring& to) {
    m_store.checkWritable();
    const OxFileTable before = requireTable(name, true);
    if (!before.column(from))
        fail(L"Field '" + from + L"' does not exist in table '" + name + L"'.", 3265);
    // A name that differs from the old one only in letter case is allowed.
    if (before.column(to) && !OxText::equalsNoCase(from, to))
        fail(L"Field '" + to + L"' already exists in table '" + name + L"'.", 3380);
    OxFileTable after = before;
    std::vector<std::wstring> keep;
    for (auto& c : after.columns) {
        // keep holds the old names by position while the new list carries the new name; index
        // columns are renamed to match.
        keep.push_back(c.name);
        if (OxText::equalsNoCase(c.name, from))
            c.name = to;
    }
    for (auto& x : after.indexes)
        for (auto& [col, d] : x.columns)
            if (OxText::equalsNoCase(col, from))
                col = to;
    rebuild(before, after, keep);
}

void OxFileSchema::setDefault(const std::wstring& name, const std::wstring& column,
                              const std::optional<std::wstring>& jetExpression) {
    m_store.checkWritable();
    const OxFileTable* t = table(name);
    if (!t || !t->column(column))
        fail(L"Field '" + column + L"' does not exist in table '" + name + L"'.", 3265);
    std::optional<std::wstring> text = jetExpression;
    // Blank or space-only text clears the default.
    if (text && OxText::trim(*text).empty())
        text.reset();
    // The rendered result is thrown away; the call only refuses text that is not an expression.
    // Defaults are applied through findTable's defaultSql, so only the catalog row changes.
    if (text)
        OxJetSqlRenderer::renderDefault(*text, *this);  // refuses what is no expression
    OxFileEngine::run(m_db, "UPDATE \"ox.columns\" SET defaultText = ? WHERE tbl = ? AND name = ?",
                      text, t->name, column);
    markChanged(t->name);
    // changed() drops the rendered table so the new default is used at the next lookup.
    changed();
}

void OxFileSchema::setColumnProperty(const std::wstring& name, const std::wstring& column,
                                     const std::wstring& property, const OxVariant& value) {
    const OxFileTable* t = table(name);
    if (!t || !t->column(column))
        fail(L"Field '" + column + L"' does not exist in table '" + name + L"'.", 3265);
    // Flags must convert to VT_BOOL; a failed conversion is an invalid-argument error.
    auto flag = [&] {
        OxVariant b;
        if (OxHr::failed(value.tryChangeType(VT_BOOL, b)))
            throw OxAdoProviderError(OxAdo::hresultOf(OxAdo::adErrInvalidArgument),
                                     OxAdo::descriptionOf(OxAdo::adErrInvalidArgument));
        return b.boolVal() != 0;
    };
    // NULL or Empty means no text; anything else must convert to a string.
    auto text = [&] {
        if (value.isNull() || value.isEmpty())
            return std::optional<std::wstring>();
        OxVariant s;
        if (OxHr::failed(value.tryChangeType(VT_BSTR, s)))
            throw OxAdoProviderError(OxAdo::hresultOf(OxAdo::adErrInvalidArgument),
                                     OxAdo::descriptionOf(OxAdo::adErrInvalidArgument));
        return std::optional<std::wstring>(s.str());
    };
    if (OxText::equalsNoCase(property, L"Default")) {
        setDefault(name, column, text());
        return;
    }
    OxFileColumn c = *t->column(column);
    if (OxText::equalsNoCase(property, L"Nullable")) {
        c.nullable = flag();
    } else if (OxText::equalsNoCase(property, L"Autoincrement")) {
        c.counter = flag();
        // Switching a column to a counter also makes it Long.
        if (c.counter)
            c.type = static_cast<uint8_t>(OxJetType::Long);
    } else if (OxText::equalsNoCase(property, L"Jet OLEDB:Allow Zero Length")) {
        c.allowZeroLength = flag();
    } else if (OxText::equalsNoCase(property, L"Jet OLEDB:Compressed UNICODE Strings")) {
        c.compressedUnicode = flag();
    } else if (OxText::equalsNoCase(property, L"Description")) {
        c.description = text().value_or(L"");
    } else {
        throw OxAdoProviderError(OxAdo::hresultOf(OxAdo::adErrFeatureNotAvailable),
                                 L"The property '" + property + L"' cannot be set on a column.");
    }
    const OxFileColumn* old = t->column(column);
    // Changes to nullability, counting or type need a different engine table, so they go through
    // alterColumn and its rebuild.
    if (c.nullable != old->nullable || c.counter != old->counter || c.type != old->type) {
        alterColumn(name, c);
        return;
    }
    m_store.checkWritable();
    // Properties the engine does not enforce are the catalog's alone.
    OxFileEngine::run(m_db,
                      "UPDATE \"ox.columns\" SET allowZero = ?, compressed = ?, description = ? "
                      "WHERE tbl = ? AND name = ?",
                      c.allowZeroLength, c.compressedUnicode, c.description, t->name, c.name);
    markChanged(t->name);
    changed();
}

void OxFileSchema::createIndex(const std::wstring& name, OxFileIndex index) {
    m_store.checkWritable();
    checkName(index.name);
    const OxFileTable before = requireTable(name, true);
    // Index names are compared ignoring case, and a table can have only one primary key.
    for (const OxFileIndex& x : before.indexes) {
        if (OxText::equalsNoCase(x.name, index.name))
            fail(L"Index '" + index.name + L"' already exists.", 3375);
        if (x.primary && index.primary)
            fail(L"Primary key already exists.", 3283);
    }
    if (index.columns.empty())
        fail(L"An index needs at least one field.", 3264);
    for (auto& [col, d] : index.columns) {
        const OxFileColumn* c = before.column(col);
        if (!c)
            fail(L"Cannot find field '" + col + L"' for index '" + index.name + L"'.", 3264);
        // The stored spelling replaces the name as given.
        col = c->name;
        if (refusesNull(index)) {
            // Existing NULLs are refused here with Jet's message; otherwise the NOT NULL column
            // built in rebuild would fail the copy with a less direct engine error.
            Statement s(m_db.handle(), "SELECT 1 FROM " + quote(before.name) + " WHERE " +
                                           quote(col) + " IS NULL LIMIT 1");
            if (s.step())
                fail(L"Index or primary key cannot contain a Null value.", 3058);
        }
    }
    if (index.primary)
        index.unique = true;
    OxFileTable after = before;
    after.indexes.push_back(index);
    // All columns are copied unchanged; the rebuild only adds the index and the NOT NULL it
    // implies.
    rebuild(before, after, namesOf(before.columns));
}

void OxFileSchema::dropIndex(const std::wstring& name, const std::wstring& index) {
    m_store.checkWritable();
    const OxFileTable before = requireTable(name, true);
    OxFileTable after = before;
    // The index is found ignoring case; a missing one is refused before anything changes.
    const auto it =
        std::find_if(after.indexes.begin(), after.indexes.end(),
                     [&](const OxFileIndex& x) { return OxText::equalsNoCase(x.name, index); });
    if (it == after.indexes.end())
        fail(L"Cannot find index '" + index + L"' on table '" + name + L"'.", 3371);
    after.indexes.erase(it);
    rebuild(before, after, namesOf(before.columns));
}

void OxFileSchema::createView(const std::wstring& name, const std::wstring& jetSelect) {
    m_store.checkWritable();
    checkName(name);
    if (table(name))
        fail(L"Table '" + name + L"' already exists.", 3010);
    const OxJetStatement s = OxJetSqlParser::parse(jetSelect);
    // A view must be a plain SELECT: SELECT INTO and statements with parameters are refused.
    if (s.kind != OxJetStatement::Select || !s.select->into.empty())
        fail(L"A view is defined by a SELECT statement.", 3129);
    if (s.parameterCount > 0)
        fail(L"A view cannot have parameters.", 3129);
    // The renderer turns the Jet SELECT into engine SQL. The catalog keeps the Jet text, which is
    // what renameTable uses to create the view again.
    const OxJetSqlPlan plan = OxJetSqlRenderer::renderSelect(*s.select, *this);
    OxFileEngine::Savepoint sp(m_db);
    m_db.exec(L"CREATE VIEW " + OxJetSqlRenderer::quote(name) + L" AS " + plan.sql);
    OxFileTable t;
    t.name = name;
    t.kind = L"VIEW";
    t.definition = jetSelect;
    t.changed = true;
    m_store.viewCreated(t);
    writeEntry(t);
    sp.release();
    changed();
}

void OxFileSchema::dropView(const std::wstring& name) {
    m_store.checkWritable();
    const OxFileTable* t = table(name);
    // Procedures count as queries here; DROP VIEW IF EXISTS covers queries that have no view in
    // the engine.
    if (!t || (t->kind != L"VIEW" && t->kind != L"PROCEDURE"))
        fail(L"Cannot find the query '" + name + L"'.", 3376);
    OxFileEngine::Savepoint sp(m_db);
    m_db.exec("DROP VIEW IF EXISTS " + quote(t->name));
    deleteEntry(t->name);
    sp.release();
    changed();
}

void OxFileSchema::setPlace(const std::wstring& table, const std::wstring& place) {
    OxFileEngine::run(m_db, "UPDATE \"ox.tables\" SET place = ? WHERE name = ?", place, table);
    // The cached entry is updated in place, and the schema version is not bumped.
    if (auto it = m_tables.find(key(table)); it != m_tables.end())
        it->second->place = place;
}

OxVariant OxFileSchema::lastInserted(const std::wstring& name, const std::wstring& column) {
    const OxFileTable* t = table(name);
    // Only tables the engine owns are read; file-backed tables, unknown tables and unknown columns
    // give an Empty variant.
    if (!t || t->source >= 0 || !t->column(column))
        return {};
    // last_insert_rowid belongs to the connection, so this reads whichever row of this table has
    // the rowid of the connection's latest insert; a counter filled by trigger ".a" already holds
    // its number.
    Statement s(m_db.handle(), "SELECT " + quote(t->column(column)->name) + " FROM " +
                                   quote(t->name) + " WHERE rowid = last_insert_rowid()");
    if (!s.step() || s.isNull(0))
        return {};
    return OxVariant::fromInteger(s.integer(0));
}
