/*
 * Maps a workbook's sheets and ranges onto engine tables and back. Helpers parse region text into
 * OxWorkbookRegion rectangles, which travel through the catalog as tab-separated place text. Each
 * table read from the file gets a SheetSource. On first use it reads its region whole under a
 * mutex, derives column names and types, and hands out SheetCursor objects that walk the stored
 * rows one sheet row at a time, turning cells into SQLite results or variants.
 * OxFileStoreWorkbook::load registers sheets and defined names, the catalog hooks keep places in
 * step with creates and renames, and write passes every table to the workbook writer and then
 * records the new places.
 */
#include "platform/ado/OxFileStoreWorkbook.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxFileSchema.h"
#include "platform/ado/OxFileWorkbookWriter.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"
#include "platform/workbook/OxWorkbookReader.h"
#include "platform/workbook/OxWorkbookWriter.h"
#include "platform/workbook/OxXlsWriter.h"

namespace {
// The generic failure result carried by every provider error raised here; the Jet error number
// passed to fail is what tells the cases apart.
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Raises the provider error with the shared failure result and the given Jet error number; it
// never returns.
[[noreturn]] void fail(const std::wstring& message, int32_t jetError) {
    throw OxAdoProviderError(kUnspecified, message, jetError);
}

// Narrows a Jet type to the byte that OxFileColumn::type stores and the cursors cast back.
uint8_t T(OxJetType t) {
    return static_cast<uint8_t>(t);
}

// "AB" -> 27 (from 1); 0 when it is no column.
uint32_t columnNumber(std::wstring_view letters) {
    // Base 26 with no zero digit, case-insensitive: "AA" gives 1*26+1 = 27 and "XFD" gives
    // (24*26+6)*26+4 = 16384, the last column parseCell accepts. Once the value passes 100000, any
    // further letter returns 0, which keeps the product far inside uint32_t. An empty view gives
    // 0.
    uint32_t n = 0;
    for (wchar_t c : letters) {
        const wchar_t u = OxText::toUpper(c);
        if (u < L'A' || u > L'Z' || n > 100000)
            return 0;
        n = n * 26 + static_cast<uint32_t>(u - L'A' + 1);
    }
    return n;
}

// Builds letters from the right as base-26 digits with no zero: column 26 makes n = 27, giving
// 'A', then n = 1, giving another 'A', so "AA"; column 0 gives "A".
std::wstring columnLetters(uint32_t column) {
    std::wstring out;
    for (uint32_t n = column + 1; n > 0; n = (n - 1) / 26)
        out.insert(out.begin(), static_cast<wchar_t>(L'A' + (n - 1) % 26));
    return out;
}

// "$A$1" or "A" (a whole column) or "1" (a whole row): column and row from 0, each -1
// when absent. False when it is no reference.
bool parseCell(std::wstring_view ref, long& row, long& col) {
    // Reads an optional '$', a run of letters, an optional '$' and a run of digits in that order,
    // and needs the whole text used. For "$B$3" the letters give column 2 and the digits row 3, so
    // col = 1 and row = 2; "A" gives col 0 with row -1.
    size_t i = 0;
    auto skipDollar = [&] {
        if (i < ref.size() && ref[i] == L'$')
            ++i;
    };
    skipDollar();
    const size_t letters = i;
    while (i < ref.size() && std::iswalpha(static_cast<wint_t>(ref[i]))) ++i;
    const uint32_t c = columnNumber(ref.substr(letters, i - letters));
    skipDollar();
    const size_t digits = i;
    uint64_t r = 0;
    // Digits stop accumulating once r reaches 100000000; a longer number leaves i short of the end
    // and is refused below.
    while (i < ref.size() && ref[i] >= L'0' && ref[i] <= L'9' && r < 100000000)
        r = r * 10 + static_cast<uint64_t>(ref[i++] - L'0');
    if (i != ref.size() || (i == letters))
        return false;
    if (letters == digits && c == 0)
        return false;
    // Columns past 16384 and rows outside 1..1048576 become -1, and the final test then refuses a
    // reference that wrote such a part.
    col = c > 0 && c <= 16384 ? static_cast<long>(c) - 1 : -1;
    row = i > digits && r >= 1 && r <= 1048576 ? static_cast<long>(r) - 1 : -1;
    return (col >= 0 || c == 0) && (row >= 0 || i == digits) && (col >= 0 || row >= 0);
}

// A single cell stands for a one-cell range. "A:D" has no rows, so r1 becomes 0 and r2 the sheet's
// last row 1048575, which SheetSource::load later cuts to the last used row. Ends are put in
// order, so "B5:A2" gives rows 1..4 and columns 0..1.
bool parseRange(std::wstring_view ref, OxWorkbookRegion& out) {
    const size_t colon = ref.find(L':');
    long r1, c1, r2, c2;
    if (!parseCell(ref.substr(0, colon), r1, c1))
        return false;
    if (colon == std::wstring_view::npos) {
        r2 = r1;
        c2 = c1;
    } else if (!parseCell(ref.substr(colon + 1), r2, c2)) {
        return false;
    }
    if (c1 < 0 || c2 < 0)
        return false;  // whole rows: no table shape
    if (r1 < 0)
        r1 = 0;
    if (r2 < 0)
        r2 = 1048575;
    out.firstRow = static_cast<uint32_t>(std::min(r1, r2));
    out.lastRow = static_cast<uint32_t>(std::max(r1, r2));
    out.firstCol = static_cast<uint32_t>(std::min(c1, c2));
    out.lastCol = static_cast<uint32_t>(std::max(c1, c2));
    return true;
}

// A quoted name loses its outer quotes and has each doubled quote halved: "'It''s'" becomes
// "It's". Anything else comes back unchanged.
std::wstring unquoteSheet(std::wstring sheet) {
    if (sheet.size() >= 2 && sheet.front() == L'\'' && sheet.back() == L'\'') {
        sheet = sheet.substr(1, sheet.size() - 2);
        OxText::replaceAll(sheet, L"''", L"'");
    }
    return sheet;
}

// Returns the tab-separated field at the given 0-based index, or an empty string when there are
// fewer fields; fromPlace reads place() text back this way.
std::wstring split(const std::wstring& s, size_t field) {
    size_t start = 0;
    for (size_t i = 0; i < field; ++i) {
        start = s.find(L'\t', start);
        if (start == std::wstring::npos)
            return {};
        ++start;
    }
    const size_t end = s.find(L'\t', start);
    return s.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// A column name a header cell gives, with the characters Jet keeps out of names replaced.
std::wstring headerName(std::wstring text) {
    // Trims, maps '.', '[' and ']' to '#', '(' and ')', maps '!', '`' and control characters to
    // '_', and cuts the result to 64 characters. An empty result is later replaced by an F name in
    // describe.
    text = OxText::trim(text);
    for (wchar_t& c : text) {
        if (c == L'.')
            c = L'#';
        else if (c == L'[')
            c = L'(';
        else if (c == L']')
            c = L')';
        else if (c == L'!' || c == L'`' || c < 0x20)
            c = L'_';
    }
    if (text.size() > 64)
        text.resize(64);
    return text;
}

// The one value of a cell, as its column's type holds it.
enum class Kind { Empty, Number, Date, Boolean, Text };

// A Date cell whose value does not convert to a valid date and time counts as a Number, so such a
// cell never makes its column a DateTime column.
Kind kindOf(const OxWorkbookCell& c, bool date1904) {
    switch (c.type) {
        case OxWorkbookCell::Empty:
            return Kind::Empty;
        case OxWorkbookCell::Number:
            return Kind::Number;
        case OxWorkbookCell::Date:
            return c.toDateTime(date1904).getStatus() == OxDateTime::valid ? Kind::Date
                                                                           : Kind::Number;
        case OxWorkbookCell::Boolean:
            return Kind::Boolean;
        default:
            return Kind::Text;
    }
}

// Whole numbers below 1e15 print with no decimals ("42"). Others first try 15 significant digits
// and fall back to 17 when that text does not read back as the same double, as for 1.0/3, whose
// 15-digit text 0.333333333333333 differs.
std::wstring numberText(double v) {
    char buf[40];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.15g", v);
        if (std::strtod(buf, nullptr) != v)
            std::snprintf(buf, sizeof buf, "%.17g", v);
    }
    return OxText::fromUtf8(buf);
}

std::wstring textOfCell(const OxWorkbookCell& c, bool date1904) {
    switch (kindOf(c, date1904)) {
        case Kind::Number:
            return c.type == OxWorkbookCell::Date ? numberText(c.number) : numberText(c.number);
        case Kind::Date: {
            const double serial = c.toDateTime(date1904).serial();
            // A serial in [0, 1) has no date part, so only its time is formatted.
            const bool timeOnly = serial >= 0 && serial < 1;
            return OxText::fromUtf8(OxWorkbookCell::formatIsoDate(serial, timeOnly));
        }
        case Kind::Boolean:
            return c.boolean() ? L"TRUE" : L"FALSE";
        case Kind::Text:
            // Error cells show their error text; any other cell that falls to Text shows its
            // stored text.
            return c.type == OxWorkbookCell::Error ? OxWorkbookCell::errorText(c.errorCode())
                                                   : c.text;
        case Kind::Empty:
            break;
    }
    return {};
}

// The cells of a region, read whole when first needed.
class SheetSource;
// Walks a loaded SheetSource one sheet row at a time from the first data row. m_cells maps each
// column of the region to the current row's cell or null, and those pointers point into the
// source's rows, so the source must outlive the cursor.
class SheetCursor : public OxFileSourceCursor {
public:
    SheetCursor(const SheetSource& source);
    bool next() override;
    void result(sqlite3_context* c, int column) override;
    OxVariant value(int column) override;

private:
    const SheetSource& m_source;
    size_t m_nextRow = 0;  // in m_source's rows
    uint32_t m_row = 0;    // the sheet row of the current table row
    bool m_started = false;
    std::vector<const OxWorkbookCell*> m_cells;
    // Reused scratch space for the UTF-8 form of text results.
    std::string m_buffer;
};

// One table's cells in one region of the file. Every public entry that needs the data calls load
// first, which reads the region once under m_mutex; after that m_rows, m_columns and m_region stay
// fixed, and cursors read them without locking.
class SheetSource : public OxFileSource {
public:
    SheetSource(std::wstring path, OxWorkbookRegion region, bool header)
        : m_path(std::move(path)), m_region(std::move(region)), m_header(header) {}

