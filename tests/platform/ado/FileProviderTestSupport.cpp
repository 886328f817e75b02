/*
 * Shared helpers for the file provider's test suites. connectionString and open turn a file path
 * into an open connection. query reads a statement's rows into plain vectors, and scalar and run
 * build on execute to give one value or an affected count. errorOf turns a raised OxComError into
 * its text. appendLink and copyOf prepare fixtures: a linked table in a catalog, and a writable
 * copy of a shared test file.
 */
#include "FileProviderTestSupport.h"

#include <gtest/gtest.h>

#include "platform/ado/OxAdoField.h"
#include "platform/ado/OxAdoxTable.h"
#include "platform/core/OxComError.h"

namespace FileTest {
// The string always ends with extra after a semicolon, so an empty extra leaves a trailing ";".
// For example, path /t/a.mdb gives "Provider=...;Data Source=/t/a.mdb;".
std::wstring connectionString(const std::filesystem::path& path, const std::wstring& extra) {
    return std::wstring(L"Provider=") + kProvider + L";Data Source=" + path.wstring() + L";" +
           extra;
}

std::shared_ptr<OxAdoConnection> open(const std::filesystem::path& path,
                                      const std::wstring& extra) {
    auto c = OxAdoConnection::create();
    c->open(connectionString(path, extra));
    return c;
}

Rows query(OxAdoConnection& c, const std::wstring& sql) {
    Rows out;
    auto rs = c.execute(sql);
    // A missing recordset is a non-fatal failure, and the caller gets an empty Rows and carries
    // on.
    EXPECT_TRUE(rs) << "no rows from " << OxText::toUtf8(sql);
    if (!rs)
        return out;
    // Names and types are read once, in field order, and every row's values use the same order, so
    // values[r][k] belongs to names[k].
    for (const auto& f : rs->fields()) {
        out.names.push_back(f->name());
        out.types.push_back(f->type());
    }
    while (!rs->eof()) {
        std::vector<OxVariant> row;
        for (const auto& f : rs->fields()) row.push_back(f->value());
        out.values.push_back(std::move(row));
        rs->moveNext();
    }
    return out;
}

OxVariant scalar(OxAdoConnection& c, const std::wstring& sql) {
    const Rows r = query(c, sql);
    EXPECT_FALSE(r.values.empty()) << OxText::toUtf8(sql);
    // An empty result and a first row without fields both give an empty OxVariant, but only the
    // empty result is reported as a failure above.
    if (r.values.empty() || r.values[0].empty())
        return {};
    return r.values[0][0];
}

long run(OxAdoConnection& c, const std::wstring& sql) {
    // Stays -1 when execute writes no count back.
    long affected = -1;
    // Because of adExecuteNoRecords, execute hands back no recordset.
    c.execute(sql, &affected, long{OxAdo::adCmdText} | long{OxAdo::adExecuteNoRecords});
    return affected;
}

std::wstring errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OxComError& e) {
        // Only OxComError is caught, so other exceptions reach the test. A placeholder replaces an
        // empty description, which keeps an empty result meaning that the call raised nothing.
        return e.Description().empty() ? L"(no description)" : e.Description();
    }
    return {};
}

void appendLink(const std::shared_ptr<OxAdoxCatalog>& catalog, const std::wstring& name,
                const std::wstring& datasource, const std::wstring& remote,
                const std::wstring& providerString) {
    auto link = OxAdoxTable::create();
    link->setName(name);
    link->setParentCatalog(catalog);
    // These table properties make the appended table a link rather than a new table. The provider
    // string is set only when one is given.
    link->properties().item(L"Jet OLEDB:Create Link")->setValue(OxVariant(int32_t{1}));
    link->properties().item(L"Jet OLEDB:Link Datasource")->setValue(OxVariant(datasource));
    if (!providerString.empty())
        link->properties()
            .item(L"Jet OLEDB:Link Provider String")
            ->setValue(OxVariant(providerString));
    link->properties().item(L"Jet OLEDB:Remote Table Name")->setValue(OxVariant(remote));
    catalog->tables().append(link);
}

std::filesystem::path copyOf(const OxTest::TempDir& dir, const std::string& testdata) {
    const std::filesystem::path from = OxTest::testdata(testdata);
    const std::filesystem::path to = dir.file(from.filename().string());
    // Overwriting lets a test copy the same file into a folder again.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // The copy keeps the read-only mode of the shared source, so owner read and write are set here
    // to let tests change it.
    std::filesystem::permissions(
        to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
}
}  // namespace FileTest
