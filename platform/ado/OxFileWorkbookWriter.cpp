/*
 * Turns the engine tables of a workbook store back into its file. Callers first record every table
 * the file held (addOriginal), the tables left as they are (keep) and each table to write
 * (rewrite, which also works out the region it will cover). commit then either writes a new
 * workbook through the workbook writer or opens the existing .xlsx package and patches it in
 * place. In both paths TableRows reads an engine table in rowid order, optionally after a header
 * row of column names, and cellOf turns each engine value into a workbook cell. Every refusal is
 * raised as OxAdoProviderError through fail.
 */
#include "platform/ado/OxFileWorkbookWriter.h"

#include <sqlite3.h>

#include <map>

#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/ado/OxJetSqlRenderer.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"
#include "platform/workbook/OxWorkbookSheet.h"
#include "platform/workbook/OxWorkbookWriter.h"
#include "platform/workbook/OxXlsxPackageEditor.h"

namespace {
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Every refusal in this file goes through here, so all of them carry the same result code, message
// prefix and error number.
[[noreturn]] void fail(const std::wstring& message) {
    throw OxAdoProviderError(kUnspecified, L"The workbook cannot be written: " + message, 3027);
}

// An engine value as the cell of a column of the given Jet type.
OxWorkbookCell cellOf(const OxFileEngine::Statement& s, int i, const OxFileColumn& col,
                      uint32_t column) {
    // A NULL engine value becomes a default cell with no column set; TableRows assigns the column
    // afterwards.
    if (s.isNull(i))
        return {};
    const uint8_t type = col.type;
    // number is true for either numeric storage class; the column's Jet type then decides whether
    // it is written as a number, a date or text.
    const bool number = s.type(i) == SQLITE_INTEGER || s.type(i) == SQLITE_FLOAT;
    if (type == static_cast<uint8_t>(OxJetType::Boolean))
        return OxWorkbookCell::makeBoolean(column, s.real(i) != 0);
    if (s.type(i) == SQLITE_INTEGER && !OxJetEngine::isNumberType(type) &&
        type != static_cast<uint8_t>(OxJetType::DateTime) &&
        type != static_cast<uint8_t>(OxJetType::DateTimeExtended))
        // An integer in a text column keeps every digit.
        return OxWorkbookCell::makeText(column, std::to_wstring(s.integer(i)));
    if (s.type(i) == SQLITE_INTEGER) {
        // A cell's number is a double: an integer it cannot hold exactly is refused, not
        // rounded.
        const int64_t v = s.integer(i);
        const double d = static_cast<double>(v);
        // The first test comes before the cast back because converting a double at or beyond 2^63
        // to int64_t is undefined; INT64_MAX itself rounds up to 2^63 and is refused there.
        // Otherwise the round trip catches lost digits: 9007199254740993 becomes
        // 9007199254740992.0, which casts back unequal and fails.
        if (d >= 9223372036854775808.0 || static_cast<int64_t>(d) != v)
            fail(L"the integer " + std::to_wstring(v) + L" of column " + col.name +
                 L" has more digits than a cell's number holds exactly");
    }
    // Integers reach this only after passing the exactness check above.
    if (OxJetEngine::isNumberType(type) && number)
        return OxWorkbookCell::makeNumber(column, s.real(i));
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            if (s.type(i) == SQLITE_INTEGER || s.type(i) == SQLITE_FLOAT) {
                // A date a cell cannot hold as a date would become a plain number.
                const OxDateTime date(s.real(i));
                OxWorkbookCell cell = OxWorkbookCell::fromDateTime(column, date);
                // A type other than Date is how fromDateTime signals a serial outside the
                // workbook's date range.
                if (cell.type != OxWorkbookCell::Date)
                    fail(L"the date " + date.format(L"%Y-%m-%d %H:%M:%S") + L" of column " +
                         col.name + L" is outside the dates a workbook holds");
                return cell;
            }
            break;
        case OxJetType::Binary:
        case OxJetType::OleObject:
            // Only blob values become hex text; a text or number in a binary column falls through
            // to the generic text cases below.
            if (s.type(i) == SQLITE_BLOB) {
                const OxVariant v = s.value(i);
                std::wstring hex;
                OxJetValue::appendHex(hex, v.bytesData(), v.bytesSize());
                return OxWorkbookCell::makeText(column, hex);
            }
            break;
        default:
            break;
    }
    // The number is rendered through cellText, the same rendering sameCell uses when it compares a
    // written text cell with a number cell of the file.
    if (s.type(i) == SQLITE_INTEGER || s.type(i) == SQLITE_FLOAT)
        // A number in a text column keeps every digit.
        return OxWorkbookCell::makeText(
            column,
            OxFileStoreWorkbook::cellText(OxWorkbookCell::makeNumber(column, s.real(i)), false));
    // Whatever is left, such as text stored in any column, is written as its text.
    return OxWorkbookCell::makeText(column, s.text(i));
}