    const std::vector<OxFileColumn>& columns() override {
        load();
        return m_columns;
    }
    std::unique_ptr<OxFileSourceCursor> cursor() override {
        load();
        return std::make_unique<SheetCursor>(*this);
    }
    int64_t rowCountHint() override {
        std::lock_guard lock(m_mutex);
        // -1 means unknown until loaded. Once loaded, a region of rows 0..9 with a header gives 10
        // - 1 = 9 rows, blank rows in between included.
        return m_loaded ? static_cast<int64_t>(m_region.lastRow + 1 - dataStart()) : -1;
    }
    // The region as the file has it (a whole sheet's extent once read).
    OxWorkbookRegion region() {
        load();
        return m_region;
    }

    // The first sheet row that holds data; with a header, the region's first row is the header.
    uint32_t dataStart() const { return m_region.firstRow + (m_header ? 1 : 0); }
    const std::vector<OxWorkbookRow>& rows() const { return m_rows; }
    const OxWorkbookRegion& loadedRegion() const { return m_region; }
    bool date1904() const { return m_date1904; }

private:
    // Fails with Jet error 3274 when the file or sheet cannot be read and 3011 when the sheet is
    // missing. Keeps only cells inside the region, or every cell of a whole sheet, drops rows left
    // with none, and tracks the used rows and columns as it goes.
    void load() {
        std::lock_guard lock(m_mutex);
        if (m_loaded)
            return;
        OxWorkbookError error;
        auto reader = OxWorkbookReader::open(m_path, error);
        if (!reader)
            fail(L"The workbook cannot be read: " + error.message(), 3274);
        m_date1904 = reader->info().date1904;
        // By name: a rewritten file may hold its sheets in other places.
        const int sheet = reader->findSheet(m_region.sheet);
        if (sheet < 0)
            fail(L"The workbook has no sheet '" + m_region.sheet + L"'.", 3011);
        if (!reader->beginSheet(static_cast<size_t>(sheet)))
            fail(L"The sheet cannot be read: " + reader->error().message(), 3274);
        OxWorkbookRow row;
        bool first = true;
        uint32_t lastRow = 0, firstCol = UINT32_MAX, lastCol = 0, firstRow = 0;
        while (reader->nextRow(row)) {
            if (!m_region.wholeSheet &&
                (row.index < m_region.firstRow || row.index > m_region.lastRow))
                continue;
            OxWorkbookRow kept;
            kept.index = row.index;
            for (OxWorkbookCell& c : row.cells)
                if (m_region.wholeSheet ||
                    (c.column >= m_region.firstCol && c.column <= m_region.lastCol))
                    kept.cells.push_back(std::move(c));
            if (kept.cells.empty())
                continue;
            if (first)
                firstRow = kept.index;
            first = false;
            lastRow = kept.index;
            // The front and back cells give the row's column span, which holds when a row's cells
            // come in column order.
            firstCol = std::min(firstCol, kept.cells.front().column);
            lastCol = std::max(lastCol, kept.cells.back().column);
            m_rows.push_back(std::move(kept));
        }
        if (reader->error())
            fail(L"The sheet cannot be read: " + reader->error().message(), 3274);
        if (m_region.wholeSheet) {
            // An empty sheet becomes a one-cell region flagged m_empty, so cursors return no rows
            // and describe makes a single text column F1.
            if (first) {
                m_region.firstRow = m_region.firstCol = 0;
                m_region.lastCol = 0;
                m_region.lastRow = 0;
                m_empty = true;
            } else {
                m_region.firstRow = firstRow;
                m_region.lastRow = lastRow;
                m_region.firstCol = firstCol;
                m_region.lastCol = lastCol;
            }
        } else if (m_region.lastRow == 1048575) {
            // A range of whole columns ends with its last used row.
            m_region.lastRow = first ? m_region.firstRow : std::max(lastRow, m_region.firstRow);
        }
        // describe needs the final region, so it runs after the extent is settled and before
        // m_loaded lets other callers through.
        describe();
        m_loaded = true;
    }

