#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/workbook/OxWorkbookError.h"
#include "platform/workbook/OxWorkbookRow.h"

struct zip;

// Changes an existing .xlsx workbook and writes it anew, keeping what it does not change:
// every package part it does not touch is copied byte for byte (compressed as stored), and in
// a sheet it edits, the cells outside the edited rectangles keep their XML (formulas, styles,
// shared strings). A cell written where one was keeps that cell's style; new texts are
// inline strings. The calculation chain is dropped when cells change (Excel rebuilds it).
//   OxXlsxPackageEditor e; e.open(path, error); e.setRow(0, row); e.save(path, error);
class OxXlsxPackageEditor {
public:
    OxXlsxPackageEditor();
    ~OxXlsxPackageEditor();
    OxXlsxPackageEditor(const OxXlsxPackageEditor&) = delete;
    OxXlsxPackageEditor& operator=(const OxXlsxPackageEditor&) = delete;

    bool open(const std::wstring& path, OxWorkbookError& error);

    // Sheets (worksheets and chart sheets) in tab order; -1 when no sheet has the name.
    size_t sheetCount() const { return m_sheets.size(); }
    int findSheet(const std::wstring& name) const;

    // Edits, applied at save.
    void clearRect(size_t sheet, uint32_t firstRow, uint32_t firstCol, uint32_t lastRow,
                   uint32_t lastCol);
    void setRow(size_t sheet, const OxWorkbookRow& row);
    size_t addSheet(const std::wstring& name);
    void removeSheet(size_t sheet);
    void renameSheet(size_t sheet, const std::wstring& name);
    // A workbook-wide name with its formula ("'Sheet 1'!$A$1:$C$9"), added or replaced.
    void setDefinedName(const std::wstring& name, const std::wstring& formula);
    void removeDefinedName(const std::wstring& name);

    // Writes the package to a temporary file beside target and renames it over target.
    bool save(const std::wstring& target, OxWorkbookError& error);

private:
    struct Rect {
        uint32_t firstRow, firstCol, lastRow, lastCol;
    };
    struct Sheet {
        std::wstring name;
        std::string rid;
        std::string part;  // package part name
        bool removed = false;
        bool added = false;
        bool renamed = false;
        std::vector<Rect> clears;
        std::map<uint32_t, std::vector<OxWorkbookCell>> rows;  // new cells by row
        bool edited() const { return !clears.empty() || !rows.empty(); }
    };
    struct Name {
        std::wstring name;
        std::wstring formula;
        bool remove = false;
    };
    void load();
    std::string readPart(const std::string& part) const;
    bool hasPart(const std::string& part) const;
    std::string patchSheet(const Sheet& sheet, const std::string& xml, long dateStyle) const;
    std::string newSheetXml(const Sheet& sheet, long dateStyle) const;
    std::string patchWorkbook(const std::string& xml) const;
    std::string patchRels(const std::string& xml, bool dropCalcChain) const;
    std::string patchContentTypes(const std::string& xml, bool dropCalcChain) const;
    std::string addDateStyle(const std::string& xml, long& index) const;
    void write(const std::wstring& target);

    std::wstring m_path;
    zip* m_zip = nullptr;
    std::map<std::string, uint64_t> m_parts;  // lower-case name -> entry index
    std::vector<std::string> m_order;         // entry names as stored, in order
    std::string m_workbookPart;
    std::string m_relsPart;
    std::string m_stylesPart;
    std::string m_calcChainPart;
    std::string m_mainNs;
    std::string m_relNs;
    std::vector<Sheet> m_sheets;
    std::vector<Name> m_names;
};
