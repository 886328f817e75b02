#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxFileEngine.h"
#include "platform/ado/OxFileSchema.h"
#include "platform/ado/OxFileStoreWorkbook.h"
#include "platform/workbook/OxWorkbookInfo.h"
#include "platform/workbook/OxWorkbookRow.h"

// Writes a workbook store's engine tables into its file. A workbook this provider made is
// written whole by the workbook writer; an .xlsx workbook read from a file is edited: the
// regions of changed tables are rewritten, dropped tables cleared (their sheet removed when
// the table was the sheet), and every other part of the package is copied as it was.
class OxFileWorkbookWriter {
public:
    OxFileWorkbookWriter(std::wstring path, const OxWorkbookInfo& info, bool wholeFile, bool header,
                         OxFileEngine::Connection& db);
    ~OxFileWorkbookWriter();

    // A table the file held when it was read.
    void addOriginal(const OxWorkbookRegion& region);
    // A table whose cells stay as the file has them.
    void keep(const OxWorkbookRegion& region);
    // The cells a table had in the file, for writing only the cells that changed.
    struct Original {
        OxWorkbookRegion region;
        const std::vector<OxWorkbookRow>* rows = nullptr;  // inside the region, by sheet row
        bool date1904 = false;
    };
    // A table whose cells are the engine table's; the region it then covers. original: what
    // the file held (null for a new table).
    OxWorkbookRegion rewrite(const OxWorkbookRegion& region, const OxFileTable& table,
                             const Original* original);
    // Writes the file (a temporary file renamed over it); throws OxAdoProviderError.
    void commit();

private:
    struct Written {
        bool existed = false;
        Original before;
        OxWorkbookRegion after;
        OxFileTable table;
    };
    void writeWhole();
    void editPackage();

    std::wstring m_path;
    OxWorkbookInfo m_info;
    bool m_whole;
    bool m_header;
    OxFileEngine::Connection& m_db;
    std::vector<OxWorkbookRegion> m_original;
    std::vector<OxWorkbookRegion> m_kept;
    std::vector<Written> m_written;
};