    void describe() {
        const uint32_t width = m_region.lastCol - m_region.firstCol + 1;
        std::vector<std::wstring> names(width);
        // Header names come only from a row stored at the region's first row; when that row is
        // blank, every column gets an F name.
        if (m_header && !m_empty && !m_rows.empty() && m_rows.front().index == m_region.firstRow)
            for (const OxWorkbookCell& c : m_rows.front().cells)
                names[c.column - m_region.firstCol] = headerName(textOfCell(c, m_date1904));
        // Blank names, and names equal ignoring case to an earlier one, become F plus the 1-based
        // column: headers "Id", "id" and "" give Id, F2 and F3.
        for (uint32_t i = 0; i < width; ++i) {
            bool taken = names[i].empty();
            for (uint32_t j = 0; j < i && !taken; ++j)
                taken = OxText::equalsNoCase(names[j], names[i]);
            if (taken)
                names[i] = L"F" + std::to_wstring(i + 1);
        }
        // The kinds of every cell below the header decide each column's type.
        std::vector<unsigned> kinds(width, 0);
        // kinds holds one bit per Kind for each column; longest tracks text lengths, with an error
        // cell counted as 7.
        std::vector<size_t> longest(width, 0);
        for (const OxWorkbookRow& row : m_rows) {
            if (row.index < dataStart())
                continue;
            for (const OxWorkbookCell& c : row.cells) {
                const uint32_t i = c.column - m_region.firstCol;
                const Kind k = kindOf(c, m_date1904);
                // A stored Empty cell sets the Empty bit too, so an empty cell among numbers keeps
                // the column from being Double.
                kinds[i] |= 1u << static_cast<unsigned>(k);
                if (k == Kind::Text)
                    longest[i] =
                        std::max(longest[i], c.type == OxWorkbookCell::Error ? 7 : c.text.size());
            }
        }
        for (uint32_t i = 0; i < width; ++i) {
            OxFileColumn col;
            col.name = names[i];
            col.nullable = true;
            const unsigned k = kinds[i];
            auto only = [&](Kind kind) { return k == (1u << static_cast<unsigned>(kind)); };
            // A single kind bit gives a typed column. A column with no cells below the header, or
            // with any mix of kinds, goes to the text branch.
            if (only(Kind::Number)) {
                col.type = T(OxJetType::Double);
            } else if (only(Kind::Date)) {
                col.type = T(OxJetType::DateTime);
            } else if (only(Kind::Boolean)) {
                col.type = T(OxJetType::Boolean);
            } else {
                // Text, nothing, or a mix: text, every value kept as it shows.
                size_t width2 = longest[i];
                // When other kinds share the column, their shown text may be longer than any Text
                // cell, so every cell of the column is measured again.
                if (k & ~(1u << static_cast<unsigned>(Kind::Text)))
                    for (const OxWorkbookRow& row : m_rows)
                        if (row.index >= dataStart())
                            for (const OxWorkbookCell& c : row.cells)
                                if (c.column - m_region.firstCol == i)
                                    width2 = std::max(width2, textOfCell(c, m_date1904).size());
                // Text longer than 255 characters makes a Memo column with size 0; otherwise a
                // Text column of size 255.
                col.type = width2 > 255 ? T(OxJetType::Memo) : T(OxJetType::Text);
                col.size = width2 > 255 ? 0 : 255;
            }
            m_columns.push_back(std::move(col));
        }
    }

