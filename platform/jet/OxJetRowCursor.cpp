/*
 * Streams the rows of one table. start lists the data pages the table's usage map marks, loadPage
 * reads each one and checks that it belongs to the table, and next walks its row slots, following
 * moved rows and passing each row's bytes to decodeRow. decodeRow splits a row into its null mask,
 * fixed area and variable offsets, and decodeValue turns each wanted column into an OxJetValue,
 * fetching Memo and OLE data from other pages through readLongValue. The page buffers and
 * m_scratch are reused across calls, so a pointer into them lasts only until the next read into
 * the same buffer. Damage goes to skip or fail, depending on the bad-rows policy.
 */
#include "platform/jet/OxJetRowCursor.h"

#include <algorithm>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetPageFile.h"
#include "platform/jet/OxJetUsageMap.h"

namespace {
// Type byte at offset 0 of a page that holds table rows; such pages are also checked for their
// owning table's page number at offset 4.
constexpr uint8_t kDataPage = 0x01;
// Storage kinds of a long value, taken from the top two bits of the header's fourth byte: inline
// in the row, or in one row elsewhere; kind 0 is a chain of rows.
constexpr uint32_t kLongInline = 0x80;
constexpr uint32_t kLongSingle = 0x40;
// The low 30 bits of the header's first word hold the value's length in bytes.
constexpr uint32_t kLongLengthMask = 0x3FFFFFFF;
// A long value header is 12 bytes: the length word, then a row pointer at offset 4, then four
// bytes not read here.
constexpr uint32_t kLongHeader = 12;

// Every decode failure becomes an OxJetError, which next catches and hands to skip.
[[noreturn]] void bad(const wchar_t* what) {
    throw OxJetError(std::wstring(L"damaged row: ") + what);
}
}  // namespace

// The decoding plan of one column.
struct OxJetRowCursor::Column {
    OxJetType type;
    // The kind the decoded value reports, chosen once in the constructor; Unsupported for columns
    // that cannot be decoded.
    OxJetValue::Kind kind;
    uint16_t number;
    // Position in the row's variable-offset table; used only when fixed is false.
    uint16_t varIndex;
    // Offset inside the fixed area, counted from after the row's column count.
    uint16_t fixedOffset;
    uint16_t length;
    uint8_t scale;
    bool fixed;
    bool supported;
    // The column's bytes are copied as they stand instead of being decoded, even when the column
    // is not supported.
    bool carriedRaw;
    // Cleared by selectColumns; decodeRow skips such columns, so they keep the Null set there.
    bool wanted;
};

// Builds one Column plan per table column in the table's order, so m_values[i] always matches
// m_table->columns[i]. The given code page is used only for Jet3 files; later formats pass 0 to
// the text decoder.
OxJetRowCursor::OxJetRowCursor(std::shared_ptr<const OxJetPageFile> file,
                               std::shared_ptr<const OxJetTableDef> table, uint16_t codePage,
                               OxJetBadRows badRows)
    : m_file(std::move(file)),
      m_table(std::move(table)),
      m_text(m_file->header().isJet3() ? codePage : 0),
      m_badRows(badRows),
      m_jet3(m_file->header().isJet3()) {
    // Rows carry a variable-offset table only when the table has variable columns; decodeRow
    // parses that table only when this flag is set.
    m_hasVarColumns = m_table->variableColumns > 0;
    for (const OxJetColumn& c : m_table->columns) {
        Column plan{};
        plan.type = static_cast<OxJetType>(c.type);
        plan.number = c.number;
        plan.varIndex = c.varIndex;
        plan.fixedOffset = c.fixedOffset;
        plan.length = c.length;
        plan.scale = c.scale;
        plan.fixed = c.fixed;
        plan.supported = c.supported;
        plan.carriedRaw = c.carriedRaw;
        plan.wanted = true;
        // Maps the storage type to the reported kind; types not listed, such as Binary and
        // OleObject, come out as Binary.
        switch (plan.type) {
            case OxJetType::Boolean:
                plan.kind = OxJetValue::Boolean;
                break;
            case OxJetType::Byte:
                plan.kind = OxJetValue::Byte;
                break;
            case OxJetType::Integer:
                plan.kind = OxJetValue::Integer;
                break;
            case OxJetType::Long:
                plan.kind = OxJetValue::Long;
                break;
            case OxJetType::BigInt:
                plan.kind = OxJetValue::BigInt;
                break;
            case OxJetType::Currency:
                plan.kind = OxJetValue::Currency;
                break;
            case OxJetType::Single:
                plan.kind = OxJetValue::Single;
                break;
            case OxJetType::Double:
                plan.kind = OxJetValue::Double;
                break;
            case OxJetType::DateTime:
                plan.kind = OxJetValue::DateTime;
                break;
            case OxJetType::ReplicationId:
                plan.kind = OxJetValue::Guid;
                break;
            case OxJetType::Numeric:
                plan.kind = OxJetValue::Decimal;
                break;
            case OxJetType::Text:
            case OxJetType::Memo:
                plan.kind = OxJetValue::Text;
                break;
            default:
                plan.kind = OxJetValue::Binary;
                break;
        }
        // An unsupported column overrides its mapped kind; decodeRow may still return its raw
        // bytes if it is carriedRaw.
        if (!plan.supported)
            plan.kind = OxJetValue::Unsupported;
        m_columns.push_back(plan);
    }
    m_values.resize(m_columns.size());
}

