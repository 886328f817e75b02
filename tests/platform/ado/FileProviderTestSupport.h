#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/core/OxVariant.h"
#include "support/TestSupport.h"

// Helpers of the file provider's suites: connections through the provider's name, rows of
// a statement, and the text of the error a call raises.
namespace FileTest {
constexpr const wchar_t* kProvider = L"Microsoft.ACE.OLEDB.12.0";

// "Provider=...;Data Source=PATH;" followed by extra ("Extended Properties=...").
std::wstring connectionString(const std::filesystem::path& path, const std::wstring& extra = {});
std::shared_ptr<OxAdoConnection> open(const std::filesystem::path& path,
                                      const std::wstring& extra = {});

struct Rows {
    std::vector<std::wstring> names;
    std::vector<int> types;  // the fields' data types
    std::vector<std::vector<OxVariant>> values;
};
Rows query(OxAdoConnection& c, const std::wstring& sql);
// The first value of the first row (the test fails without one).
OxVariant scalar(OxAdoConnection& c, const std::wstring& sql);
// Rows changed by a statement without rows.
long run(OxAdoConnection& c, const std::wstring& sql);
// The description of the error the call raises; empty when it raises none.
std::wstring errorOf(const std::function<void()>& call);

// A link to a table of another Access file, made through the catalog's table properties.
void appendLink(const std::shared_ptr<OxAdoxCatalog>& catalog, const std::wstring& name,
                const std::wstring& datasource, const std::wstring& remote,
                const std::wstring& providerString = {});

// A copy of a shared test file in a temporary folder (the shared files are read-only).
std::filesystem::path copyOf(const OxTest::TempDir& dir, const std::string& testdata);
}  // namespace FileTest
