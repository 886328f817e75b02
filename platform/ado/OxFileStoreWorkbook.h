#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxFileStore.h"
#include "platform/workbook/OxWorkbookCell.h"
#include "platform/workbook/OxWorkbookInfo.h"

// A rectangle of a worksheet that is a table: a whole sheet's used cells, a defined name's
// range or a range a statement names. Rows and columns count from 0; lastRow and lastCol
// are inclusive (lastRow < firstRow: no rows).
struct OxWorkbookRegion {
    std::wstring sheet;
    uint32_t firstRow = 0;
    uint32_t firstCol = 0;
    uint32_t lastRow = 0;
    uint32_t lastCol = 0;
    bool wholeSheet = false;   // the sheet's used cells, known once the sheet is read
    std::wstring definedName;  // the name over it, when a defined name is the table
    long source = -1;          // the source that read it from the file

    // "Sheet1$A1:D20", "Sheet1$A:D" (and 'quoted sheet'$A1:B2); false for other names.
    static bool parseRangeTable(const std::wstring& name, OxWorkbookRegion& out);
    // "'Sheet 1'!$A$1:$B$9" as a defined name's formula; false for anything else.
    static bool parseFormula(const std::wstring& formula, OxWorkbookRegion& out);
    // "'Sheet 1'!$A$1:$B$9" for a defined name over the region.
    std::wstring formula() const;
    // The catalog's place text and back.
    std::wstring place() const;
    static OxWorkbookRegion fromPlace(const std::wstring& place);
};

// The store of a workbook (.xls, .xlsx): each sheet is a table "NAME$", each defined name over
// a range is a table of that name, and "[NAME$A1:D20]" ranges work. With a header row the
// first row names the columns (blank or repeated names become F1, F2, ...); column types are
// guessed from every cell of the column, and a column whose cells are of several kinds is
// text, so that no value is lost. Writing rewrites the file from the engine's tables,
// keeping what it does not model (see OxWorkbookWriteBack).
class OxFileStoreWorkbook : public OxFileStore {
public:
    OxFileStoreWorkbook(std::wstring path, Settings settings);
    ~OxFileStoreWorkbook() override;

    void load(OxFileEngine::Connection& db) override;
    // A cell as a text column shows it: numbers with every digit, dates in ISO form.
    static std::wstring cellText(const OxWorkbookCell& cell, bool date1904);
    bool defineRange(OxFileEngine::Connection& db, const std::wstring& name) override;
    // A sheet's table by the sheet's name ("Data" for "Data$"), unless the file names a
    // range so.
    std::wstring otherNameOf(const std::wstring& name) const override;
    void tableCreated(OxFileEngine::Connection& db, OxFileTable& table) override;
    void viewCreated(const OxFileTable& view) override;
    void tableRenamed(OxFileEngine::Connection& db, const OxFileTable& before,
                      OxFileTable& after) override;

protected:
    void write(OxFileEngine::Connection& db) override;
    bool hasWriter(std::wstring& why) const override;

private:
    size_t addRegion(OxWorkbookRegion& region);

    OxWorkbookInfo m_info;
    bool m_newFile = false;
    bool m_ownFile = false;  // an .xls this provider wrote: written whole
    // The tables the file held when read, by place: one missing from the catalog at a write
    // was dropped.
    std::vector<std::wstring> m_originalPlaces;
};