OxJetRowCursor::~OxJetRowCursor() = default;

// A list shorter than the column count leaves the remaining columns unread: {true, false} on a
// four-column table decodes only column 0. The Null set here stays in place while the column is
// unwanted, because decodeRow skips such columns.
void OxJetRowCursor::selectColumns(const std::vector<bool>& wanted) {
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_columns[i].wanted = wanted.empty() || (i < wanted.size() && wanted[i]);
        if (!m_columns[i].wanted)
            m_values[i].kind = OxJetValue::Null;
    }
}

// Resets the read position and the counters only. The page list is rebuilt by start on the next
// call to next, so a rewound cursor reads the usage map again. values() and rowPointer keep the
// last row until next succeeds.
void OxJetRowCursor::rewind() {
    m_started = m_done = m_pageLoaded = false;
    m_nextPage = 0;
    m_error.clear();
    m_firstSkip.clear();
    m_rowsRead = m_skippedRows = m_skippedPages = m_strayPages = 0;
}

// Records the error with the table's name and ends the cursor. It returns false so callers can
// write return fail(...).
bool OxJetRowCursor::fail(const std::wstring& message) {
    m_error = oxFormat(L"table %s: %s", m_table->name, message);
    m_done = true;
    return false;
}

// Under the Fail policy any skip becomes a fatal error. Otherwise count is added to the page or
// row counter, and only the first reason is kept, however many rows are lost.
bool OxJetRowCursor::skip(const std::wstring& message, bool page, uint64_t count) {
    if (m_badRows == OxJetBadRows::Fail)
        return fail(message);
    (page ? m_skippedPages : m_skippedRows) += count;
    if (m_firstSkip.empty())
        m_firstSkip = message;
    return true;
}

// Runs from the first next. The three page buffers are sized to the page size before any read into
// them. Pages the map lists past the end of the file are reported as one skip of that many pages.
// An error while reading the map itself is always fatal, whatever the policy.
bool OxJetRowCursor::start() {
    m_started = true;
    m_page.resize(m_file->pageSize());
    m_longPage.resize(m_file->pageSize());
    m_movedPage.resize(m_file->pageSize());
    m_longPageLoaded = false;
    try {
        OxJetUsageMap::Pages pages = OxJetUsageMap::pages(*m_file, m_table->ownedPagesMap);
        m_pages = std::move(pages.pages);
        if (pages.pastEnd > 0 &&
            !skip(oxFormat(L"%u of its data pages lie past the end of the file (truncated file)",
                           pages.pastEnd),
                  true, pages.pastEnd))
            return false;
    } catch (const OxJetError& e) {
        return fail(e.message());
    }
    return true;
}

