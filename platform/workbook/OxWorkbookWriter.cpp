/*
 * The format-independent half of the workbook writer: it picks the .xls or .xlsx implementation,
 * checks sheet names, rows, cells and defined names against the format's limits, and tracks
 * ordering state before handing work to the do* methods. Each public call runs inside guarded(),
 * which turns OxWorkbookError or memory exhaustion into a stored error, abandons the partial file
 * once, and makes every later call answer false. Calls go create, addSheet, writeRow…, commit; a
 * successful commit marks the writer done.
 */
#include "platform/workbook/OxWorkbookWriter.h"

#include <cmath>
#include <new>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxXlsWriter.h"
#include "platform/workbook/OxXlsxWriter.h"

namespace {
// Counts UTF-16 code units: a wchar_t above 0xFFFF needs a surrogate pair and counts twice, so "a"
// followed by U+1F600 gives 3.
size_t utf16Length(const std::wstring& s) {
    size_t n = s.size();
    for (wchar_t c : s)
        if (static_cast<uint32_t>(c) > 0xFFFF)
            ++n;
    return n;
}

// Bijective base 26 with letters from A: col 27 makes c = 28, letter B, then c = 1, letter A,
// giving "AB"; 64-bit c keeps col + 1 from overflowing.
std::wstring columnName(uint32_t col) {
    std::wstring letters;
    for (uint64_t c = static_cast<uint64_t>(col) + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + (c - 1) % 26));
    return letters;
}
}  // namespace

OxWorkbookWriter::~OxWorkbookWriter() = default;

template <class F>
bool OxWorkbookWriter::guarded(F&& f) {
    // Once failed, the writer stays failed and makes no further do* call.
    if (m_error)
        return false;
    try {
        f();
        return true;
    } catch (const OxWorkbookError& e) {
        m_error = e;
    } catch (const std::bad_alloc&) {
        m_error = OxWorkbookError(OxWorkbookError::Limit, L"the workbook does not fit in memory");
    }
    // Reached only by the first failure, since later calls return before f runs.
    doAbandon();
    return false;
}

std::unique_ptr<OxWorkbookWriter> OxWorkbookWriter::create(const std::wstring& path,
                                                           OxWorkbookInfo::Format format,
                                                           OxWorkbookError& error) {
    error.clear();
    std::unique_ptr<OxWorkbookWriter> w;
    if (format == OxWorkbookInfo::Xls)
        w = std::make_unique<OxXlsWriter>();
    else
        w = std::make_unique<OxXlsxWriter>();
    // On failure the writer is destroyed, so its error is copied out first.
    if (!w->guarded([&] { w->doCreate(path); })) {
        error = w->m_error;
        return nullptr;
    }
    return w;
}

bool OxWorkbookWriter::defineName(const std::wstring& name, size_t sheet, uint32_t firstRow,
                                  uint32_t firstCol, uint32_t lastRow, uint32_t lastCol) {
    return guarded([&] {
        // The row and column bounds are inclusive, so lastRow equal to m_maxRows is refused; the
        // 255 limit counts wchar_t, not UTF-16 units.
        if (name.empty() || name.size() > 255 || sheet >= m_sheets.size() || lastRow < firstRow ||
            lastCol < firstCol || lastRow >= m_maxRows || lastCol >= m_maxColumns)
            OxWorkbookError::raise(OxWorkbookError::Invalid,
                                   L"the name " + name + L" does not fit the workbook");
        for (const DefinedName& n : m_names)
            if (OxText::equalsNoCase(n.name, name))
                OxWorkbookError::raise(OxWorkbookError::Invalid,
                                       L"the name " + name + L" is defined twice");
        // Only recorded here; writing it out falls to doCommit.
        m_names.push_back({name, sheet, firstRow, firstCol, lastRow, lastCol});
    });
}

bool OxWorkbookWriter::formatFromPath(const std::wstring& path, OxWorkbookInfo::Format& format) {
    // Only the text after the last dot counts, so "book.xlsx.bak" matches neither format.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring ext = OxText::toLower(path.substr(dot));
    if (ext == L".xls")
        format = OxWorkbookInfo::Xls;
    else if (ext == L".xlsx")
        format = OxWorkbookInfo::Xlsx;
    else
        return false;
    return true;
}

bool OxWorkbookWriter::checkSheetName(const std::wstring& name,
                                      const std::vector<std::wstring>& taken,
                                      OxWorkbookError& error) {
    auto bad = [&](const std::wstring& why) {
        error = OxWorkbookError(OxWorkbookError::Invalid,
                                oxFormat(L"invalid sheet name \"%s\": %s", name, why));
        return false;
    };
    if (OxText::trim(name).empty())
        return bad(L"a sheet name cannot be empty");
    if (utf16Length(name) > 31)
        return bad(L"a sheet name has at most 31 characters");
    for (wchar_t c : name)
        if (c == L':' || c == L'\\' || c == L'/' || c == L'?' || c == L'*' || c == L'[' ||
            c == L']')
            return bad(L"a sheet name cannot hold any of : \\ / ? * [ ]");
    // name is not empty here (trimming it left text), so front() and back() are valid.
    if (name.front() == L'\'' || name.back() == L'\'')
        return bad(L"a sheet name cannot begin or end with an apostrophe");
    for (const auto& t : taken)
        if (OxText::equalsNoCase(t, name))
            return bad(L"another sheet has that name");
    return true;
}

