/*
 * Streams an .xlsx package through OxZipWriter. Each sheet's XML is built in m_xml and compressed
 * into its own zip entry as rows arrive. The workbook, relationship, style and content-type parts
 * are written only at commit. doCreate must run first; doAddSheet closes the previous sheet's
 * entry and opens the next; doWriteRow adds cells through the static appendCell; doCommit closes
 * the last sheet, then writes the remaining parts and the central directory. m_zip holds a
 * reference to m_out, so it is reset before m_out is committed or discarded.
 */
#include "platform/workbook/OxXlsxWriter.h"

#include <charconv>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// m_xml is handed to the zip writer once it holds 64 KiB (65536 bytes), so a sheet's XML never
// accumulates whole in memory.
constexpr size_t kFlush = 1 << 16;

// Writes the four low hex digits of v in upper case between "_x" and "_": 0x1F becomes "_x001F_",
// the escape form the format uses for characters XML cannot carry.
void appendHex4(std::string& out, uint32_t v) {
    static const char* hex = "0123456789ABCDEF";
    out += "_x";
    for (int s = 12; s >= 0; s -= 4) out.push_back(hex[(v >> s) & 0xF]);
    out.push_back('_');
}

// True when s holds a complete _xHHHH_ at i: seven characters, with the middle four hex digits of
// either case. "_x41_", or a string that ends inside the pattern, yields false.
bool isEscapeAt(const std::wstring& s, size_t i) {
    if (i + 6 >= s.size() || s[i] != L'_' || s[i + 1] != L'x' || s[i + 6] != L'_')
        return false;
    for (size_t k = 2; k < 6; ++k)
        if (!std::iswxdigit(static_cast<wint_t>(s[i + k])))
            return false;
    return true;
}

// Text as XML character data. Characters XML cannot carry become _xHHHH_, and a literal
// "_xHHHH_" in the text is protected as _x005F_xHHHH_ so that it reads back unchanged.
void appendText(std::string& out, const std::wstring& s, bool attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t c = static_cast<uint32_t>(s[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                break;
            case '_':
                // Only the leading underscore is rewritten: "_x0041_" becomes "_x005F_" followed
                // by the untouched "x0041_", so a reader that decodes escapes gets the literal
                // text back. Attribute values are left alone, as this function gives them no _x
                // escapes.
                if (!attribute && isEscapeAt(s, i)) {
                    out += "_x005F_";
                    continue;
                }
                break;
            default:
                break;
        }
        // Control characters other than tab and newline, carriage return, U+FFFE, U+FFFF and
        // surrogate code units are replaced. In element text each becomes its own escape (a
        // carriage return gives "_x000D_"); attribute values get U+FFFD instead.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == '\r' || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            if (attribute)
                out += "&#xFFFD;";
            else
                appendHex4(out, c);
            continue;
        }
        // ASCII is copied as is; any other code unit is passed to appendUtf8 on its own, one
        // wchar_t at a time.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            wchar_t one = s[i];
            OxText::appendUtf8(out, std::wstring_view(&one, 1));
        }
    }
}

// std::to_chars without a precision gives the shortest text that parses back to the same double,
// e.g. 0.1 as "0.1" and 1e300 as "1e+300"; 32 bytes holds the longest such form.
void appendNumber(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Attribute-mode text, with quotes escaped and unrepresentable characters replaced by U+FFFD.
// doCommit uses it for sheet and defined names, both in attributes and inside definedName
// elements.
std::string utf8(const std::wstring& s) {
    std::string out;
    appendText(out, s, true);
    return out;
}
}  // namespace

OxXlsxWriter::OxXlsxWriter() : OxWorkbookWriter(1048576, 16384) {}

// Delegates to doAbandon, which resets m_zip before discarding m_out because the zip writer refers
// to m_out.
OxXlsxWriter::~OxXlsxWriter() {
    doAbandon();
}

void OxXlsxWriter::doAbandon() noexcept {
    m_zip.reset();
    m_out.discard();
}

// Opens the output and puts a zip writer over it; reserving twice kFlush leaves room for the
// buffer to run past the flush point without reallocating at once.
void OxXlsxWriter::doCreate(const std::wstring& path) {
    m_out.create(path);
    m_zip = std::make_unique<OxZipWriter>(m_out);
    m_xml.reserve(kFlush * 2);
}

// Compresses everything buffered into the open zip entry once it reaches kFlush, or immediately
// when force is set. It needs an entry to be open.
void OxXlsxWriter::flushXml(bool force) {
    if (force || m_xml.size() >= kFlush) {
        m_zip->write(m_xml);
        m_xml.clear();
    }
}