// Reads the next page that holds rows of this table; false when none is left or on error.
bool OxJetRowCursor::loadPage() {
    // Each turn uses up one listed page; unreadable or foreign pages are passed over, so one bad
    // page does not end the scan.
    while (m_nextPage < m_pages.size()) {
        const uint32_t pg = m_pages[m_nextPage++];
        try {
            m_file->read(pg, m_page.data());
            // A map that marks a page without rows of the table is stale or damaged: counted,
            // since the rows it should hold may be lost.
            if (m_page[0] != kDataPage || OxJetBytes::u32(m_page.data() + 4) != m_table->page) {
                ++m_strayPages;
                continue;
            }
            m_pageRows = m_file->rowCount(m_page.data());
        } catch (const OxJetError& e) {
            if (!skip(e.message(), true))
                return false;
            continue;
        }
        // Slot numbering restarts at 0 on every page; m_pageNumber feeds rowPointer.
        m_nextRow = 0;
        m_pageNumber = pg;
        m_pageLoaded = true;
        return true;
    }
    return false;
}

// Returns rows in page-list order and, within a page, in slot order. It returns true only after a
// row has decoded completely; a row that throws is skipped as a whole, or ends the cursor under
// Fail.
bool OxJetRowCursor::next() {
    if (m_done)
        return false;
    if (!m_started && !start())
        return false;
    for (;;) {
        // Moves on when no page is loaded yet or the current page's slots are used up; a page with
        // zero rows falls straight through to the next one.
        if (!m_pageLoaded || m_nextRow >= m_pageRows) {
            m_pageLoaded = false;
            if (!loadPage()) {
                m_done = true;
                return false;
            }
        }
        // The slot index advances before decoding, so a row that fails is not tried again.
        const uint32_t index = m_nextRow++;
        try {
            const OxJetPageFile::Row row = m_file->row(m_page.data(), index);
            // Deleted rows, and rows that only live on as the target of a moved row.
            if (row.flags & OxJetPageFile::kRowDeleted)
                continue;
            if (row.flags & OxJetPageFile::kRowMoved) {
                // The row moved to another page of the table; read it there, in this place.
                uint32_t size = 0;
                // The returned bytes lie in m_movedPage and stay valid only until the next moved
                // row is followed.
                const uint8_t* data = movedRow(m_page.data() + row.start, row.size, size);
                decodeRow(data, size);
            } else {
                decodeRow(m_page.data() + row.start, row.size);
            }
        } catch (const OxJetError& e) {
            if (!skip(e.message(), false))
                return false;
            continue;
        } catch (const std::bad_alloc&) {
            if (!skip(L"a value too large for memory", false))
                return false;
            continue;
        }
        ++m_rowsRead;
        // Page 5, slot 3 gives (5 << 8) | 3 = 1283.
        m_rowPointer = (m_pageNumber << 8) | index;
        return true;
    }
}

// Follows the 4-byte pointer in a moved row's stub (page in the upper bytes, slot in the low byte)
// until it reaches a row not marked moved. A target marked both moved and deleted is also returned
// as it stands.
const uint8_t* OxJetRowCursor::movedRow(const uint8_t* stub, uint32_t stubSize, uint32_t& size) {
    // A moved row may move again; a few hops are plenty, more means a loop.
    for (int hop = 0; hop < 8; ++hop) {
        if (stubSize < 4)
            bad(L"a moved row's pointer is cut short");
        const uint32_t pointer = OxJetBytes::u32(stub);
        const uint32_t pg = pointer >> 8;
        m_file->read(pg, m_movedPage.data());
        // The target page must belong to this table, the same check loadPage makes on the table's
        // own pages.
        if (m_movedPage[0] != kDataPage || OxJetBytes::u32(m_movedPage.data() + 4) != m_table->page)
            throw OxJetError(oxFormat(
                L"damaged row: a moved row points to page %u, which holds no rows of the table",
                pg));
        const OxJetPageFile::Row row = m_file->row(m_movedPage.data(), pointer & 0xFF);
        const uint8_t* data = m_movedPage.data() + row.start;
        if (!(row.flags & OxJetPageFile::kRowMoved) || (row.flags & OxJetPageFile::kRowDeleted)) {
            size = row.size;
            return data;
        }
        stub = data;
        stubSize = row.size;
        // The next hop reads into the same buffer: keep the pointer before it is replaced.
        m_scratch.assign(stub, stub + std::min<uint32_t>(stubSize, 4));
        stub = m_scratch.data();
    }
    // Reached after eight hops without finding the row.
    bad(L"a moved row moves too often");
}

