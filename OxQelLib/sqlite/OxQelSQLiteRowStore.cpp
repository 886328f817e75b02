/*
 * Keeps a loaded result's cells in fixed blocks of 16-byte cells and copies text and blob bytes
 * into shared chunks, so rows are appended without one allocation per cell. A row comes either
 * from a statement's current row, each column read through cellOf and its bytes then copied, or
 * from cells already made. Values that did not come from the engine go through the make methods,
 * which encode texts in the store's encoding and copy them in. valueOf builds a variant only when
 * a cell is read. bind hands a cell's bytes to another statement, so they must stay alive while
 * bound, and reset drops every block and chunk.
 */
#include "OxQelLib/sqlite/OxQelSQLiteRowStore.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/core/OxText.h"

namespace {
// Zero-length values still need a pointer: the engine binds a null pointer as NULL.
const char kEmpty[2] = {0, 0};
}  // namespace

// A negative column count becomes zero, so index() never multiplies by a negative. Clearing the
// blocks and chunks frees the bytes of every earlier cell, and the two buffers are replaced so
// that their memory is given back.
void OxQelSQLiteRowStore::reset(int columns, bool utf16) {
    m_columns = columns < 0 ? 0 : columns;
    m_utf16 = utf16;
    m_rowCount = 0;
    m_cellCount = 0;
    m_cellBlocks.clear();
    m_chunks.clear();
    m_free = nullptr;
    m_freeSize = 0;
    m_scratch = std::wstring();
    m_encoded = std::string();
}

OxQelSQLiteRowStore::Cell& OxQelSQLiteRowStore::nextCell() {
    // A block of 16384 cells is added only when every slot is used: with 16384 cells used, the
    // next call adds a second block and returns its slot 0. Blocks never move, so references from
    // cellAt stay valid while rows are appended.
    if (m_cellCount == m_cellBlocks.size() * kCellsPerBlock)
        m_cellBlocks.emplace_back(new Cell[kCellsPerBlock]);
    return cellAt(m_cellCount++);
}

const void* OxQelSQLiteRowStore::copyBytes(const void* data, size_t size) {
    if (size == 0)
        return kEmpty;
    // Even offsets keep UTF-16 texts aligned.
    const size_t needed = (size + 1) & ~size_t(1);
    // Values above 65536 bytes, a sixteenth of a 1 MiB chunk, get their own allocation sized to
    // the rounded length; for example, 5 bytes take 6.
    if (needed > kBytesPerChunk / 16) {
        // A large value gets a block of its own, so the current one is not wasted.
        m_chunks.emplace_back(new char[needed]);
        std::memcpy(m_chunks.back().get(), data, size);
        return m_chunks.back().get();
    }
    // When the rest of the current chunk is too small, a fresh chunk is started and the old
    // chunk's tail stays unused.
    if (needed > m_freeSize) {
        m_chunks.emplace_back(new char[kBytesPerChunk]);
        m_free = m_chunks.back().get();
        m_freeSize = kBytesPerChunk;
    }
    char* out = m_free;
    std::memcpy(out, data, size);
    m_free += needed;
    m_freeSize -= needed;
    return out;
}

// The cell takes the value's storage class, not the column's declared type. Its pointers belong to
// the statement until it steps, and the sizes count bytes: a 3-character UTF-16 text has size 6.
OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::cellOf(sqlite3_stmt* stmt, int column, bool utf16) {
    Cell cell;
    cell.size = 0;
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            cell.kind = Kind::Integer;
            cell.i = sqlite3_column_int64(stmt, column);
            break;
        case SQLITE_FLOAT:
            cell.kind = Kind::Real;
            cell.d = sqlite3_column_double(stmt, column);
            break;
        case SQLITE_TEXT:
            cell.kind = Kind::Text;
            // The text is fetched before its byte count, the order the engine asks for, so the
            // count describes the same conversion.
            cell.p =
                utf16 ? sqlite3_column_text16(stmt, column) : sqlite3_column_text(stmt, column);
            cell.size = static_cast<uint32_t>(utf16 ? sqlite3_column_bytes16(stmt, column)
                                                    : sqlite3_column_bytes(stmt, column));
            break;
        case SQLITE_BLOB:
            cell.kind = Kind::Blob;
            cell.p = sqlite3_column_blob(stmt, column);
            cell.size = static_cast<uint32_t>(sqlite3_column_bytes(stmt, column));
            break;
        // NULL returns early with i set to zero, so the union holds a defined value and the
        // empty-pointer check is skipped.
        default:
            cell.kind = Kind::Null;
            cell.i = 0;
            return cell;
    }
    // An empty blob comes as a null pointer, which would bind as NULL.
    if ((cell.kind == Kind::Text || cell.kind == Kind::Blob) && !cell.p)
        cell.p = kEmpty;
    return cell;
}