// The rows of an engine table as workbook rows placed at a region's origin.
class TableRows {
public:
    // The statement is prepared here and stepped by next, so the connection and the table must
    // outlive this object. Rows come in rowid order, so the sheet's row order follows the engine's
    // row ids.
    TableRows(OxFileEngine::Connection& db, const OxFileTable& table, const OxWorkbookRegion& at,
              bool header)
        : m_table(table),
          m_at(at),
          m_header(header),
          m_rows(db.handle(),
                 L"SELECT * FROM " + OxJetSqlRenderer::quote(table.name) + L" ORDER BY rowid") {}

    // The next row (the header first); false after the last.
    bool next(OxWorkbookRow& row) {
        row.cells.clear();
        // The header row is produced once, before the first step, at the region's first row.
        if (m_header && !m_headerDone) {
            m_headerDone = true;
            row.index = m_at.firstRow;
            for (size_t i = 0; i < m_table.columns.size(); ++i)
                row.cells.push_back(OxWorkbookCell::makeText(
                    m_at.firstCol + static_cast<uint32_t>(i), m_table.columns[i].name));
            // Counting the header makes the first data row land one row below it.
            ++m_emitted;
            return true;
        }
        if (!m_rows.step())
            return false;
        // A row's index is the origin plus the rows already emitted: with a header at row 5, data
        // rows go to 6, 7 and so on.
        row.index = m_at.firstRow + m_emitted++;
        for (size_t i = 0; i < m_table.columns.size(); ++i) {
            OxWorkbookCell c = cellOf(m_rows, static_cast<int>(i), m_table.columns[i],
                                      m_at.firstCol + static_cast<uint32_t>(i));
            // Set again because a NULL value comes back from cellOf as a default cell; editPackage
            // needs its column to find and clear the old cell at that place.
            c.column = m_at.firstCol + static_cast<uint32_t>(i);
            row.cells.push_back(std::move(c));
        }
        return true;
    }

private:
    // Held by reference: the caller's table must stay alive while rows are read.
    const OxFileTable& m_table;
    OxWorkbookRegion m_at;
    bool m_header;
    bool m_headerDone = false;
    uint32_t m_emitted = 0;
    OxFileEngine::Statement m_rows;
};

// Lets rewrite size the region before any row is read.
int64_t rowCount(OxFileEngine::Connection& db, const std::wstring& table) {
    OxFileEngine::Statement s(db.handle(),
                              L"SELECT COUNT(*) FROM " + OxJetSqlRenderer::quote(table));
    s.step();
    return s.integer(0);
}

// Whether a cell written holds what the file's cell held (a text column holds the text of
// a number or date cell of a mixed column).
bool sameCell(const OxWorkbookCell& was, const OxWorkbookCell& now, bool date1904) {
    // A written text cell matches a number or date cell of the file when it equals the text that
    // cell renders as in the file's date system; an empty file cell never matches a text.
    if (now.type == OxWorkbookCell::Text && was.type != OxWorkbookCell::Text)
        return was.type != OxWorkbookCell::Empty &&
               now.text == OxFileStoreWorkbook::cellText(was, date1904);
    if (was.type == OxWorkbookCell::Date && now.type == OxWorkbookCell::Date)
        return was.toDateTime(date1904).serial() == now.toDateTime(false).serial();
    if (was.type != now.type)
        return false;
    switch (was.type) {
        case OxWorkbookCell::Text:
            return was.text == now.text;
        case OxWorkbookCell::Empty:
            return true;
        default:
            // Number and boolean cells compare by their stored number.
            return was.number == now.number;
    }
}

bool samePlace(const OxWorkbookRegion& a, const OxWorkbookRegion& b) {
    // Whole-sheet regions match on sheet and defined name alone; ranges must also start at the
    // same row and column. Sheet and defined names compare without case.
    return OxText::equalsNoCase(a.sheet, b.sheet) && a.wholeSheet == b.wholeSheet &&
           OxText::equalsNoCase(a.definedName, b.definedName) &&
           (a.wholeSheet || (a.firstRow == b.firstRow && a.firstCol == b.firstCol));
}
}  // namespace