void OxJetRowCursor::decodeRow(const uint8_t* r, uint32_t n) {
    // Layout: column count, fixed part, variable part, offsets of the variable columns
    // (last first), their count, and the null mask at the very end.
    const uint32_t countSize = m_jet3 ? 1 : 2;
    if (n < countSize)
        bad(L"too short");
    const uint32_t numCols = m_jet3 ? r[0] : OxJetBytes::u16(r);
    // numCols 10 gives a 2-byte mask, the last two bytes of the row.
    const uint32_t maskSize = (numCols + 7) / 8;
    if (n < countSize + maskSize)
        bad(L"too short for its null mask");
    const uint8_t* mask = r + n - maskSize;
    uint32_t varCount = 0;
    // 257 entries cover every Jet3 row, where varCount fits in one byte, plus one end offset;
    // larger Jet4 counts use heapOffsets instead.
    uint32_t offsets[257];
    // Without variable columns the fixed area runs up to the mask.
    uint32_t varTableStart = n - maskSize;
    std::vector<uint32_t> heapOffsets;
    uint32_t* off = offsets;
    if (m_hasVarColumns) {
        if (m_jet3) {
            if (n < countSize + maskSize + 1)
                bad(L"too short for its variable columns");
            varCount = r[n - maskSize - 1];
            const uint32_t last = n - 1;
            // Jet3 offsets are single bytes. In rows longer than 256 bytes, jump entries just
            // before the count name the variable column at which offsets pass each 256-byte
            // boundary. A 600-byte row has (600 - 1) / 256 = 2 jump entries.
            uint32_t jumps = (n - 1) / 256;
            if (last < maskSize + jumps + 1)
                bad(L"too short for its offset table");
            const uint32_t colPtr = last - maskSize - jumps - 1;
            if (colPtr < varCount + countSize)
                bad(L"offset table overlaps the data");
            if ((colPtr - varCount) / 256 < jumps)
                --jumps;  // the last jump entry is padding
            uint32_t used = 0;
            // Each jump entry equal to i adds 256 to the offsets from column i on. With a jump
            // entry of 3, an offset byte of 10 for column 3 becomes 266.
            for (uint32_t i = 0; i <= varCount; ++i) {
                while (used < jumps && i == r[last - maskSize - used - 1]) ++used;
                off[i] = r[colPtr - i] + used * 256;
            }
            // The offset table's lowest byte; variable data must end at or before it.
            varTableStart = colPtr - varCount;
        } else {
            if (n < countSize + maskSize + 2)
                bad(L"too short for its variable columns");
            varCount = OxJetBytes::u16(r + n - maskSize - 2);
            // varCount + 1 offsets, the extra one marking where the last column ends. The size is
            // computed in 64 bits so a damaged count cannot wrap the check.
            const uint64_t tableBytes = 2ull * (varCount + 1);
            if (tableBytes + maskSize + 2 + countSize > n)
                bad(L"offset table larger than the row");
            const uint32_t tableEnd = n - maskSize - 2;
            if (varCount + 1 > 257) {
                heapOffsets.resize(varCount + 1);
                off = heapOffsets.data();
            }
            for (uint32_t i = 0; i <= varCount; ++i)
                off[i] = OxJetBytes::u16(r + tableEnd - 2 * (i + 1));
            varTableStart = tableEnd - static_cast<uint32_t>(tableBytes);
        }
    }
    // The fixed area ends where the first variable value starts, or at the offset table when the
    // row has no variable values; fixed columns must fit before it.
    const uint32_t fixedEnd = varCount > 0 ? std::min(off[0], varTableStart) : varTableStart;

    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column& c = m_columns[i];
        OxJetValue& v = m_values[i];
        if (!c.wanted)
            continue;
        // Bit number % 8 of mask byte number / 8, so column 10 reads bit 2 of byte 1. A column
        // numbered past the row's own count reads as not present.
        const bool present = c.number < numCols && (mask[c.number >> 3] >> (c.number & 7)) & 1;
        // A Yes/No column keeps its value in the mask bit and has no bytes, so a clear bit means
        // No, not Null.
        if (c.type == OxJetType::Boolean) {
            v.kind = OxJetValue::Boolean;
            v.boolean = present;
            continue;
        }
        // An unsupported column is reported as Unsupported with boolean false and no bytes, which
        // is the shape the encoder's absent() treats as missing. If it is carried raw and present,
        // decodeValue copies its bytes instead.
        if (!c.supported && !(c.carriedRaw && present)) {
            v.kind = OxJetValue::Unsupported;
            v.boolean = false;
            v.bytes.clear();
            continue;
        }
        if (!present) {
            v.kind = OxJetValue::Null;
            continue;
        }
        if (c.fixed) {
            // Fixed offsets count from after the column count: fixedOffset 4 in a Jet4 row starts
            // at byte 6.
            const uint32_t startAt = countSize + c.fixedOffset;
            if (startAt + c.length > fixedEnd)
                bad(L"a fixed column lies outside the row");
            decodeValue(c, r + startAt, c.length, v);
        } else {
            if (c.varIndex >= varCount) {
                v.kind = OxJetValue::Null;  // added to the table after the row was written
                continue;
            }
            const uint32_t a = off[c.varIndex];
            const uint32_t b = off[c.varIndex + 1];
            // Offsets must rise, start after the column count and end before the offset table; a
            // zero-length value (a == b) passes this check.
            if (a > b || b > varTableStart || a < countSize)
                bad(L"a variable column lies outside the row");
            decodeValue(c, r + a, b - a, v);
        }
    }
}