void OxXlsxWriter::doAddSheet(const std::wstring&, OxWorkbookSheetInfo::Visibility) {
    // Ends the previous sheet's entry first, because the zip writer streams only one entry at a
    // time.
    finishSheet();
    // The part number is one more than the sheets already recorded. It must match doCommit, which
    // links m_sheets[i] to sheet(i+1).xml through rId(i+1). The name and visibility are not used
    // here; they are written from m_sheets at commit.
    const size_t n = m_sheets.size() + 1;
    m_zip->beginEntry("xl/worksheets/sheet" + std::to_string(n) + ".xml");
    m_xml += kHeader;
    m_xml += "<worksheet xmlns=\"";
    m_xml += kMain;
    m_xml += "\" xmlns:r=\"";
    m_xml += kRel;
    m_xml += "\"><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    m_sheetOpen = true;
}

void OxXlsxWriter::doWriteRow(const OxWorkbookRow& row) {
    // The row element opens at the first non-empty cell, so a row whose cells are all Empty writes
    // nothing. r is 1-based: row.index 0 gives r="1".
    bool any = false;
    for (const OxWorkbookCell& c : row.cells) {
        if (c.type == OxWorkbookCell::Empty)
            continue;
        if (!any) {
            m_xml += "<row r=\"";
            char buf[16];
            auto r = std::to_chars(buf, buf + sizeof buf, row.index + 1);
            m_xml.append(buf, r.ptr);
            m_xml += "\">";
            any = true;
        }
        // Style -1 leaves ordinary cells unstyled. dateStyle 1 is the second cellXfs entry in the
        // styles.xml that doCommit writes, the yyyy-mm-dd hh:mm:ss format.
        appendCell(m_xml, c, row.index, -1, 1);
    }
    if (any)
        m_xml += "</row>";
    // Checked after every row, so the buffer exceeds kFlush by at most one row's XML.
    flushXml(false);
}

void OxXlsxWriter::appendCell(std::string& out, const OxWorkbookCell& c, uint32_t row, long style,
                              long dateStyle) {
    if (c.type == OxWorkbookCell::Empty)
        return;
    out += "<c r=\"";
    appendCellRef(out, c.column, row);
    // Date cells choose their style in their own branch, because whether a style applies depends
    // on whether the value converts.
    if (style >= 0 && c.type != OxWorkbookCell::Date) {
        out += "\" s=\"";
        out += std::to_string(style);
    }
    switch (c.type) {
        case OxWorkbookCell::Number:
            out += "\"><v>";
            appendNumber(out, c.number);
            out += "</v></c>";
            break;
        case OxWorkbookCell::Date: {
            double platform = 0;
            // Only the success of the conversion is used; the serial itself is written as given.
            // With style -1 and dateStyle 1, a convertible value gets s="1", and one that does not
            // gets no s and reads back as a plain number. With style 3 the cell gets s="3" either
            // way.
            const bool date = OxWorkbookCell::workbookToPlatformSerial(c.number, false, platform);
            const long s = style >= 0 ? style : dateStyle;
            out += date || style >= 0 ? "\" s=\"" + std::to_string(date ? s : style) + "\"><v>"
                                      : std::string("\"><v>");
            appendNumber(out, c.number);
            out += "</v></c>";
            break;
        }
        case OxWorkbookCell::Text: {
            // xml:space="preserve" is requested only when the first or last character is
            // whitespace, as in " a" or "a\n", so that leading and trailing whitespace is not
            // trimmed on reading. Empty text gets a plain, empty <t>.
            const bool preserve =
                !c.text.empty() && (std::iswspace(static_cast<wint_t>(c.text.front())) ||
                                    std::iswspace(static_cast<wint_t>(c.text.back())));
            out += preserve ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                            : "\" t=\"inlineStr\"><is><t>";
            appendText(out, c.text, false);
            out += "</t></is></c>";
            break;
        }
        case OxWorkbookCell::Boolean:
            out += c.boolean() ? "\" t=\"b\"><v>1</v></c>" : "\" t=\"b\"><v>0</v></c>";
            break;
        case OxWorkbookCell::Error:
            out += "\" t=\"e\"><v>";
            // The error's text is converted to UTF-8 and written without XML escaping.
            out += OxText::toUtf8(OxWorkbookCell::errorText(c.errorCode()));
            out += "</v></c>";
            break;
        case OxWorkbookCell::Empty:
            break;
    }
}

void OxXlsxWriter::appendCellRef(std::string& out, uint32_t col, uint32_t row) {
    // Columns use bijective base 26: col 0 is A, 25 is Z and 26 is AA. For col 27 the loop takes
    // c=28, giving 'B', then c=1, giving 'A', and the reversed letters read AB. Three letters
    // reach XFD, column 16383.
    char letters[4];
    int n = 0;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) out.push_back(letters[--n]);
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, row + 1);
    out.append(buf, r.ptr);
}