OxFileWorkbookWriter::OxFileWorkbookWriter(std::wstring path, const OxWorkbookInfo& info,
                                           bool wholeFile, bool header,
                                           OxFileEngine::Connection& db)
    : m_path(std::move(path)), m_info(info), m_whole(wholeFile), m_header(header), m_db(db) {}

OxFileWorkbookWriter::~OxFileWorkbookWriter() = default;

// Only recorded; editPackage uses this list at commit to find the original tables that were
// dropped.
void OxFileWorkbookWriter::addOriginal(const OxWorkbookRegion& region) {
    m_original.push_back(region);
}

// Only recorded; a kept region counts as still present when editPackage looks for dropped tables.
void OxFileWorkbookWriter::keep(const OxWorkbookRegion& region) {
    m_kept.push_back(region);
}

OxWorkbookRegion OxFileWorkbookWriter::rewrite(const OxWorkbookRegion& region,
                                               const OxFileTable& table, const Original* original) {
    Written w;
    if (original) {
        w.existed = true;
        // Copied by value, but the rows pointer inside is read at commit, so the rows it points to
        // must outlive commit.
        w.before = *original;
    }
    w.after = region;
    // lastCol is firstCol plus the column count minus one: three columns from column 2 end at 4; a
    // table with no columns ends at its first column.
    w.after.lastCol = region.firstCol + static_cast<uint32_t>(table.columns.size()) -
                      (table.columns.empty() ? 0 : 1);
    // A written header counts as a row: 5 data rows and a header from row 10 end at row 15; an
    // empty table without a header still covers its first row.
    const int64_t rows = rowCount(m_db, table.name) + (m_header ? 1 : 0);
    w.after.lastRow = region.firstRow + static_cast<uint32_t>(rows > 0 ? rows - 1 : 0);
    w.table = table;
    m_written.push_back(w);
    return w.after;
}

// Nothing reaches the file before this call; all earlier calls only record regions.
void OxFileWorkbookWriter::commit() {
    if (m_whole)
        writeWhole();
    else
        editPackage();
}

void OxFileWorkbookWriter::writeWhole() {
    // The sheets in the catalog's order; the tables of each.
    std::vector<std::wstring> sheets;
    // Keyed by lower-cased sheet name, so tables on Data and DATA share one sheet, while sheets
    // keeps the first spelling in order of first appearance.
    std::map<std::wstring, std::vector<const Written*>> bySheet;
    for (const Written& w : m_written) {
        const std::wstring key = OxText::toLower(w.after.sheet);
        if (!bySheet.count(key))
            sheets.push_back(w.after.sheet);
        bySheet[key].push_back(&w);
    }
    if (sheets.empty())
        return;  // a workbook without tables is not written
    OxWorkbookInfo::Format format = m_info.format;
    OxWorkbookError error;
    auto writer = OxWorkbookWriter::create(m_path, format, error);
    if (!writer)
        fail(error.message());
    for (size_t s = 0; s < sheets.size(); ++s) {
        if (!writer->addSheet(sheets[s]))
            fail(writer->error().message());
        const auto& tables = bySheet[OxText::toLower(sheets[s])];
        OxWorkbookRow row;
        // A sheet with a single table is streamed row by row without gathering it first.
        if (tables.size() == 1) {
            TableRows rows(m_db, tables.front()->table, tables.front()->after, m_header);
            while (rows.next(row)) {
                // Empty cells are dropped and a row with none is skipped, so NULL values leave
                // blank cells.
                std::erase_if(row.cells, [](const OxWorkbookCell& c) {
                    return c.type == OxWorkbookCell::Empty;
                });
                if (!row.cells.empty() && !writer->writeRow(row))
                    fail(writer->error().message());
            }
        } else {
            // Several tables on one sheet: gathered first, the later over the earlier.
            OxWorkbookSheet sheet;
            for (const Written* w : tables) {
                TableRows rows(m_db, w->table, w->after, m_header);
                while (rows.next(row))
                    for (const OxWorkbookCell& c : row.cells)
                        if (c.type != OxWorkbookCell::Empty)
                            sheet.setCell(row.index, c);
            }
            // The gathered rows are written in the order sheet.rows holds them.
            for (const OxWorkbookRow& r : sheet.rows)
                if (!writer->writeRow(r))
                    fail(writer->error().message());
        }
        // Names are defined after the sheet's rows, with s the index of the sheet in the order the
        // sheets were added.
        for (const Written* w : tables)
            if (!w->after.definedName.empty())
                writer->defineName(w->after.definedName, s, w->after.firstRow, w->after.firstCol,
                                   w->after.lastRow, w->after.lastCol);
    }
    if (!writer->commit())
        fail(writer->error().message());
}