// Sets the kind first, then fills only the member that kind uses; the other members keep contents
// from earlier rows. Carried-raw bytes are copied with boolean set to true, which the encoder's
// absent() reads as present. need makes a short value throw instead of reading past it.
void OxJetRowCursor::decodeValue(const Column& c, const uint8_t* p, uint32_t size, OxJetValue& v) {
    auto need = [&](uint32_t width) {
        if (size < width)
            bad(L"a value is shorter than its type");
    };
    v.kind = c.kind;
    if (c.carriedRaw) {
        v.boolean = true;
        v.bytes.assign(p, p + size);
        return;
    }
    switch (c.type) {
        case OxJetType::Byte:
            need(1);
            v.byte = p[0];
            return;
        case OxJetType::Integer:
            need(2);
            v.integer = static_cast<int16_t>(OxJetBytes::u16(p));
            return;
        case OxJetType::Long:
            need(4);
            v.longValue = static_cast<int32_t>(OxJetBytes::u32(p));
            return;
        case OxJetType::Single:
            need(4);
            v.single = OxJetBytes::f32(p);
            return;
        case OxJetType::Currency:
        case OxJetType::BigInt:
            need(8);
            v.bigInt = static_cast<int64_t>(OxJetBytes::u64(p));
            return;
        case OxJetType::Double:
        case OxJetType::DateTime:
            need(8);
            v.real = OxJetBytes::f64(p);
            return;
        case OxJetType::ReplicationId:
            need(16);
            std::memcpy(v.guid, p, 16);
            return;
        case OxJetType::Numeric:
            need(17);
            // Numeric is 17 bytes: a sign byte whose top bit marks negative, then four 32-bit
            // words of the magnitude. The scale comes from the column, not the row.
            v.decimal.negative = (p[0] & 0x80) != 0;
            v.decimal.scale = c.scale;
            for (int w = 0; w < 4; ++w) v.decimal.words[w] = OxJetBytes::u32(p + 1 + 4 * w);
            return;
        case OxJetType::Text:
            m_text.decode(p, size, v.text);
            return;
        case OxJetType::Memo:
            // The memo's raw bytes pass through m_scratch. movedRow has finished with it by now,
            // because the moved row's data lies in m_movedPage.
            readLongValue(p, size, m_scratch);
            m_text.decode(m_scratch.data(), m_scratch.size(), v.text);
            return;
        case OxJetType::OleObject:
            readLongValue(p, size, v.bytes);
            return;
        default:
            // Binary and any other types are copied byte for byte.
            v.bytes.assign(p, p + size);
            return;
    }
}

