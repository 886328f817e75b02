#pragma once

#include <memory>
#include <string>

#include "platform/workbook/OxWorkbookOutputFile.h"
#include "platform/workbook/OxWorkbookWriter.h"
#include "platform/workbook/OxZipWriter.h"

// .xlsx (Transitional), streamed: each sheet's XML is deflated into the package as its
// rows arrive, so memory stays flat however large the sheet. Texts are inline; numbers
// are written with the shortest digits that read back to the same double.
class OxXlsxWriter : public OxWorkbookWriter {
public:
    OxXlsxWriter();
    ~OxXlsxWriter() override;

    // A cell's XML element: its reference, the style (a cellXfs index, -1 for none; a date
    // cell without one takes dateStyle) and its value (texts inline).
    static void appendCell(std::string& out, const OxWorkbookCell& cell, uint32_t row, long style,
                           long dateStyle);
    static void appendCellRef(std::string& out, uint32_t col, uint32_t row);
    // Text as XML character data (or an attribute value), with the format's _xHHHH_ escapes.
    static void appendXmlText(std::string& out, const std::wstring& text, bool attribute);

protected:
    void doCreate(const std::wstring& path) override;
    void doAddSheet(const std::wstring& name, OxWorkbookSheetInfo::Visibility v) override;
    void doWriteRow(const OxWorkbookRow& row) override;
    void doCommit() override;
    void doAbandon() noexcept override;

private:
    void finishSheet();
    void flushXml(bool force);

    OxWorkbookOutputFile m_out;
    std::unique_ptr<OxZipWriter> m_zip;
    bool m_sheetOpen = false;
    std::string m_xml;
};
