/*
 * Reads an Access file into the shared engine store and writes it back. On load, each catalog
 * entry of the file becomes an engine catalog entry: ordinary tables get a JetTableSource whose
 * cursor turns rows straight into SQLite results, links get sources that open the other file or an
 * ODBC session only when first read, and saved queries are rebuilt from MSysQueries into views, or
 * else listed as not runnable. Writing gathers the catalog into an OxAccessFileImage (tables with
 * row readers over the engine, links, queries, and relationships renamed to the current table
 * names) and hands it to the installed writer or the built-in one.
 */
#include "platform/ado/OxFileStoreAccess.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoProviderRegistry.h"
#include "platform/ado/OxFileAccessWriter.h"
#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/ado/OxJetSqlSavedQuery.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetDatabase.h"

namespace {
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Guards installedWriter(): setWriter, writer, hasWriter and write all read or replace it under
// this lock, so they always see a whole std::function.
std::mutex& writerMutex() {
    static std::mutex m;
    return m;
}
// Empty until setWriter installs one; an empty writer means the built-in OxFileAccessWriter::write
// is used.
OxAccessFileWriter& installedWriter() {
    static OxAccessFileWriter w;
    return w;
}

// Never returns, so callers can use it as the last step of a failure branch with no return value
// after it.
[[noreturn]] void fileError(const std::wstring& message, int32_t jetError) {
    throw OxAdoProviderError(kUnspecified, message, jetError);
}

// The catalog column of a column the reader decodes.
OxFileColumn columnOf(const OxJetColumn& c) {
    // Maps a decoded file column to a catalog column. A required or AutoNumber column is never
    // nullable. Only a property named Description is copied, matched without case; if several
    // match, the last one wins.
    OxFileColumn out;
    out.name = c.name;
    out.type = c.type;
    out.size = static_cast<long>(c.size);
    if (c.type == static_cast<uint8_t>(OxJetType::Text))
        out.size = static_cast<long>(c.size);
    out.precision = c.precision;
    out.scale = c.scale;
    out.nullable = !c.required && !c.autoNumber;
    out.counter = c.autoNumber;
    out.allowZeroLength = c.allowZeroLength;
    out.compressedUnicode = c.compressedUnicode;
    out.defaultValue = c.defaultValue;
    for (const auto& [name, value] : c.properties)
        if (OxText::equalsNoCase(name, L"Description"))
            out.description = value;
    return out;
}

// The rows of one table of an Access file, decoded straight into the engine's values.
class JetCursor : public OxFileSourceCursor {
public:
    // The map lists, for each engine column, the file column it reads. Only those columns are
    // selected, so the reader can skip decoding the rest. Each map entry must be below the table's
    // column count. The map is held by reference, so the JetTableSource that owns it must outlive
    // this cursor.
    JetCursor(std::unique_ptr<OxJetRowCursor> cursor, const std::vector<size_t>& map)
        : m_cursor(std::move(cursor)), m_map(map) {
        std::vector<bool> wanted(m_cursor->table().columns.size(), false);
        for (size_t c : m_map) wanted[c] = true;
        m_cursor->selectColumns(wanted);
    }
    // Tells the end of the rows from a read failure: false alone means the end, and a failed
    // cursor throws instead of ending quietly.
    bool next() override {
        if (m_cursor->next())
            return true;
        if (m_cursor->failed())
            fileError(L"The file cannot be read: " + m_cursor->error(), 3343);
        return false;
    }
    OxVariant value(int column) override {
        return m_cursor->value(m_map[static_cast<size_t>(column)]).toVariant();
    }
    // Engine column numbers count only supported columns. For example, with file columns 0 to 3
    // and column 1 unsupported, the map is {0,2,3}, and engine column 1 reads file column 2.
    void result(sqlite3_context* c, int column) override {
        const OxJetValue& v = m_cursor->value(m_map[static_cast<size_t>(column)]);
        switch (v.kind) {
            case OxJetValue::Null:
            // A value the reader cannot decode reaches the engine as NULL, the same as a real
            // Null.
            case OxJetValue::Unsupported:
                sqlite3_result_null(c);
                return;
            case OxJetValue::Boolean:
                // Jet stores true as -1, so that is the value kept here, not SQLite's usual 1.
                sqlite3_result_int(c, v.boolean ? -1 : 0);
                return;
            case OxJetValue::Byte:
                sqlite3_result_int(c, v.byte);
                return;
            case OxJetValue::Integer:
                sqlite3_result_int(c, v.integer);
                return;
            case OxJetValue::Long:
                sqlite3_result_int(c, v.longValue);
                return;
            case OxJetValue::BigInt:
                sqlite3_result_int64(c, v.bigInt);
                return;
            case OxJetValue::Currency:
                // Currency is a 64-bit count of ten-thousandths: 12345 becomes 1.2345.
                sqlite3_result_double(c, static_cast<double>(v.bigInt) / 10000.0);
                return;
            case OxJetValue::Single:
                sqlite3_result_double(c, static_cast<double>(v.single));
                return;
            case OxJetValue::Double:
            case OxJetValue::DateTime:
                sqlite3_result_double(c, v.real);
                return;
            case OxJetValue::Guid:
                text(c, OxJetValue::guidText(v.guid));
                return;
            case OxJetValue::Decimal: {
                // A magnitude a double holds exactly is stored as a number.
                const OxJetDecimal& d = v.decimal;
                // With the top two words zero and the third below 2^20, the magnitude fits in 52
                // bits, which a double holds exactly. For example, words {0,0,0,12345} with scale
                // 2 give 123.45. Larger values go out as the decimal's text, so no digits are
                // lost.
                if (d.words[0] == 0 && d.words[1] == 0 && d.words[2] < (1u << 20)) {
                    const double magnitude =
                        static_cast<double>((static_cast<uint64_t>(d.words[2]) << 32) | d.words[3]);
                    sqlite3_result_double(
                        c, (d.negative ? -magnitude : magnitude) / std::pow(10.0, d.scale));
                } else {
                    text(c, d.toText());
                }
                return;
            }
            case OxJetValue::Text:
                text(c, v.text);
                return;
            case OxJetValue::Binary:
                sqlite3_result_blob64(c, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
                return;
        }
    }

private:
    void text(sqlite3_context* c, const std::wstring& s) {
        // Four bytes per wide character is the most UTF-8 needs, so the buffer is never too short.
        // SQLITE_TRANSIENT makes SQLite copy the buffer, which is then reused by the next call.
        m_buffer.resize(s.size() * 4);
        const size_t n = OxText::encodeUtf8(s, m_buffer.data());
        sqlite3_result_text64(c, m_buffer.data(), n, SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    std::unique_ptr<OxJetRowCursor> m_cursor;
    const std::vector<size_t>& m_map;
    std::string m_buffer;
};

// A table of an Access file: the file is opened on first use (a linked table's file only
// when the link is read).
class JetTableSource : public OxFileSource {
public:
    using Opener = std::function<std::shared_ptr<OxJetDatabase>()>;
    JetTableSource(Opener open, std::wstring table)
        : m_open(std::move(open)), m_table(std::move(table)) {}

    // Each public accessor first runs prepare(), so the file is opened and the definition read
    // only when a source is first used.
    const std::vector<OxFileColumn>& columns() override {
        prepare();
        return m_columns;
    }
    std::unique_ptr<OxFileSourceCursor> cursor() override {
        prepare();
        return std::make_unique<JetCursor>(m_db->openCursor(m_def), m_map);
    }
    // Primary keys count as unique. An index is left out when any of its columns is out of range
    // or unsupported, or when it has no columns, because the engine could not build it over the
    // columns this source exposes.
    std::vector<OxFileIndex> indexes() override {
        prepare();
        std::vector<OxFileIndex> out;
        for (const OxJetIndex& x : m_def->indexes) {
            OxFileIndex i;
            i.name = x.name;
            i.primary = x.primary;
            i.unique = x.unique || x.primary;
            i.ignoreNulls = x.ignoreNulls;
            i.required = x.required;
            i.foreignKey = x.foreignKey;
            bool usable = true;
            for (const OxJetIndexColumn& c : x.columns) {
                if (c.column >= m_def->columns.size() || !m_def->columns[c.column].supported) {
                    usable = false;
                    break;
                }
                i.columns.emplace_back(m_def->columns[c.column].name, c.descending);
            }
            if (usable && !i.columns.empty())
                out.push_back(std::move(i));
        }
        return out;
    }
    // Does not call prepare(): until something has read the definition it answers -1, so a hint
    // never opens the file.
    int64_t rowCountHint() override {
        std::lock_guard lock(m_mutex);
        return m_def ? static_cast<int64_t>(m_def->rowCount) : -1;
    }
    uint32_t nextAutoNumber() {
        prepare();
        return m_def->nextAutoNumber;
    }

private:
    // The definition is stored last. A failure throws before anything is kept, m_def stays null,
    // and the next call opens the file and tries again.
    void prepare() {
        std::lock_guard lock(m_mutex);
        if (m_def)
            return;
        m_db = m_open();
        std::wstring error;
        auto def = m_db->tableDef(m_table, error);
        if (!def)
            fileError(L"The table '" + m_table + L"' cannot be read: " + error, 3343);
        for (size_t i = 0; i < def->columns.size(); ++i)
            if (def->columns[i].supported) {
                m_columns.push_back(columnOf(def->columns[i]));
                m_map.push_back(i);
            }
        m_def = def;
    }

    Opener m_open;
    std::wstring m_table;
    std::mutex m_mutex;
    std::shared_ptr<OxJetDatabase> m_db;
    std::shared_ptr<const OxJetTableDef> m_def;
    std::vector<OxFileColumn> m_columns;
    std::vector<size_t> m_map;
};

// A table behind an ODBC connect string, read through the ADO layer's ODBC provider.
class OdbcCursor : public OxFileSourceCursor {
public:
    // The provider's row source is read forward only: each next() fetches the following row into
    // m_values, and a null source has no rows.
    explicit OdbcCursor(std::unique_ptr<OxAdoRowSource> rows) : m_rows(std::move(rows)) {}
    bool next() override { return m_rows && m_rows->fetch(m_values); }
    void result(sqlite3_context* c, int column) override {
        OxFileSources::resultVariant(c, m_values[static_cast<size_t>(column)]);
    }
    OxVariant value(int column) override { return m_values[static_cast<size_t>(column)]; }

private:
    std::unique_ptr<OxAdoRowSource> m_rows;
    std::vector<OxVariant> m_values;
};

class OdbcLinkSource : public OxFileSource {
public:
    OdbcLinkSource(std::wstring connect, std::wstring table)
        : m_connect(std::move(connect)), m_table(std::move(table)) {}
    ~OdbcLinkSource() override {
        if (m_session)
            m_session->close();
    }
    // The first call runs the whole SELECT just to read its column descriptions, and keeps them.
    // Text sizes outside 1 to 255, including 0 for an unknown size, become 255, so 50 stays 50 and
    // 1000 becomes 255.
    const std::vector<OxFileColumn>& columns() override {
        std::lock_guard lock(m_mutex);
        if (!m_described) {
            auto rows = query();
            for (const OxAdoColumnInfo& info : rows->columns()) {
                OxFileColumn c;
                c.name = info.name;
                c.type = OxFileSources::jetTypeOf(info.type, info.definedSize);
                c.size = info.definedSize > 0 && info.definedSize <= 255 ? info.definedSize : 255;
                c.precision = info.precision;
                c.scale = info.numericScale;
                m_columns.push_back(c);
            }
            m_described = true;
        }
        return m_columns;
    }
    // Each cursor runs a new SELECT over the one session, opened on first use, and the mutex keeps
    // two callers from opening it at once.
    std::unique_ptr<OxFileSourceCursor> cursor() override {
        std::lock_guard lock(m_mutex);
        return std::make_unique<OdbcCursor>(query());
    }

private:
    // The session is opened once and kept until the source is destroyed. The "ODBC;" prefix is cut
    // only when the text starts with it, and any Provider key is dropped so that the registry
    // picks the ODBC provider.
    std::unique_ptr<OxAdoRowSource> query() {
        if (!m_session) {
            std::wstring odbc = m_connect;
            if (OxText::findNoCase(odbc, L"ODBC;") == 0)
                odbc.erase(0, 5);
            OxAdoConnectionString cs(odbc);
            cs.remove(L"Provider");
            auto session = OxAdoProviderRegistry::createSession(cs.text());
            OxAdoSession::OpenArgs args;
            args.connectionString = cs.text();
            session->open(args);
            m_session = std::move(session);
        }
        long affected = -1;
        OxAdoExecArgs args;
        return m_session->execute(L"SELECT * FROM " + m_session->quoteIdentifier(m_table), {}, args,
                                  affected);
    }

    std::wstring m_connect;
    std::wstring m_table;
    std::mutex m_mutex;
    std::unique_ptr<OxAdoSession> m_session;
    std::vector<OxFileColumn> m_columns;
    bool m_described = false;
};

// Only a regular file counts: a directory or a missing path gives false.
bool fileExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(OxText::toUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file a link names: as written, else a file of that name beside the database (links
// made on another system name its folders).
std::wstring linkTarget(const std::wstring& linked, const std::wstring& database) {
    // A link written on another system may name foreign folders. For example, a link to
    // "D:\\share\\other.mdb" from a database in /data resolves to /data/other.mdb when that file
    // exists; otherwise the written path is kept, so the error names it.
    if (fileExists(linked))
        return linked;
    std::wstring name = linked;
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    const std::filesystem::path beside =
        std::filesystem::path(OxText::toUtf8(database)).parent_path() / OxText::toUtf8(name);
    const std::wstring candidate = OxText::fromUtf8(beside.string());
    return fileExists(candidate) ? candidate : linked;
}

// shownName is the name put in error messages; for a link it is the path as the link wrote it, not
// the resolved one.
std::shared_ptr<OxJetDatabase> openJet(const std::wstring& path, const std::wstring& shownName) {
    if (!fileExists(path))
        fileError(L"Could not find file '" + shownName + L"'.", 3024);
    std::wstring error;
    auto db = OxJetDatabase::open(path, {}, error);
    if (!db) {
        // The open error's text decides the message: any error containing "ncrypt" ("Encrypted" or
        // "encrypted") is reported as an encrypted file, and any other as an unrecognized format.
        if (error.find(L"ncrypt") != std::wstring::npos)
            fileError(L"Cannot open the encrypted file '" + shownName + L"': " + error, 3031);
        fileError(L"Unrecognized database format '" + shownName + L"': " + error, 3343);
    }
    return db;
}

// A whole number of the catalog (0 for Null and other kinds).
int64_t integerOf(const OxJetValue& v) {
    OxVariant out;
    // A value that does not convert to a 64-bit integer counts as 0, so a missing or odd catalog
    // field never throws here.
    return OxHr::failed(v.toVariant().tryChangeType(VT_I8, out)) ? 0 : out.llVal();
}
}  // namespace

OxFileStoreAccess::OxFileStoreAccess(std::wstring path, Settings settings)
    : OxFileStore(std::move(path), std::move(settings)) {}

OxFileStoreAccess::~OxFileStoreAccess() = default;

void OxFileStoreAccess::setWriter(OxAccessFileWriter writer) {
    std::lock_guard lock(writerMutex());
    installedWriter() = std::move(writer);
}

OxAccessFileWriter OxFileStoreAccess::writer() {
    std::lock_guard lock(writerMutex());
    if (installedWriter())
        return installedWriter();
    return OxFileAccessWriter::write;
}

// An installed writer takes every file, so it always answers true. Otherwise the answer is the
// refusal load() recorded; it stays empty for a store opened read-only, since load skips the check
// then.
bool OxFileStoreAccess::hasWriter(std::wstring& why) const {
    {
        std::lock_guard lock(writerMutex());
        if (installedWriter())
            return true;
    }
    why = m_refusal;
    return why.empty();
}

// The parsed definition is only handed to rowsOf to see whether it throws; its result is not kept.
void OxFileStoreAccess::viewCreated(const OxFileTable& view) {
    // Refused now, before anything changes, when the file's query rows cannot keep it.
    OxJetSqlSavedQuery::rowsOf(*OxJetSqlParser::parse(view.definition).select);
}

// The writer is fetched before the existence check, and the image carries no tables. Only an
// extension of ".accdb", in any case, picks Ace12; "x.ACCDB" does, and a path with no dot keeps
// the image's default format.
void OxFileStoreAccess::createFile(const std::wstring& path) {
    const OxAccessFileWriter w = writer();
    if (fileExists(path))
        fileError(L"Database already exists.", 3204);
    OxAccessFileImage image;
    const size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos && OxText::equalsNoCase(path.substr(dot), L".accdb"))
        image.format = OxJetFormat::Ace12;
    w(path, image);
}

std::shared_ptr<OxFileSource> OxFileStoreAccess::linkSource(const OxFileTable& link) const {
    // The prefix check uses a view cut to five characters, so a shorter or empty connect text
    // simply fails to match.
    if (OxText::equalsNoCase(std::wstring_view(link.linkConnect).substr(0, 5), L"ODBC;"))
        return std::make_shared<OdbcLinkSource>(link.linkConnect, link.linkRemote);
    const std::wstring linked = link.linkSource;
    // The lambda captures copies of the paths, not the store, so it does not depend on the store's
    // lifetime; the linked file is opened only when the source is first prepared.
    const std::wstring databasePath = m_path;
    return std::make_shared<JetTableSource>(
        [linked, databasePath] { return openJet(linkTarget(linked, databasePath), linked); },
        link.linkRemote);
}

void OxFileStoreAccess::checkPassword(const std::wstring& password) const {
    // Before load() has opened the file, m_file is null and any password passes.
    if (m_file && m_file->hasPassword() && !m_file->checkPassword(password))
        fileError(L"Not a valid password.", 3031);
}

// Order matters: the file is opened and the password checked before anything enters the catalog,
// so a wrong password leaves the new store empty.
void OxFileStoreAccess::load(OxFileEngine::Connection& db) {
    m_file = openJet(m_path, m_path);
    checkPassword(m_settings.password);
    if (!m_settings.readOnly)
        m_refusal = OxFileAccessWriter::refusal(m_path);
    OxFileSchema schema(*this, db);
    const std::shared_ptr<OxJetDatabase> file = m_file;
    const std::wstring databasePath = m_path;
    for (const OxJetCatalogEntry& e : m_file->catalog()) {
        OxFileTable t;
        t.name = e.name;
        t.place = e.name;
        switch (e.kind) {
            case OxJetObjectKind::Table:
            case OxJetObjectKind::SystemTable: {
                // System tables whose flags have the top bit set are only listed, with no source;
                // other system tables become "ACCESS TABLE" entries that can be read.
                t.kind = e.kind == OxJetObjectKind::Table ? L"TABLE"
                         : (e.flags & 0x80000000u)        ? L"SYSTEM TABLE"
                                                          : L"ACCESS TABLE";
                if (t.kind == L"SYSTEM TABLE") {
                    schema.addEntry(t);
                    break;
                }
                auto source = std::make_shared<JetTableSource>([file] { return file; }, e.name);
                const size_t n = addSource(source);
                // The columns come from the definition, which the catalog costs anyway.
                try {
                    t.columns = source->columns();
                    t.indexes = source->indexes();
                } catch (const OxAdoProviderError&) {
                    // A damaged definition fails when the table is read, not at open.
                }
                schema.addSourceTable(t, n);
                for (const OxFileColumn& c : t.columns)
                    if (c.counter)
                        schema.setCounter(t.name, c.name, source->nextAutoNumber());
                break;
            }
            case OxJetObjectKind::LinkedTable:
            case OxJetObjectKind::LinkedOdbcTable:
                t.kind = L"LINK";
                if (e.kind == OxJetObjectKind::LinkedTable)
                    t.linkSource = e.linkedDatabase;
                t.linkConnect = e.connect;
                t.linkRemote = e.foreignName;
                // Nothing is opened here: the other file or the ODBC session waits until a
                // statement reads the link.
                schema.addSourceTable(t, addSource(linkSource(t)));
                break;
            case OxJetObjectKind::Query:
                break;  // below, once every table is known
        }
    }
    // A query over another query reads its tables while it is checked.
    size_t registered = 0;
    // registered starts at 0, so every source added above is registered on this connection before
    // any query is rendered against it.
    registerSources(db.handle(), registered);
    loadQueries(schema);
}

void OxFileStoreAccess::loadQueries(OxFileSchema& schema) {
    // A std::map keeps the queries in ascending object id order, which is the order they are added
    // below.
    std::map<int32_t, std::wstring> names;
    for (const OxJetCatalogEntry& e : m_file->catalog())
        if (e.kind == OxJetObjectKind::Query)
            names[e.id] = e.name;
    if (names.empty())
        return;
    std::wstring error;
    // A file without MSysQueries, or one missing the ObjectId or Attribute columns, leaves every
    // query with no rows, so each one ends up in the not-runnable listing.
    auto def = m_file->tableDef(L"MSysQueries", error);
    std::map<int32_t, std::vector<OxJetSqlSavedQuery::Row>> rows;
    if (def) {
        const int id = def->columnIndex(L"ObjectId"), attr = def->columnIndex(L"Attribute"),
                  n1 = def->columnIndex(L"Name1"), n2 = def->columnIndex(L"Name2"),
                  ex = def->columnIndex(L"Expression"), fl = def->columnIndex(L"Flag");
        auto cursor = m_file->openCursor(def);
        if (id >= 0 && attr >= 0 && cursor) {
            // A missing column or a non-text value reads as an empty string, and a missing Flag
            // column as 0, so a partly filled row still builds.
            auto text = [&](int c) {
                return c >= 0 && cursor->value(static_cast<size_t>(c)).kind == OxJetValue::Text
                           ? cursor->value(static_cast<size_t>(c)).text
                           : std::wstring();
            };
            while (cursor->next()) {
                OxJetSqlSavedQuery::Row r;
                r.attribute = static_cast<int>(integerOf(cursor->value(static_cast<size_t>(attr))));
                r.name1 = text(n1);
                r.name2 = text(n2);
                r.expression = text(ex);
                r.flag = fl >= 0
                             ? static_cast<int>(integerOf(cursor->value(static_cast<size_t>(fl))))
                             : 0;
                rows[static_cast<int32_t>(integerOf(cursor->value(static_cast<size_t>(id))))]
                    .push_back(std::move(r));
            }
        }
    }
    for (const auto& [objectId, name] : names) {
        bool isSelect = false;
        // rows[objectId] makes an empty list for a query that has no MSysQueries rows.
        const std::wstring sql = OxJetSqlSavedQuery::rebuild(rows[objectId], isSelect);
        bool viewMade = false;
        if (!sql.empty()) {
            // Parse and render errors are swallowed on purpose, because one bad query must not
            // stop the file from opening; it is listed below instead.
            try {
                const OxJetStatement s = OxJetSqlParser::parse(sql);
                const OxJetSqlPlan plan = OxJetSqlRenderer::renderSelect(*s.select, schema);
                schema.addView(name, sql, plan.sql);
                viewMade = true;
            } catch (const OxJetSqlError&) {
            } catch (const OxAdoProviderError&) {
            }
        }
        if (!viewMade) {
            // Listed as the file has it; a SELECT this provider cannot run fails when read.
            OxFileTable t;
            t.name = name;
            t.kind = isSelect ? L"VIEW" : L"PROCEDURE";
            t.definition = sql;
            t.place = OxFileSchema::kNotRunnable;
            schema.addEntry(t);
        }
    }
}

// The writer is fetched first, so a writer installed during the write does not change this call.
void OxFileStoreAccess::write(OxFileEngine::Connection& db) {
    const OxAccessFileWriter w = writer();
    OxFileSchema schema(*this, db);
    OxAccessFileImage image;
    image.source = m_file;
    image.format = m_file->format();
    image.password = m_file->header().password;
    std::vector<std::shared_ptr<OxFileEngine::Statement>> readers;
    // Only LINK, VIEW, PROCEDURE and TABLE entries go into the image. Other kinds, and any name
    // that schema.table does not find, are left out.
    for (const OxFileTable& entry : schema.tables()) {
        // A link is kept as the catalog names it: its target need not be there.
        if (entry.kind == L"LINK") {
            image.links.push_back(entry);
            continue;
        }
        const OxFileTable* t = schema.table(entry.name);
        if (!t)
            continue;
        if (t->kind == L"VIEW" || t->kind == L"PROCEDURE") {
            image.queries.push_back(*t);
        } else if (t->kind == L"TABLE") {
            OxAccessFileImage::Table table;
            table.definition = *t;
            // A table counts as unchanged only if it still reads from its file source and nothing
            // has changed it, so the writer can copy it from image.source.
            table.unchanged = t->source >= 0 && !t->changed;
            table.originalName = t->place;
            // The statement is shared by the rows function, so every copy of that function keeps
            // the same statement alive and steps through it. Each call yields one row of exactly
            // the catalog's column count, for example three values for a three-column table.
            auto rows = std::make_shared<OxFileEngine::Statement>(
                db.handle(), L"SELECT * FROM " + OxJetSqlRenderer::quote(t->name));
            const size_t width = t->columns.size();
            table.rows = [rows, width](std::vector<OxVariant>& row) {
                if (!rows->step())
                    return false;
                row.resize(width);
                for (size_t i = 0; i < width; ++i) row[i] = rows->value(static_cast<int>(i));
                return true;
            };
            image.tables.push_back(std::move(table));
        }
    }
    // Relationships between tables that are still there, under their names now.
    std::vector<OxJetRelationship> relationships;
    std::wstring error;
    // The relationships are read before anything is written, so a failure here leaves the file
    // untouched.
    if (!m_file->relationships(relationships, error))
        fileError(L"The file's relationships cannot be read: " + error, 3343);
    // Finds by the name in the file read, not the current name: with "Orders" renamed to "Sales",
    // Orders→Customers is written as Sales→Customers. A relationship touching a table that is no
    // longer in the image is dropped.
    auto current = [&](const std::wstring& original) -> const OxFileTable* {
        for (const auto& t : image.tables)
            if (OxText::equalsNoCase(t.originalName, original))
                return &t.definition;
        return nullptr;
    };
    for (OxJetRelationship r : relationships) {
        const OxFileTable* from = current(r.table);
        const OxFileTable* to = current(r.referencedTable);
        if (!from || !to)
            continue;
        r.table = from->name;
        r.referencedTable = to->name;
        image.relationships.push_back(std::move(r));
    }
    bool builtIn = false;
    {
        std::lock_guard lock(writerMutex());
        builtIn = !installedWriter();
    }
    // The built-in writer is the one used exactly when none was installed at the check above.
    // Setting the place afterwards makes the next write find new and renamed tables under their
    // current names in the rewritten file.
    w(m_path, image);
    // The built-in writer changes the file on disk: the next write starts from it, where
    // new and renamed tables now are under their names.
    if (builtIn)
        for (const OxAccessFileImage::Table& t : image.tables)
            if (t.originalName != t.definition.name)
                schema.setPlace(t.definition.name, t.definition.name);
}