// Caches one long-value page, so pointers into the same page read it only once. The loaded flag is
// cleared before the read, so a failed read or check never leaves a stale page marked as loaded.
// Only the page type is checked, not the owning table. The pointer returned becomes invalid once
// another page is loaded.
const uint8_t* OxJetRowCursor::longValueRow(uint32_t pointer, uint32_t& size) {
    const uint32_t pg = pointer >> 8;
    if (!m_longPageLoaded || m_longPageNumber != pg) {
        m_longPageLoaded = false;
        m_file->read(pg, m_longPage.data());
        if (m_longPage[0] != kDataPage)
            throw OxJetError(
                oxFormat(L"damaged row: a long value points to page %u, which is "
                         L"no data page",
                         pg));
        m_longPageNumber = pg;
        m_longPageLoaded = true;
    }
    const OxJetPageFile::Row row = m_file->row(m_longPage.data(), pointer & 0xFF);
    size = row.size;
    return m_longPage.data() + row.start;
}

void OxJetRowCursor::readLongValue(const uint8_t* p, uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    // An empty stored value reads as empty, with no header.
    if (size == 0)
        return;
    if (size < kLongHeader)
        bad(L"a long value's header is cut short");
    const uint32_t word = OxJetBytes::u32(p);
    const uint32_t length = word & kLongLengthMask;
    const uint32_t kind = p[3] & 0xC0;
    // Checked against the file size first, so a damaged length cannot drive reserve or the chain
    // loop toward an impossible size.
    if (length > m_file->fileSize())
        bad(L"a long value claims more bytes than the file holds");
    if (kind == kLongInline) {
        // size is at least kLongHeader here, so the subtraction cannot wrap.
        if (length > size - kLongHeader)
            bad(L"an inline long value runs past its row");
        out.assign(p + kLongHeader, p + kLongHeader + length);
        return;
    }
    uint32_t pointer = OxJetBytes::u32(p + 4);
    if (kind == kLongSingle) {
        uint32_t rowSize = 0;
        const uint8_t* data = longValueRow(pointer, rowSize);
        // The one row must hold at least the claimed length; any extra bytes in it are ignored.
        if (length > rowSize)
            bad(L"a long value is longer than the row holding it");
        out.assign(data, data + length);
        return;
    }
    if (kind != 0)
        bad(L"a long value has an unknown storage kind");
    // A chain of rows, each starting with the pointer to the next.
    m_chainSeen.clear();
    // Reserves at most 16 MiB up front; a larger claimed length grows as rows actually arrive.
    out.reserve(std::min<uint32_t>(length, 1u << 24));
    while (out.size() < length) {
        // The chain ends only when the claimed length has been read; a zero pointer before that
        // means rows are missing.
        if (pointer == 0)
            bad(L"a long value's chain ends early");
        if (!m_chainSeen.insert(pointer).second)
            bad(L"a long value's chain loops");
        uint32_t rowSize = 0;
        const uint8_t* data = longValueRow(pointer, rowSize);
        if (rowSize < 4)
            bad(L"a long value's chain row is cut short");
        pointer = OxJetBytes::u32(data);
        // Each chain row gives its bytes after the 4-byte next pointer, and only what is still
        // missing is taken. 10000 bytes over rows with 4000 usable bytes takes 4000, 4000, then
        // 2000.
        const uint32_t take =
            std::min<uint32_t>(rowSize - 4, length - static_cast<uint32_t>(out.size()));
        out.insert(out.end(), data + 4, data + 4 + take);
    }
}
