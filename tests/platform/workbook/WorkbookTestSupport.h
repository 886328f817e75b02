#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/workbook/OxWorkbookReader.h"

// What the workbook tests share: comparing our reading of a file with an independent
// reader's (tests/platform/workbook/oracle.py), and raw records for malformed input.
namespace OxWorkbookTest {
struct OracleCell {
    size_t sheet;
    uint32_t row, col;
    char kind;  // n s b e d t (see oracle.py)
    std::string value;
};
struct Oracle {
    bool ok = false;
    std::string reader;
    std::vector<std::pair<std::string, std::string>> sheets;  // visibility, name
    std::vector<OracleCell> cells;
};
// reader: empty for the usual order (xlrd or openpyxl, then ssconvert, then soffice).
Oracle oracle(const std::filesystem::path& file, const std::string& reader = {});

// Differences between our reading of the file and the oracle's, one line each.
std::vector<std::string> compare(const std::filesystem::path& file, const Oracle& oracle);
// A cell as the messages show it ("number 1.5", "text 'a'", "TRUE", "#N/A"), and rows as
// lines of "row: column cell ...", numbers to 15 digits.
std::string describe(const OxWorkbookCell& cell);
std::vector<std::string> shown(const std::vector<OxWorkbookRow>& rows);
// Fails the test when the oracle cannot read the file or differs from us.
void expectReadersAgree(const std::filesystem::path& file, const std::string& reader = {});

// A compound file holding a workbook stream made of raw records, for malformed input.
std::string compoundFile(const std::string& stream, const std::wstring& name = L"Workbook");
// A record: type, size and data.
std::string record(uint16_t type, const std::string& data);
std::string le16(uint32_t v);
std::string le32(uint32_t v);
}  // namespace OxWorkbookTest