size_t OxWorkbookWriter::activeSheet() const {
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].visibility == OxWorkbookSheetInfo::Visible)
            return i;
    // With no visible sheet the first is used; commit refuses that case anyway.
    return 0;
}

bool OxWorkbookWriter::addSheet(const std::wstring& name,
                                OxWorkbookSheetInfo::Visibility visibility) {
    return guarded([&] {
        if (m_done)
            OxWorkbookError::raise(OxWorkbookError::Invalid, L"the workbook is already written");
        std::vector<std::wstring> taken;
        for (const auto& s : m_sheets) taken.push_back(s.name);
        OxWorkbookError e;
        // checkSheetName reports through an out parameter; throwing it lets guarded store it like
        // any other failure.
        if (!checkSheetName(name, taken, e))
            throw e;
        // doAddSheet runs before the sheet is recorded, so a failure there leaves m_sheets as it
        // was.
        doAddSheet(name, visibility);
        m_sheets.push_back({name, visibility});
        // A new sheet starts a fresh row order, so it may begin again at row 0.
        m_rowWritten = false;
    });
}

void OxWorkbookWriter::check(const OxWorkbookRow& row) const {
    if (m_sheets.empty())
        OxWorkbookError::raise(OxWorkbookError::Invalid, L"rows need a sheet: add one first");
    // Indexes are zero-based and messages show them plus one: with 65536 rows, index 65536 is
    // reported as row 65537.
    if (row.index >= m_maxRows)
        OxWorkbookError::raise(
            OxWorkbookError::Limit,
            oxFormat(L"row %d does not fit: a sheet of this format holds at most %d rows",
                     static_cast<unsigned long long>(row.index) + 1, m_maxRows));
    // Strictly ascending within the current sheet; repeating an index is refused too.
    if (m_rowWritten && row.index <= m_lastRow)
        OxWorkbookError::raise(OxWorkbookError::Invalid,
                               oxFormat(L"rows must be written in ascending order (row %d after "
                                        L"row %d)",
                                        static_cast<unsigned long long>(row.index) + 1,
                                        static_cast<unsigned long long>(m_lastRow) + 1));
    bool first = true;
    uint32_t last = 0;
    for (const OxWorkbookCell& c : row.cells) {
        // Empty cells skip every check, ordering included.
        if (c.type == OxWorkbookCell::Empty)
            continue;
        // Built before the checks so each message names the cell: column 2 of row index 4 is "C5".
        const std::wstring where = columnName(c.column) + std::to_wstring(row.index + 1ull);
        if (c.column >= m_maxColumns)
            OxWorkbookError::raise(
                OxWorkbookError::Limit,
                oxFormat(L"cell %s does not fit: a sheet of this format holds at most %d "
                         L"columns",
                         where, m_maxColumns));
        // Strictly ascending, so two cells in one column are refused.
        if (!first && c.column <= last)
            OxWorkbookError::raise(
                OxWorkbookError::Invalid,
                oxFormat(L"cells must be in ascending column order (at %s)", where));
        if ((c.type == OxWorkbookCell::Number || c.type == OxWorkbookCell::Date) &&
            !std::isfinite(c.number))
            OxWorkbookError::raise(
                OxWorkbookError::Invalid,
                oxFormat(L"cell %s: a workbook cannot hold an infinite or undefined number",
                         where));
        // Measured in UTF-16 units, matching kMaxTextLength.
        if (c.type == OxWorkbookCell::Text && utf16Length(c.text) > kMaxTextLength)
            OxWorkbookError::raise(
                OxWorkbookError::Limit,
                oxFormat(L"cell %s: a text has at most %d characters (it has %d)", where,
                         kMaxTextLength, utf16Length(c.text)));
        first = false;
        last = c.column;
    }
}

bool OxWorkbookWriter::writeRow(const OxWorkbookRow& row) {
    return guarded([&] {
        if (m_done)
            OxWorkbookError::raise(OxWorkbookError::Invalid, L"the workbook is already written");
        check(row);
        doWriteRow(row);
        // The order state changes only after doWriteRow succeeds.
        m_rowWritten = true;
        m_lastRow = row.index;
    });
}

bool OxWorkbookWriter::commit() {
    return guarded([&] {
        if (m_done)
            OxWorkbookError::raise(OxWorkbookError::Invalid, L"the workbook is already written");
        if (m_sheets.empty())
            OxWorkbookError::raise(OxWorkbookError::Invalid,
                                   L"a workbook needs at least one sheet");
        // Refuses a workbook whose sheets are all Hidden or VeryHidden.
        bool visible = false;
        for (const auto& s : m_sheets)
            visible = visible || s.visibility == OxWorkbookSheetInfo::Visible;
        if (!visible)
            OxWorkbookError::raise(OxWorkbookError::Invalid,
                                   L"a workbook needs at least one visible sheet");
        doCommit();
        // Set only after doCommit succeeds; every later call then fails as already written.
        m_done = true;
    });
}