void OxXlsxWriter::appendXmlText(std::string& out, const std::wstring& text, bool attribute) {
    appendText(out, text, attribute);
}

void OxXlsxWriter::finishSheet() {
    // Does nothing without an open sheet, so doAddSheet and doCommit can call it unconditionally.
    if (!m_sheetOpen)
        return;
    m_xml +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
        "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    // The forced flush pushes the sheet's tail into its entry before endEntry finishes the deflate
    // stream and patches the header.
    flushXml(true);
    m_zip->endEntry();
    m_sheetOpen = false;
}

void OxXlsxWriter::doCommit() {
    finishSheet();
    // Every part below is numbered from m_sheets in the same order as the sheet entries:
    // m_sheets[i] gets sheet i+1, sheetId i+1 and rId i+1.
    const size_t n = m_sheets.size();

    std::string wb = kHeader;
    wb += "<workbook xmlns=\"";
    wb += kMain;
    wb += "\" xmlns:r=\"";
    wb += kRel;
    wb += "\"><workbookPr/><bookViews><workbookView activeTab=\"" + std::to_string(activeSheet()) +
          "\"/></bookViews><sheets>";
    for (size_t i = 0; i < n; ++i) {
        wb += "<sheet name=\"" + utf8(m_sheets[i].name) + "\" sheetId=\"" + std::to_string(i + 1) +
              "\"";
        if (m_sheets[i].visibility == OxWorkbookSheetInfo::Hidden)
            wb += " state=\"hidden\"";
        else if (m_sheets[i].visibility == OxWorkbookSheetInfo::VeryHidden)
            wb += " state=\"veryHidden\"";
        wb += " r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    wb += "</sheets>";
    // Each defined name becomes a quoted sheet name plus an absolute range. A name on sheet Q's
    // over rows 0-9 and columns 0-2 gives 'Q''s'!$A$1:$C$10, with the apostrophe doubled as the
    // reference syntax requires.
    if (!m_names.empty()) {
        wb += "<definedNames>";
        for (const DefinedName& d : m_names) {
            std::wstring sheet = m_sheets[d.sheet].name;
            OxText::replaceAll(sheet, L"'", L"''");
            auto cell = [](uint32_t row, uint32_t col) {
                std::string letters;
                // Counting in 64 bits keeps col + 1 from wrapping when col is the largest
                // uint32_t.
                for (uint64_t c = static_cast<uint64_t>(col) + 1; c > 0; c = (c - 1) / 26)
                    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
                return "$" + letters + "$" + std::to_string(row + 1);
            };
            wb += "<definedName name=\"" + utf8(d.name) + "\">" + utf8(L"'" + sheet + L"'") + "!" +
                  cell(d.firstRow, d.firstCol) + ":" + cell(d.lastRow, d.lastCol) +
                  "</definedName>";
        }
        wb += "</definedNames>";
    }
    wb += "</workbook>";
    m_zip->addEntry("xl/workbook.xml", wb);

    std::string rels = kHeader;
    rels +=
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < n; ++i)
        rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRel +
                "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
    // The styles relationship takes rId n+1, just past the worksheets' ids, so no id repeats.
    rels += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + kRel +
            "/styles\" Target=\"styles.xml\"/></Relationships>";
    m_zip->addEntry("xl/_rels/workbook.xml.rels", rels);

    std::string styles = kHeader;
    styles += "<styleSheet xmlns=\"";
    styles += kMain;
    // cellXfs index 0 is the default. Index 1 applies numFmt 164, the first id free for custom
    // formats, and is the dateStyle that doWriteRow passes. The two fills are the none and gray125
    // patterns the format reserves.
    styles +=
        "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
        "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>"
        "<family val=\"2\"/></font></fonts><fills count=\"2\"><fill><patternFill "
        "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
        "</fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/>"
        "</border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
        "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" "
        "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" "
        "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
        "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    m_zip->addEntry("xl/styles.xml", styles);

    // The package's root relationship, which points readers to xl/workbook.xml.
    m_zip->addEntry("_rels/.rels",
                    std::string(kHeader) +
                        "<Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" +
                        kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");

    std::string types = kHeader;
    types +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+"
        "xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // Each worksheet part gets its own content-type override, named as in the relationships above.
    for (size_t i = 0; i < n; ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
                 ".xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    m_zip->addEntry("[Content_Types].xml", types);
    // The central directory goes after every entry. m_zip is released before the commit because it
    // refers to m_out.
    m_zip->finish();
    m_zip.reset();
    m_out.commit();
}