    std::wstring m_path;
    OxWorkbookRegion m_region;
    bool m_header;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_empty = false;
    bool m_date1904 = false;
    std::vector<OxWorkbookRow> m_rows;
    std::vector<OxFileColumn> m_columns;
    friend class SheetCursor;
};

SheetCursor::SheetCursor(const SheetSource& source) : m_source(source) {}

bool SheetCursor::next() {
    const OxWorkbookRegion& r = m_source.loadedRegion();
    if (m_source.m_empty)
        return false;
    // The first call starts at dataStart and each later call moves one sheet row on, so blank rows
    // inside the region come back as rows of nulls.
    m_row = m_started ? m_row + 1 : m_source.dataStart();
    m_started = true;
    // A header-only region has dataStart past lastRow, so it yields no rows.
    if (m_row > r.lastRow || m_row < r.firstRow)
        return false;
    const auto& rows = m_source.rows();
    while (m_nextRow < rows.size() && rows[m_nextRow].index < m_row) ++m_nextRow;
    m_cells.assign(r.lastCol - r.firstCol + 1, nullptr);
    if (m_nextRow < rows.size() && rows[m_nextRow].index == m_row)
        for (const OxWorkbookCell& c : rows[m_nextRow].cells) m_cells[c.column - r.firstCol] = &c;
    return true;
}

// Converts by the column's decided type, not the cell's: in a text column every non-text cell is
// shown as textOfCell gives it.
OxVariant SheetCursor::value(int column) {
    const OxWorkbookCell* c = m_cells[static_cast<size_t>(column)];
    if (!c || c->type == OxWorkbookCell::Empty)
        return OxVariant::null();
    const bool date1904 = m_source.date1904();
    switch (static_cast<OxJetType>(m_source.m_columns[static_cast<size_t>(column)].type)) {
        case OxJetType::Double:
            return OxVariant(c->number);
        case OxJetType::DateTime:
            return OxVariant(c->toDateTime(date1904));
        case OxJetType::Boolean:
            return OxVariant(c->boolean());
        default:
            return OxVariant(c->type == OxWorkbookCell::Text ? c->text : textOfCell(*c, date1904));
    }
}

void SheetCursor::result(sqlite3_context* ctx, int column) {
    const OxWorkbookCell* c = m_cells[static_cast<size_t>(column)];
    if (!c || c->type == OxWorkbookCell::Empty) {
        sqlite3_result_null(ctx);
        return;
    }
    const bool date1904 = m_source.date1904();
    switch (static_cast<OxJetType>(m_source.m_columns[static_cast<size_t>(column)].type)) {
        case OxJetType::Double:
            sqlite3_result_double(ctx, c->number);
            return;
        case OxJetType::DateTime:
            // Dates go to SQLite as their serial number.
            sqlite3_result_double(ctx, c->toDateTime(date1904).serial());
            return;
        case OxJetType::Boolean:
            // True goes to SQLite as -1 and false as 0.
            sqlite3_result_int(ctx, c->boolean() ? -1 : 0);
            return;
        default: {
            const std::wstring text =
                c->type == OxWorkbookCell::Text ? std::wstring() : textOfCell(*c, date1904);
            const std::wstring& t = c->type == OxWorkbookCell::Text ? c->text : text;
            // Four bytes per wchar_t covers the longest UTF-8 form of any unit.
            m_buffer.resize(t.size() * 4);
            const size_t n = OxText::encodeUtf8(t, m_buffer.data());
            // SQLITE_TRANSIENT makes SQLite copy the text, so m_buffer may be overwritten on the
            // next call.
            sqlite3_result_text64(ctx, m_buffer.data(), n, SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}
}  // namespace

// Tries each '$' from the right as the split between sheet and range, so a '$' inside the range is
// passed over. For "Sheet1$A$1:B2" the last '$' leaves "1:B2", which is refused, and the one
// before gives sheet "Sheet1" with range A1:B2. A '$' at index 0 is never a split.
bool OxWorkbookRegion::parseRangeTable(const std::wstring& name, OxWorkbookRegion& out) {
    for (size_t dollar = name.rfind(L'$'); dollar != std::wstring::npos && dollar > 0;
         dollar = name.rfind(L'$', dollar - 1)) {
        OxWorkbookRegion r;
        if (dollar + 1 < name.size() && parseRange(std::wstring_view(name).substr(dollar + 1), r)) {
            r.sheet = unquoteSheet(name.substr(0, dollar));
            // An empty sheet part after unquoting ends the search with false.
            if (r.sheet.empty())
                return false;
            out = r;
            return true;
        }
        if (dollar == 0)
            break;
    }
    return false;
}

// Trims, drops a leading '=', and splits at the last '!': for "='Sheet 1'!$A$1:$B$9" the sheet is
// "Sheet 1" and the region covers rows 0..8 and columns 0..1.
bool OxWorkbookRegion::parseFormula(const std::wstring& formula, OxWorkbookRegion& out) {
    std::wstring f = OxText::trim(formula);
    if (!f.empty() && f.front() == L'=')
        f.erase(0, 1);
    const size_t bang = f.rfind(L'!');
    if (bang == std::wstring::npos || bang == 0)
        return false;
    OxWorkbookRegion r;
    if (!parseRange(std::wstring_view(f).substr(bang + 1), r))
        return false;
    r.sheet = unquoteSheet(f.substr(0, bang));
    if (r.sheet.empty() || r.sheet.find(L'[') != std::wstring::npos)
        return false;  // another workbook's cells
    out = r;
    return true;
}

std::wstring OxWorkbookRegion::formula() const {
    // A sheet name stays bare only when it is non-empty, does not start with a digit and holds
    // only letters, digits and '_'. Otherwise it is quoted with inner quotes doubled, so "It's"
    // gives "'It''s'". "Sheet 1" over rows 0..8 and columns 0..1 gives "'Sheet 1'!$A$1:$B$9".
    bool plain = !sheet.empty() && !(sheet[0] >= L'0' && sheet[0] <= L'9');
    for (wchar_t c : sheet) plain = plain && (std::iswalnum(static_cast<wint_t>(c)) || c == L'_');
    std::wstring s = sheet;
    if (!plain) {
        OxText::replaceAll(s, L"'", L"''");
        s = L"'" + s + L"'";
    }
    return s + L"!$" + columnLetters(firstCol) + L"$" + std::to_wstring(firstRow + 1) + L":$" +
           columnLetters(lastCol) + L"$" + std::to_wstring(lastRow + 1);
}

std::wstring OxWorkbookRegion::place() const {
    // Eight tab-separated fields: sheet, firstRow, firstCol, lastRow, lastCol, the whole-sheet
    // flag as 1 or 0, the defined name and the source index.
    return sheet + L"\t" + std::to_wstring(firstRow) + L"\t" + std::to_wstring(firstCol) + L"\t" +
           std::to_wstring(lastRow) + L"\t" + std::to_wstring(lastCol) + L"\t" +
           (wholeSheet ? L"1" : L"0") + L"\t" + definedName + L"\t" + std::to_wstring(source);
}

OxWorkbookRegion OxWorkbookRegion::fromPlace(const std::wstring& place) {
    OxWorkbookRegion r;
    auto number = [&](size_t field) {
        // Missing or non-numeric fields read as 0; an empty source field gives -1, the value of a
        // region with no source.
        return static_cast<uint32_t>(std::wcstoul(split(place, field).c_str(), nullptr, 10));
    };
    r.sheet = split(place, 0);
    r.firstRow = number(1);
    r.firstCol = number(2);
    r.lastRow = number(3);
    r.lastCol = number(4);
    r.wholeSheet = split(place, 5) == L"1";
    r.definedName = split(place, 6);
    const std::wstring source = split(place, 7);
    r.source = source.empty() ? -1 : std::wcstol(source.c_str(), nullptr, 10);
    return r;
}

std::wstring OxFileStoreWorkbook::cellText(const OxWorkbookCell& cell, bool date1904) {
    return textOfCell(cell, date1904);
}

OxFileStoreWorkbook::OxFileStoreWorkbook(std::wstring path, Settings settings)
    : OxFileStore(std::move(path), std::move(settings)) {}

OxFileStoreWorkbook::~OxFileStoreWorkbook() = default;

bool OxFileStoreWorkbook::hasWriter(std::wstring& why) const {
    // Only an .xls that existed before and was not written by this provider is refused; .xlsx
    // files, new files and this provider's own .xls files can be written.
    if (m_info.format == OxWorkbookInfo::Xls && !m_newFile && !m_ownFile) {
        why =
            L"Changing an .xls workbook this provider did not make is not supported: it would "
            L"lose what the file holds beyond its cells. Save the workbook as .xlsx to change it.";
        return false;
    }
    return true;
}

size_t OxFileStoreWorkbook::addRegion(OxWorkbookRegion& region) {
    // The source takes the region as it is now, before any read. The returned index is stored back
    // so the region's place text carries it.
    const size_t n = addSource(std::make_shared<SheetSource>(m_path, region, m_settings.header));
    region.source = static_cast<long>(n);
    return n;
}

void OxFileStoreWorkbook::load(OxFileEngine::Connection& db) {
    struct stat;
    OxWorkbookError error;
    auto reader = OxWorkbookReader::open(m_path, error);
    if (!reader) {
        // An I/O failure on open is taken as a missing file: nothing is registered, and the format
        // comes from the xlsxFormat setting.
        if (error.code() == OxWorkbookError::Io) {
            // A workbook that does not exist yet comes into being with its first table.
            m_newFile = true;
            m_info.format = m_settings.xlsxFormat ? OxWorkbookInfo::Xlsx : OxWorkbookInfo::Xls;
            return;
        }
        // Encrypted files fail with Jet error 3031; any other read failure fails with 3274.
        if (error.code() == OxWorkbookError::Encrypted)
            fail(L"Could not decrypt file: " + error.message(), 3031);
        fail(L"External table is not in the expected format: " + error.message(), 3274);
    }
    m_info = reader->info();
    // An .xls this provider wrote holds nothing it does not model: it may be written whole.
    m_ownFile = m_info.format == OxWorkbookInfo::Xls && m_info.writer == OxXlsWriter::kWriterName;
    OxFileSchema schema(*this, db);
    // Each sheet becomes a whole-sheet table "NAME$"; its extent stays unknown until its source
    // reads it.
    for (const OxWorkbookSheetInfo& sheet : m_info.sheets) {
        OxWorkbookRegion region;
        region.sheet = sheet.name;
        region.wholeSheet = true;
        addRegion(region);
        OxFileTable t;
        t.name = sheet.name + L"$";
        t.kind = L"TABLE";
        t.place = region.place();
        m_originalPlaces.push_back(t.place);
        schema.addSourceTable(t, static_cast<size_t>(region.source));
    }
    for (const OxWorkbookDefinedName& name : m_info.names) {
        OxWorkbookRegion region;
        // Hidden names, names beginning with "_xlnm.", names whose formula is not one range on one
        // sheet, and names over sheets the file lacks make no table.
        if (name.hidden || name.name.rfind(L"_xlnm.", 0) == 0 ||
            !OxWorkbookRegion::parseFormula(name.formula, region))
            continue;
        bool known = false;
        for (const auto& s : m_info.sheets)
            known = known || OxText::equalsNoCase(s.name, region.sheet);
        if (!known)
            continue;
        region.definedName = name.name;
        OxFileTable t;
        // A name of one sheet only is that sheet's: "Sheet1$Name".
        t.name = name.sheet >= 0 && static_cast<size_t>(name.sheet) < m_info.sheets.size()
                     ? m_info.sheets[static_cast<size_t>(name.sheet)].name + L"$" + name.name
                     : name.name;
        // When a table of that name already exists, the earlier one stays and no source is made
        // for this name.
        if (schema.table(t.name))
            continue;
        addRegion(region);
        t.kind = L"TABLE";
        t.place = region.place();
        m_originalPlaces.push_back(t.place);
        schema.addSourceTable(t, static_cast<size_t>(region.source));
    }
}

// Lets a statement name a range such as "Sheet1$A1:D20"; returns false for other names and for
// sheets the file does not hold. The table is of kind RANGE, which write passes over, and it is
// not added to m_originalPlaces.
bool OxFileStoreWorkbook::defineRange(OxFileEngine::Connection& db, const std::wstring& name) {
    OxWorkbookRegion region;
    if (!OxWorkbookRegion::parseRangeTable(name, region))
        return false;
    bool known = false;
    for (const auto& s : m_info.sheets) known = known || OxText::equalsNoCase(s.name, region.sheet);
    if (!known)
        return false;
    addRegion(region);
    OxFileSchema schema(*this, db);
    OxFileTable t;
    t.name = name;
    t.kind = L"RANGE";
    t.place = region.place();
    schema.addSourceTable(t, static_cast<size_t>(region.source));
    return true;
}

std::wstring OxFileStoreWorkbook::otherNameOf(const std::wstring& name) const {
    // The empty name and names already ending in '$' have no other name.
    if (name.empty() || name.back() == L'$')
        return {};
    // A name the file gives a range, also one dropped since, never means the sheet.
    for (const std::wstring& place : m_originalPlaces)
        if (OxText::equalsNoCase(OxWorkbookRegion::fromPlace(place).definedName, name))
            return {};
    // So "Data" also finds the sheet table "Data$".
    return name + L"$";
}

// Always throws, with Jet error 3027, so no view is ever created in a workbook.
void OxFileStoreWorkbook::viewCreated(const OxFileTable& view) {
    // A workbook has no place for a statement: the view would be gone once the file is closed.
    fail(L"A workbook cannot keep the view '" + view.name + L"'.", 3027);
}

void OxFileStoreWorkbook::tableCreated(OxFileEngine::Connection& db, OxFileTable& t) {
    OxFileSchema schema(*this, db);
    OxWorkbookRegion region;
    // A name ending in '$' makes a whole-sheet table on the sheet without the '$'. Any other name
    // makes a sheet of that name with a defined name over the table: "Data$" gives sheet "Data",
    // and "Orders" gives sheet "Orders" with defined name "Orders".
    const bool sheetTable = t.name.size() > 1 && t.name.back() == L'$';
    region.sheet = sheetTable ? t.name.substr(0, t.name.size() - 1) : t.name;
    std::vector<std::wstring> taken;
    // Every sheet named in a catalog place counts as taken when the writer checks the new sheet
    // name; a refused name fails with Jet error 3010.
    for (const OxFileTable& other : schema.tables()) {
        const OxWorkbookRegion r = OxWorkbookRegion::fromPlace(other.place);
        if (!r.sheet.empty())
            taken.push_back(r.sheet);
    }
    OxWorkbookError error;
    if (!OxWorkbookWriter::checkSheetName(region.sheet, taken, error))
        fail(L"Table '" + t.name + L"' cannot be a sheet: " + error.message(), 3010);
    region.firstRow = region.firstCol = 0;
    region.lastRow = 0;  // the header row
    // The region starts as the header row only: a table of three columns covers A1:C1.
    region.lastCol = t.columns.empty() ? 0 : static_cast<uint32_t>(t.columns.size() - 1);
    region.wholeSheet = sheetTable;
    if (!sheetTable)
        region.definedName = t.name;
    t.place = region.place();
}

void OxFileStoreWorkbook::tableRenamed(OxFileEngine::Connection&, const OxFileTable& before,
                                       OxFileTable& after) {
    OxWorkbookRegion region = OxWorkbookRegion::fromPlace(before.place);
    // A sheet table must keep the NAME$ form and renames its sheet; a defined-name table renames
    // only the name and keeps its sheet. A bad sheet table name fails with Jet error 3125.
    if (region.wholeSheet) {
        if (after.name.size() < 2 || after.name.back() != L'$')
            fail(L"A sheet's table is named NAME$: '" + after.name + L"' is not.", 3125);
        region.sheet = after.name.substr(0, after.name.size() - 1);
    } else {
        region.definedName = after.name;
    }
    after.place = region.place();
}

void OxFileStoreWorkbook::write(OxFileEngine::Connection& db) {
    OxFileSchema schema(*this, db);
    // A workbook this store made holds nothing it does not model: it is written whole.
    const bool whole = m_newFile || m_ownFile;
    OxFileWorkbookWriter writer(m_path, m_info, whole, m_settings.header, db);
    // The writer gets every region the file held when it was read, to compare against the tables
    // written below.
    for (const std::wstring& place : m_originalPlaces)
        writer.addOriginal(OxWorkbookRegion::fromPlace(place));
    std::vector<std::pair<std::wstring, OxWorkbookRegion>> written;
    for (const OxFileTable& entry : schema.tables()) {
        // Looks the table up again by name and writes only tables of kind TABLE, so RANGE tables
        // are not written.
        const OxFileTable* t = schema.table(entry.name);
        if (!t || t->kind != L"TABLE")
            continue;
        OxWorkbookRegion region = OxWorkbookRegion::fromPlace(t->place);
        OxFileWorkbookWriter::Original original;
        // Only a region with a source index can have cells read from the file; a table created by
        // a statement has none and is rewritten from the engine alone.
        SheetSource* source =
            region.source >= 0
                ? dynamic_cast<SheetSource*>(this->source(static_cast<size_t>(region.source)))
                : nullptr;
        if (source) {
            original.region = source->region();  // reads the sheet if no statement did yet
            original.rows = &source->rows();
            original.date1904 = source->date1904();
            if (region.wholeSheet) {
                const std::wstring sheet = region.sheet;
                region = original.region;
                region.sheet = sheet;  // a rename keeps the cells' place
            }
            original.region.source = region.source;
        }
        // A table read from the file and not changed is kept as the file has it, unless the whole
        // file is being written.
        if (t->source >= 0 && !t->changed && !whole) {
            writer.keep(source ? original.region : region);
            written.emplace_back(t->name, source ? original.region : region);
            continue;
        }
        // The writer returns where the table's cells now are; the source index is carried over so
        // the next write can still reach the read cells.
        OxWorkbookRegion after = writer.rewrite(region, *t, source ? &original : nullptr);
        after.source = region.source;
        written.emplace_back(t->name, after);
    }
    writer.commit();
    // The file now is what the engine holds: the next write starts from it.
    m_ownFile = m_ownFile || m_newFile;
    m_newFile = false;
    m_originalPlaces.clear();
    // The written regions become both the catalog places and the originals for the next write, and
    // every changed flag is then cleared.
    for (auto& [name, region] : written) {
        schema.setPlace(name, region.place());
        m_originalPlaces.push_back(region.place());
    }
    db.exec("UPDATE \"ox.tables\" SET changed = 0");
}
