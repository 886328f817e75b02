#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "support/TestSupport.h"

namespace OxExcelTest {
// The names getTableDef gives for ordinary tables.
std::vector<std::wstring> tableNames(OxQelIConnection& connection);

// The differences excel_compare.py finds, one a line; a failure to run it is one too.
// mode "book": the SQLite tables against the workbook's sheets (xlrd or openpyxl);
// "roundtrip": against a SQLite copy that went through a workbook.
std::vector<std::string> compare(const std::string& mode, const std::filesystem::path& original,
                                 const std::filesystem::path& other,
                                 const std::vector<std::string>& tables = {});

// Copies the tables (all when none are named) from one connection to the other; the
// copier's words for a failure go to failure.
OxQel::SQLError copy(OxQelIConnection& from, OxQelIConnection& to,
                     const std::vector<std::wstring>& tables = {}, std::wstring* failure = nullptr);

// Every row of a table as read through a connection, columns joined by "|".
std::vector<std::wstring> rowsOf(OxQelIConnection& connection, const std::wstring& statement);
}  // namespace OxExcelTest