void OxFileWorkbookWriter::editPackage() {
    OxWorkbookError error;
    OxXlsxPackageEditor editor;
    if (!editor.open(m_path, error))
        fail(error.message());
    auto sheetIndex = [&](const std::wstring& name) { return editor.findSheet(name); };
    // A region of the original file is still wanted when it was kept, or when some written table
    // was read from the same place.
    auto present = [&](const OxWorkbookRegion& o) {
        for (const OxWorkbookRegion& k : m_kept)
            if (samePlace(k, o))
                return true;
        for (const Written& w : m_written)
            if (w.existed && samePlace(w.before.region, o))
                return true;
        return false;
    };
    // Tables dropped: a sheet's table takes its sheet along, a range its cells and its name.
    for (const OxWorkbookRegion& o : m_original) {
        if (present(o))
            continue;
        // A sheet already missing from the package is skipped.
        const int sheet = sheetIndex(o.sheet);
        if (sheet < 0)
            continue;
        if (o.wholeSheet) {
            editor.removeSheet(static_cast<size_t>(sheet));
        } else {
            editor.clearRect(static_cast<size_t>(sheet), o.firstRow, o.firstCol, o.lastRow,
                             o.lastCol);
            if (!o.definedName.empty())
                editor.removeDefinedName(o.definedName);
        }
    }
    for (const Written& w : m_written) {
        int sheet = -1;
        const OxWorkbookRegion& before = w.before.region;
        // A table read from the file follows its sheet through a rename, and loses its old defined
        // name when the name changed; the new name is set after its cells are written.
        if (w.existed) {
            sheet = sheetIndex(before.sheet);
            if (sheet >= 0 && !OxText::equalsNoCase(before.sheet, w.after.sheet))
                editor.renameSheet(static_cast<size_t>(sheet), w.after.sheet);
            if (!before.definedName.empty() &&
                !OxText::equalsNoCase(before.definedName, w.after.definedName))
                editor.removeDefinedName(before.definedName);
        } else {
            sheet = sheetIndex(w.after.sheet);
        }
        // When no sheet is found under either name, a new sheet is added and written into.
        if (sheet < 0)
            sheet = static_cast<int>(editor.addSheet(w.after.sheet));
        const size_t at = static_cast<size_t>(sheet);
        // Only the cells that changed are written: the others keep their XML (formulas,
        // shared strings, styles).
        std::map<uint64_t, const OxWorkbookCell*> old;
        // Keys pack the sheet row into the high 32 bits and the column into the low 32: row 3,
        // column 2 becomes 0x0000000300000002.
        if (w.existed && w.before.rows)
            for (const OxWorkbookRow& r : *w.before.rows)
                for (const OxWorkbookCell& c : r.cells)
                    old[(static_cast<uint64_t>(r.index) << 32) | c.column] = &c;
        TableRows rows(m_db, w.table, w.after, m_header);
        OxWorkbookRow row;
        while (rows.next(row)) {
            OxWorkbookRow changed;
            changed.index = row.index;
            for (OxWorkbookCell& c : row.cells) {
                const auto o = old.find((static_cast<uint64_t>(row.index) << 32) | c.column);
                const OxWorkbookCell* was = o == old.end() ? nullptr : o->second;
                // Each matched old cell is erased, so whatever remains afterwards is a cell no
                // engine value landed on.
                if (was)
                    old.erase(o);
                // An unchanged cell is skipped; a new empty cell with no old cell at its place has
                // nothing to clear and is skipped too.
                if (was ? sameCell(*was, c, w.before.date1904) : c.type == OxWorkbookCell::Empty)
                    continue;
                changed.cells.push_back(std::move(c));  // an Empty cell clears the old one
            }
            if (!changed.cells.empty())
                editor.setRow(at, changed);
        }
        // Cells of the table the engine no longer has (deleted rows, dropped columns).
        std::map<uint32_t, OxWorkbookRow> gone;
        // Each leftover becomes an Empty cell at its old column, grouped by row so one setRow call
        // clears all of that row's leftovers.
        for (const auto& [key, c] : old) {
            OxWorkbookRow& r = gone[static_cast<uint32_t>(key >> 32)];
            r.index = static_cast<uint32_t>(key >> 32);
            OxWorkbookCell empty;
            empty.column = c->column;
            r.cells.push_back(empty);
        }
        for (const auto& [index, r] : gone) editor.setRow(at, r);
        if (!w.after.definedName.empty())
            editor.setDefinedName(w.after.definedName, w.after.formula());
    }
    // The package is saved to the same path it was opened from.
    if (!editor.save(m_path, error))
        fail(error.message());
}