// Every column's bytes are copied into the store, so the row outlives the statement's next step.
// The row count grows only after all columns are written.
void OxQelSQLiteRowStore::appendRow(sqlite3_stmt* stmt) {
    for (int c = 0; c < m_columns; ++c) {
        Cell& cell = nextCell();
        cell = cellOf(stmt, c, m_utf16);
        if (cell.kind == Kind::Text || cell.kind == Kind::Blob)
            cell.p = copyBytes(cell.p, cell.size);
    }
    ++m_rowCount;
}

void OxQelSQLiteRowStore::appendRow(const std::vector<Cell>& cells) {
    for (int c = 0; c < m_columns; ++c) {
        Cell& cell = nextCell();
        // Missing trailing cells become NULL and cells past the column count are ignored. Pointers
        // are copied as they are, so the bytes should already live in the store.
        cell = static_cast<size_t>(c) < cells.size() ? cells[static_cast<size_t>(c)] : makeNull();
    }
    ++m_rowCount;
}

// The replaced cell's bytes stay in their chunk until reset.
void OxQelSQLiteRowStore::setCell(size_t row, int column, const Cell& value) {
    cellAt(index(row, column)) = value;
}

OxVariant OxQelSQLiteRowStore::valueOf(const Cell& c) const {
    switch (c.kind) {
        case Kind::Integer:
            // Values that fit keep the 32-bit form callers always saw.
            if (c.i >= INT32_MIN && c.i <= INT32_MAX)
                return OxVariant::fromInt(static_cast<int32_t>(c.i));
            return OxVariant(static_cast<long long>(c.i));
        case Kind::Real:
            return OxVariant(c.d);
        case Kind::Text: {
            // The scratch buffer only grows: reading a text allocates only its variant. A
            // text that is no valid Unicode is read losslessly, so that it is written back
            // (a copy, an edit) as the engine held it.
            const size_t units = m_utf16 ? c.size / 2 : c.size;
            if (m_scratch.size() < units)
                m_scratch.resize(units);
            const size_t length =
                m_utf16 ? OxText::decodeUtf16(
                              std::u16string_view(static_cast<const char16_t*>(c.p), units),
                              m_scratch.data(), OxText::Invalid::Keep)
                        : OxText::decodeUtf8(std::string_view(static_cast<const char*>(c.p), units),
                                             m_scratch.data(), OxText::Invalid::Keep);
            return OxVariant(std::wstring_view(m_scratch.data(), length));
        }
        case Kind::Blob:
            return OxVariant::fromBytes(c.p, c.size);
        default:
            return OxVariant::null();
    }
}

OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::makeNull() const {
    Cell c;
    c.i = 0;
    c.size = 0;
    c.kind = Kind::Null;
    return c;
}

OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::makeInteger(int64_t value) const {
    Cell c = makeNull();
    c.kind = Kind::Integer;
    c.i = value;
    return c;
}

OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::makeReal(double value) const {
    Cell c = makeNull();
    c.kind = Kind::Real;
    c.d = value;
    return c;
}

OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::makeText(std::wstring_view text) {
    Cell c = makeNull();
    c.kind = Kind::Text;
    if (m_utf16) {
        // Room for two units per character, then cut to the count the encoder returns; the size is
        // then in bytes.
        std::u16string units(text.size() * 2, u'\0');
        units.resize(OxText::encodeUtf16(text, units.data(), OxText::Invalid::Keep));
        c.size = static_cast<uint32_t>(units.size() * 2);
        c.p = copyBytes(units.data(), c.size);
    } else {
        // m_encoded is reused across calls, and only its used bytes are copied into the store.
        m_encoded.resize(text.size() * 4);
        m_encoded.resize(OxText::encodeUtf8(text, m_encoded.data(), OxText::Invalid::Keep));
        c.size = static_cast<uint32_t>(m_encoded.size());
        c.p = copyBytes(m_encoded.data(), c.size);
    }
    return c;
}

OxQelSQLiteRowStore::Cell OxQelSQLiteRowStore::makeBlob(const void* data, size_t size) {
    Cell c = makeNull();
    c.kind = Kind::Blob;
    c.size = static_cast<uint32_t>(size);
    c.p = copyBytes(data, size);
    return c;
}

// SQLITE_STATIC tells the engine to use the pointer as given, without a copy of its own, for as
// long as the parameter is bound.
int OxQelSQLiteRowStore::bind(sqlite3_stmt* stmt, int parameter, const Cell& value) const {
    switch (value.kind) {
        case Kind::Integer:
            return sqlite3_bind_int64(stmt, parameter, value.i);
        case Kind::Real:
            return sqlite3_bind_double(stmt, parameter, value.d);
        case Kind::Text:
            return m_utf16 ? sqlite3_bind_text16(stmt, parameter, value.p,
                                                 static_cast<int>(value.size), SQLITE_STATIC)
                           : sqlite3_bind_text(stmt, parameter, static_cast<const char*>(value.p),
                                               static_cast<int>(value.size), SQLITE_STATIC);
        case Kind::Blob:
            return sqlite3_bind_blob(stmt, parameter, value.p, static_cast<int>(value.size),
                                     SQLITE_STATIC);
        default:
            return sqlite3_bind_null(stmt, parameter);
    }
}
