/*
 * Keeps a sheet as rows sorted by index, each with cells sorted by column, and finds or changes
 * cells by binary search at both levels. addRow appends directly when rows arrive in ascending
 * order and otherwise merges cell by cell through setCell. Row and column counts are derived from
 * the last row and the widest row. OxWorkbookRow::sortCells is defined here too.
 */
#include "platform/workbook/OxWorkbookSheet.h"

#include <algorithm>

namespace {
// Comparators in lower_bound's form: stored element first, searched key second.
bool rowBefore(const OxWorkbookRow& r, uint32_t index) {
    return r.index < index;
}
bool cellBefore(const OxWorkbookCell& c, uint32_t column) {
    return c.column < column;
}
}  // namespace

const OxWorkbookCell* OxWorkbookSheet::cell(uint32_t row, uint32_t column) const {
    // lower_bound yields the first row not below the key; a different index there means the row is
    // absent.
    const auto r = std::lower_bound(rows.begin(), rows.end(), row, rowBefore);
    if (r == rows.end() || r->index != row)
        return nullptr;
    const auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column, cellBefore);
    return c == r->cells.end() || c->column != column ? nullptr : &*c;
}

void OxWorkbookSheet::setCell(uint32_t row, OxWorkbookCell cell) {
    auto r = std::lower_bound(rows.begin(), rows.end(), row, rowBefore);
    if (r == rows.end() || r->index != row) {
        // Clearing a cell of a missing row creates nothing.
        if (cell.type == OxWorkbookCell::Empty)
            return;
        r = rows.insert(r, OxWorkbookRow{row, {}});
    }
    auto& cells = r->cells;
    const auto c = std::lower_bound(cells.begin(), cells.end(), cell.column, cellBefore);
    const bool exists = c != cells.end() && c->column == cell.column;
    // An emptied row is removed, so it cannot linger and raise rowCount().
    if (cell.type == OxWorkbookCell::Empty) {
        if (exists)
            cells.erase(c);
        if (cells.empty())
            rows.erase(r);
    } else if (exists) {
        *c = std::move(cell);
    } else {
        cells.insert(c, std::move(cell));
    }
}

void OxWorkbookSheet::addRow(OxWorkbookRow row) {
    if (row.cells.empty())
        return;
    // Only a row strictly after the last one is appended as is (its cells taken as already in
    // column order); an equal or earlier index merges through setCell, where a later cell replaces
    // one in the same column.
    if (rows.empty() || rows.back().index < row.index) {
        rows.push_back(std::move(row));
        return;
    }
    for (auto& c : row.cells) setCell(row.index, std::move(c));
}

void OxWorkbookRow::sortCells() {
    std::stable_sort(
        cells.begin(), cells.end(),
        [](const OxWorkbookCell& a, const OxWorkbookCell& b) { return a.column < b.column; });
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // The stable sort keeps same-column cells in insertion order, so overwriting the kept slot
        // leaves the last one: columns [3, 1, 3'] sort to [1, 3, 3'] and keep [1, 3'].
        if (kept > 0 && cells[kept - 1].column == cells[i].column)
            cells[kept - 1] = std::move(cells[i]);
        else if (kept++ != i)  // a cell moved onto itself would lose its text
            cells[kept - 1] = std::move(cells[i]);
    }
    cells.resize(kept);
}

uint32_t OxWorkbookSheet::rowCount() const {
    // Counts from row 0 to the last, so a sheet whose only row has index 9 reports 10.
    return rows.empty() ? 0 : rows.back().index + 1;
}

uint32_t OxWorkbookSheet::columnCount() const {
    // Every row is scanned because the widest row can be anywhere.
    uint32_t n = 0;
    for (const auto& r : rows)
        if (!r.cells.empty())
            n = std::max(n, r.cells.back().column + 1);
    return n;
}
