/*
 * Helpers for the workbook tests. They list the ordinary tables of a connection, run the external
 * compare script and return its findings as lines, copy tables between two connections with the
 * import/export copier, and dump a query's rows as text.
 */
#include "ExcelTestSupport.h"

#include <memory>
#include <sstream>

#include "OxQelLib/interfaces/OxQelIRecordset.h"

namespace OxExcelTest {
std::vector<std::wstring> tableNames(OxQelIConnection& connection) {
    std::vector<OxQelTableDef> defs;
    // Only entries of kind Table are asked for, so views do not appear among the names.
    connection.getTableDef(defs, OxQelTableDef::Table);
    std::vector<std::wstring> names;
    for (const auto& d : defs) names.push_back(d.getTableName());
    return names;
}

std::vector<std::string> compare(const std::string& mode, const std::filesystem::path& original,
                                 const std::filesystem::path& other,
                                 const std::vector<std::string>& tables) {
    // The interpreter and script paths are build settings; then come the mode, the two files and
    // any table names.
    std::vector<std::string> argv = {OXQEL_PYTHON3, OXQEL_EXCEL_COMPARE, mode, original.string(),
                                     other.string()};
    argv.insert(argv.end(), tables.begin(), tables.end());
    const OxTest::ProcessResult r = OxTest::run(argv);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The script's output lines are the differences, so a run that fails silently still yields one
    // line and can never pass as an empty list.
    if (r.exitCode != 0 && lines.empty())
        lines.push_back("excel_compare.py failed: " + r.err);
    return lines;
}

OxQel::SQLError copy(OxQelIConnection& from, OxQelIConnection& to,
                     const std::vector<std::wstring>& tables, std::wstring* failure) {
    OxQelImportExportDatabase copier(from, to, nullptr);
    // With no tables named, the copier keeps its own selection, which the header describes as all
    // tables.
    if (!tables.empty())
        copier.selectTables(tables);
    const OxQel::SQLError result = copier.run();
    if (failure)
        *failure = copier.getFailure();
    return result;
}

std::vector<std::wstring> rowsOf(OxQelIConnection& connection, const std::wstring& statement) {
    std::unique_ptr<OxQelIRecordset> rs(connection.createOxQelIRecordset());
    std::vector<std::wstring> rows;
    // The sentinel row tells a statement that would not open apart from one that returned no rows.
    if (!rs || !rs->openSQL(&connection, statement))
        return {L"(not opened)"};
    for (; !rs->getEOF(); rs->moveNext()) {
        std::wstring row;
        for (long i = 0; i < rs->getFieldCount(); ++i) {
            std::wstring v = L"NULL";
            if (!rs->isFieldNull(i))
                rs->getField(i, v);
            // Cells are joined with "|", so a row with the values 1, NULL and x reads "1|NULL|x".
            row += (i > 0 ? L"|" : L"") + v;
        }
        rows.push_back(row);
    }
    rs->close();
    return rows;
}
}  // namespace OxExcelTest
