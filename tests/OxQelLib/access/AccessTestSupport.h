#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "support/TestSupport.h"

namespace AccessTest {
// A new Access file made by the backend, open on conn.
struct NewFile {
    explicit NewFile(const std::string& name = "db.accdb");
    std::filesystem::path path() const { return dir.file(name); }
    OxTest::TempDir dir;
    std::string name;
    OxQelConnectionADOAccess conn;
};

// The values of a statement's rows as text ("NULL" for a null), one vector per row.
std::vector<std::vector<std::wstring>> rows(OxQelIConnection& conn, const std::wstring& sql);
// The first value of the first row as text; empty without a row.
std::wstring scalar(OxQelIConnection& conn, const std::wstring& sql);

// Whether the file passes the structure checker (problems added as failures) and every
// table listed reads in mdb-reader (when installed) with the given row counts.
void expectSoundFile(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, size_t>>& tables = {});
// A link as the file keeps it: "target|connect|remote table"; empty when there is none.
std::wstring storedLink(const std::filesystem::path& path, const std::wstring& name);
// The rows of a table as mdb-reader gives them, one JSON array a line; empty when the
// reader is not installed.
std::vector<std::string> mdbReaderRows(const std::filesystem::path& path, const std::string& table);

}  // namespace AccessTest
