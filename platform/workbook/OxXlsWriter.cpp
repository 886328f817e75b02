/*
 * Builds a BIFF8 workbook stream and stores it as the Workbook stream of a compound file. Sheet
 * records are appended to an unnamed scratch file as rows arrive, grouped in blocks of 32 rows
 * whose ROW records come before their cells, and each sheet's DIMENSIONS record is patched in
 * place when the sheet ends. Text cells carry an index into a shared string table that grows with
 * every row. At commit the globals are built twice, first to learn their size and then with each
 * sheet's offset, and the globals followed by the scratch bytes are copied out. Calls must come as
 * doCreate, then doAddSheet before each sheet's rows, then doCommit.
 */
#include "platform/workbook/OxXlsWriter.h"

#include <cerrno>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxCompoundFileWriter.h"

namespace {
// Most data bytes, header excluded, that ContinuedRecord lets one string-table record hold before
// it opens a CONTINUE record; room() counts down from it.
constexpr size_t kMaxRecord = 8224;
// Cell format indexes as globals lays them out: style formats at 0 to 14, the default cell format
// at 15 and the date cell format at 16, so these change together with the XF records written
// there.
constexpr uint16_t kDefaultXf = 15;
constexpr uint16_t kDateXf = 16;
// Number format id that globals gives the one date FORMAT record and that the date cell format
// points at; the two uses must match.
constexpr uint16_t kDateFormat = 164;

void put8(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
}
// Values go out little-endian, low byte first: put16 of 0x1234 appends 0x34 then 0x12, and put32
// is two put16 calls, low half first. Bits above the width are dropped.
void put16(std::string& s, uint32_t v) {
    put8(s, v);
    put8(s, v >> 8);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void putDouble(std::string& s, double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    s.append(b, 8);
}

// Appends a 4-byte header, type then data length, then the data; put16 keeps only the low 16 bits
// of the length, so one record holds under 65536 bytes and the string table goes through
// ContinuedRecord instead.
void record(std::string& out, uint16_t type, const std::string& data) {
    put16(out, type);
    put16(out, static_cast<uint32_t>(data.size()));
    out += data;
}

// True when some UTF-16 unit is above 0xFF and needs two bytes: L"é" (0xE9) stays one byte per
// character, while L"€" (0x20AC) or any surrogate makes the whole string two bytes per character.
bool needsWide(const std::u16string& s) {
    for (char16_t c : s)
        if (c > 0xFF)
            return true;
    return false;
}

// In the narrow form only the low byte goes out, which loses nothing because needsWide has already
// found every unit to be at most 0xFF.
void putChars(std::string& out, const std::u16string& s, size_t from, size_t n, bool wide) {
    for (size_t i = from; i < from + n; ++i) {
        if (wide)
            put16(out, s[i]);
        else
            put8(out, s[i]);
    }
}

// XLUnicodeString with a 1- or 2-byte length, for names and format codes.
std::string unicodeString(const std::wstring& text, int lenBytes) {
    const std::u16string s = OxText::toUtf16(text);
    std::string out;
    // The length counts UTF-16 units, not bytes, and the option byte after it says whether each
    // character takes one or two bytes: L"Arial" with lenBytes 1 becomes 05, 00, then five single
    // bytes.
    if (lenBytes == 1)
        put8(out, static_cast<uint32_t>(s.size()));
    else
        put16(out, static_cast<uint32_t>(s.size()));
    const bool wide = needsWide(s);
    put8(out, wide ? 1 : 0);
    putChars(out, s, 0, s.size(), wide);
    return out;
}

// Font record data for 10-point Arial; only the two flag words vary, and globals passes grbit 0 or
// 2 with weight 400 or 700.
std::string font(uint16_t grbit, uint16_t weight) {
    std::string f;
    put16(f, 200);  // 10 points
    put16(f, grbit);
    put16(f, 0x7FFF);
    put16(f, weight);
    put16(f, 0);
    put8(f, 0);
    put8(f, 0);
    put8(f, 0);
    put8(f, 0);
    f += unicodeString(L"Arial", 1);
    return f;
}

// Cell format record data: font index, number format id and flag word come from the caller, used
// goes into the fourth byte after them, and every other byte is fixed.
std::string xf(uint16_t fontIndex, uint16_t format, uint16_t flags, uint8_t used) {
    std::string x;
    put16(x, fontIndex);
    put16(x, format);
    put16(x, flags);
    put8(x, 0x20);  // general alignment, bottom
    put8(x, 0);
    put8(x, 0);
    put8(x, used);
    put32(x, 0);
    put32(x, 0);
    put16(x, 0x20C0);  // default pattern colours
    return x;
}

// Builds one record of at most 8224 bytes, then CONTINUE records, for the string table.
class ContinuedRecord {
public:
    // Writes straight into out, so the caller appends record data to the same string between calls
    // and size() counts everything appended since the open record's header.
    ContinuedRecord(std::string& out, uint16_t type) : m_out(out) { start(type); }
    size_t room() const { return kMaxRecord - size(); }
    size_t size() const { return m_out.size() - m_start - 4; }
    // Counts the 4-byte header too: with 10 data bytes already in the record it gives 14, the
    // in-record offset the EXTSST entries store.
    size_t offsetInRecord() const { return size() + 4; }
    // close() first stamps the previous record's length; the new header then gets a zero length
    // that the next close() replaces.
    void start(uint16_t type) {
        close();
        m_start = m_out.size();
        put16(m_out, type);
        put16(m_out, 0);
    }
    // SIZE_MAX means no record was ever opened; otherwise the open header's two length bytes are
    // overwritten with its current data size, so calling it again only rewrites them.
    void close() {
        if (m_start == SIZE_MAX)
            return;
        const size_t n = size();
        m_out[m_start + 2] = static_cast<char>(n & 0xFF);
        m_out[m_start + 3] = static_cast<char>(n >> 8);
    }
    std::string& out() { return m_out; }

private:
    std::string& m_out;
    size_t m_start = SIZE_MAX;
};

// Pairs of a format id, written as text and parsed with std::stoi when globals writes it, and the
// format code stored under that id.
const char* const kCurrencyFormats[][2] = {
    {"5", "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
    {"6", "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
    {"7", "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
    {"8", "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
    {"42", "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {"41", "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {"44", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
    {"43", "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
};
}  // namespace

OxXlsWriter::OxXlsWriter() : OxWorkbookWriter(65536, 256) {}

OxXlsWriter::~OxXlsWriter() {
    doAbandon();
}

void OxXlsWriter::doAbandon() noexcept {
    m_scratch.reset();
    m_out.discard();
}

// The output is created before the scratch file, so when std::tmpfile fails the raised Io error
// leaves m_out for doAbandon to discard. The scratch file has no name and goes away when closed.
void OxXlsWriter::doCreate(const std::wstring& path) {
    m_out.create(path);
    m_scratch.reset(std::tmpfile());
    if (!m_scratch)
        OxWorkbookError::raise(OxWorkbookError::Io,
                               oxFormat(L"cannot create a scratch file: %s", std::strerror(errno)));
}

// m_scratchSize mirrors the end of the scratch file and is the base of every sheet offset and
// patch position; a short write raises before it grows.
void OxXlsWriter::scratch(const std::string& bytes) {
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), m_scratch.get()) != bytes.size())
        OxWorkbookError::raise(OxWorkbookError::Io,
                               oxFormat(L"cannot write a scratch file: %s", std::strerror(errno)));
    m_scratchSize += bytes.size();
}

// Name and visibility are not used here; globals reads them from m_sheets. finishSheet ends the
// previous sheet first, so its blocks and DIMENSIONS are complete before this sheet's BOF lands at
// m_scratchSize.
void OxXlsWriter::doAddSheet(const std::wstring&, OxWorkbookSheetInfo::Visibility) {
    finishSheet();
    Sheet s;
    s.start = m_scratchSize;
    std::string r;
    std::string bof;
    put16(bof, 0x0600);
    put16(bof, 0x0010);
    put16(bof, 0x0DBB);
    put16(bof, 0x07CC);
    put32(bof, 0x00000001);
    put32(bof, 0x00000006);
    record(r, 0x0809, bof);
    std::string d;
    put16(d, 0);
    put16(d, 0x00FF);
    record(r, 0x0225, d);  // DEFAULTROWHEIGHT
    d.clear();
    put16(d, 0x04C1);
    record(r, 0x0081, d);  // WSBOOL
    d.clear();
    put16(d, 8);
    record(r, 0x0055, d);  // DEFCOLWIDTH
    // Scratch offset of the DIMENSIONS header; finishSheet writes the 14 data bytes at dimensions
    // + 4 once the bounds are known.
    s.dimensions = m_scratchSize + r.size();
    record(r, 0x0200, std::string(14, '\0'));  // DIMENSIONS, filled in when the sheet ends
    scratch(r);
    m_sheetData.push_back(s);
    m_sheetOpen = true;
    m_block = UINT32_MAX;
}

// Every call counts toward the total, repeats too; only new text takes the next index. For "a",
// "b", "a" the results are 0, 1, 0, with total 3 and 2 unique strings. m_sstOrder points at the
// map's keys, which rehashing never moves.
uint32_t OxXlsWriter::stringIndex(const std::wstring& text) {
    ++m_sstTotal;
    const auto [it, added] = m_sst.emplace(text, static_cast<uint32_t>(m_sstOrder.size()));
    if (added)
        m_sstOrder.push_back(&it->first);
    return it->second;
}

// All ROW records of the block go before any of its cells, then both buffers are emptied for the
// next block.
void OxXlsWriter::flushBlock() {
    std::string r;
    for (const auto& row : m_blockRows) r += row;
    r += m_blockCells;
    scratch(r);
    m_blockRows.clear();
    m_blockCells.clear();
}

void OxXlsWriter::doWriteRow(const OxWorkbookRow& row) {
    Sheet& s = m_sheetData.back();
    uint32_t first = UINT32_MAX, last = 0;
    std::string& cells = m_blockCells;
    const size_t before = cells.size();
    const uint32_t rw = row.index;
    for (const OxWorkbookCell& c : row.cells) {
        std::string d;
        put16(d, rw);
        put16(d, c.column);
        switch (c.type) {
            case OxWorkbookCell::Empty:
                continue;
            case OxWorkbookCell::Number:
            case OxWorkbookCell::Date: {
                double platform = 0;
                // The date cell format is used only when workbookToPlatformSerial accepts the
                // value; otherwise a Date cell gets the default format and reads back as a plain
                // number. c.number is stored either way.
                const bool date =
                    c.type == OxWorkbookCell::Date &&
                    OxWorkbookCell::workbookToPlatformSerial(c.number, false, platform);
                put16(d, date ? kDateXf : kDefaultXf);
                putDouble(d, c.number);
                record(cells, 0x0203, d);
                break;
            }
            case OxWorkbookCell::Text:
                put16(d, kDefaultXf);
                put32(d, stringIndex(c.text));
                record(cells, 0x00FD, d);
                break;
            case OxWorkbookCell::Boolean:
            case OxWorkbookCell::Error: {
                put16(d, kDefaultXf);
                const bool err = c.type == OxWorkbookCell::Error;
                // The value byte is the error code, or 1 or 0 for a boolean; the byte after it is
                // 1 for an error and 0 for a boolean.
                uint8_t code = err ? c.errorCode() : (c.boolean() ? 1 : 0);
                // Codes only the newer format knows are shown as #N/A here.
                if (err && std::wcscmp(OxWorkbookCell::errorText(code), L"#N/A") == 0)
                    code = OxWorkbookCell::ErrNA;
                put8(d, code);
                put8(d, err ? 1 : 0);
                record(cells, 0x0205, d);
                break;
            }
        }
        if (first == UINT32_MAX)
            first = c.column;
        last = c.column;
    }
    // A row of only Empty cells writes nothing: no ROW record and no change to the bounds or the
    // current block.
    if (cells.size() == before)
        return;
    // Rows 0 to 31 form block 0 and row 40 is in block 1. A row in a new block flushes the old
    // one; its own cells were already appended after the old block's, so they are cut off at
    // before and carried over.
    const uint32_t block = rw / 32;
    if (block != m_block) {
        // Cells of the new row were appended after the old block's: split them off.
        std::string mine = cells.substr(before);
        cells.resize(before);
        if (m_block != UINT32_MAX)
            flushBlock();
        m_blockCells = std::move(mine);
        m_block = block;
    }
    std::string r;
    put16(r, rw);
    put16(r, first);
    // The ROW record holds one past the last column: cells in columns 2 and 5 give 2 and 6.
    put16(r, last + 1);
    put16(r, 0x00FF);
    put16(r, 0);
    put16(r, 0);
    put32(r, 0x000F0100);
    std::string rec;
    record(rec, 0x0208, r);
    m_blockRows.push_back(std::move(rec));
    s.hasCells = true;
    // firstRow keeps the first row with cells and rows takes one past the row just written; the
    // column bounds take the smallest first and largest last seen.
    s.firstRow = s.firstRow == UINT32_MAX ? rw : s.firstRow;
    s.rows = rw + 1;
    s.firstCol = first < s.firstCol ? first : s.firstCol;
    s.lastCol = last > s.lastCol ? last : s.lastCol;
}

// Does nothing when no sheet is open, so doAddSheet and doCommit may both call it. Otherwise the
// last block is flushed, WINDOW2 and a closing empty record end the sheet, and DIMENSIONS is
// filled in.
void OxXlsWriter::finishSheet() {
    if (!m_sheetOpen)
        return;
    if (m_block != UINT32_MAX)
        flushBlock();
    m_block = UINT32_MAX;
    std::string r;
    std::string w;
    // Skips the 4-byte header to WINDOW2's first data word, the option field doCommit overwrites
    // for the active sheet.
    m_sheetData.back().window = m_scratchSize + 4;
    put16(w, 0x00B6);
    put16(w, 0);
    put16(w, 0);
    put32(w, 64);
    put16(w, 0);
    put16(w, 0);
    put32(w, 0);
    record(r, 0x023E, w);  // WINDOW2
    record(r, 0x000A, {});
    scratch(r);

    Sheet& s = m_sheetData.back();
    std::string dim;
    // A sheet without cells gets all zeros; otherwise first row, one past the last row, first
    // column and one past the last column: rows 3 to 9 and columns 1 to 4 give 3, 10, 1, 5.
    put32(dim, s.hasCells ? s.firstRow : 0);
    put32(dim, s.hasCells ? s.rows : 0);
    put16(dim, s.hasCells ? s.firstCol : 0);
    put16(dim, s.hasCells ? s.lastCol + 1 : 0);
    put16(dim, 0);
    patchScratch(s.dimensions + 4, dim);
    m_sheetOpen = false;
}

// Flushing first puts buffered appends in the file before the seek; the closing seek to the end
// returns later scratch() writes to the end. The offset must fit in a long.
void OxXlsWriter::patchScratch(uint64_t offset, const std::string& bytes) {
    if (std::fflush(m_scratch.get()) != 0 ||
        std::fseek(m_scratch.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), m_scratch.get()) != bytes.size() ||
        std::fseek(m_scratch.get(), 0, SEEK_END) != 0)
        OxWorkbookError::raise(OxWorkbookError::Io,
                               oxFormat(L"cannot write a scratch file: %s", std::strerror(errno)));
}

// rec writes d as one record's data and clears it, so each run of puts is the next record.
// doCommit calls this twice; sheetOffsets change only the values of BOUNDSHEET offset fields,
// never a size, so both calls give the same length.
std::string OxXlsWriter::globals(const std::vector<uint32_t>& sheetOffsets) const {
    std::string g;
    std::string d;
    auto rec = [&](uint16_t type) {
        record(g, type, d);
        d.clear();
    };
    put16(d, 0x0600);
    put16(d, 0x0005);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0x00000001);
    put32(d, 0x00000006);
    rec(0x0809);  // BOF
    put16(d, 0x04B0);
    rec(0x00E1);  // INTERFACEHDR
    put16(d, 0);
    rec(0x00C1);  // MMS
    rec(0x00E2);  // INTERFACEEND
    d = unicodeString(L"OxQel", 2);
    // The writer name is padded with spaces to 112 bytes of data.
    d.resize(112, ' ');
    rec(0x005C);  // WRITEACCESS
    put16(d, 1200);
    rec(0x0042);  // CODEPAGE: UTF-16
    put16(d, 0);
    rec(0x0161);  // DSF
    for (size_t i = 0; i < m_sheets.size(); ++i) put16(d, static_cast<uint32_t>(i + 1));
    rec(0x013D);  // RRTABID
    put16(d, 0);
    rec(0x0019);  // WINDOWPROTECT
    put16(d, 0);
    rec(0x0012);  // PROTECT
    put16(d, 0);
    rec(0x0013);  // PASSWORD
    put16(d, 0);
    rec(0x01AF);  // PROT4REV
    put16(d, 0);
    rec(0x01BC);  // PROT4REVPASS
    put16(d, 0);
    rec(0x0040);  // BACKUP
    put16(d, 0);
    rec(0x008D);  // HIDEOBJ
    put16(d, 0x0168);
    put16(d, 0x001E);
    put16(d, 0x3A5C);
    put16(d, 0x2328);
    put16(d, 0x0038);
    // Active sheet index, the same sheet doCommit marks selected in its WINDOW2.
    put16(d, static_cast<uint32_t>(activeSheet()));
    put16(d, 0);
    put16(d, 1);
    put16(d, 0x0258);
    rec(0x003D);  // WINDOW1
    put16(d, 0);
    rec(0x0022);  // DATE1904: the 1900 system
    put16(d, 1);
    rec(0x000E);  // PRECISION
    put16(d, 0);
    rec(0x01B7);  // REFRESHALL
    put16(d, 0);
    rec(0x00DA);  // BOOKBOOL
    // Font 4 is never referenced: readers skip that index.
    const uint16_t fonts[][2] = {{0, 400}, {0, 700}, {2, 400}, {2, 700}, {0, 400}};
    for (const auto& f : fonts) {
        d = font(f[0], f[1]);
        rec(0x0031);
    }
    for (const auto& f : kCurrencyFormats) {
        put16(d, static_cast<uint32_t>(std::stoi(f[0])));
        d += unicodeString(OxText::fromUtf8(f[1]), 2);
        rec(0x041E);
    }
    put16(d, kDateFormat);
    d += unicodeString(L"yyyy-mm-dd hh:mm:ss", 2);
    rec(0x041E);  // FORMAT: the one date format
    // 15 style formats, the default cell format, then the date cell format.
    d = xf(0, 0, 0xFFF5, 0);
    rec(0x00E0);
    for (int i = 1; i < 15; ++i) {
        d = xf(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, 0xFFF5, 0xF4);
        rec(0x00E0);
    }
    d = xf(0, 0, 0x0001, 0);
    rec(0x00E0);
    d = xf(0, kDateFormat, 0x0001, 0x04);
    rec(0x00E0);
    put16(d, 0x8000);
    put8(d, 0);
    put8(d, 0xFF);
    rec(0x0293);  // STYLE: Normal
    put16(d, 1);
    rec(0x0160);  // USESELFS
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        // The sheet's BOF position in the whole stream; zero in doCommit's first, size-only call.
        put32(d, sheetOffsets[i]);
        put8(d, m_sheets[i].visibility);
        put8(d, 0);
        d += unicodeString(m_sheets[i].name, 1);
        rec(0x0085);  // BOUNDSHEET
    }
    put16(d, 1);
    put16(d, 1);
    rec(0x008C);  // COUNTRY

    // The string table: a string's header and first character stay in one record; text
    // cut by a CONTINUE goes on after a fresh option byte there.
    const size_t unique = m_sstOrder.size();
    // Strings per EXTSST entry, never below 8: 500 unique strings give 500 / 128 + 1 = 4, raised
    // to 8, while 5000 give 40.
    const size_t bucket = unique / 128 + 1 > 8 ? unique / 128 + 1 : 8;
    std::string ext;
    put16(ext, static_cast<uint32_t>(bucket));
    {
        ContinuedRecord sst(g, 0x00FC);
        put32(g, static_cast<uint32_t>(m_sstTotal > 0xFFFFFFFFu ? 0xFFFFFFFFu : m_sstTotal));
        put32(g, static_cast<uint32_t>(unique));
        for (size_t i = 0; i < unique; ++i) {
            const std::u16string s = OxText::toUtf16(*m_sstOrder[i]);
            const bool wide = needsWide(s);
            const size_t width = wide ? 2 : 1;
            // A string's length, option byte and first character need 3 + width bytes; with fewer
            // left a CONTINUE record starts before the header.
            if (sst.room() < 3 + width)
                sst.start(0x003C);
            // Taken after any new record was opened, so each bucket's first string is indexed by
            // its position in the stream, where the globals come first, and its offset inside the
            // record holding its header.
            if (i % bucket == 0) {
                put32(ext, static_cast<uint32_t>(g.size()));
                put16(ext, static_cast<uint32_t>(sst.offsetInRecord()));
                put16(ext, 0);
            }
            put16(g, static_cast<uint32_t>(s.size()));
            put8(g, wide ? 1 : 0);
            size_t done = 0;
            while (done < s.size()) {
                // When no character fits, the new CONTINUE record first repeats this string's
                // option byte, then its text goes on.
                size_t n = sst.room() / width;
                if (n == 0) {
                    sst.start(0x003C);
                    put8(g, wide ? 1 : 0);
                    n = sst.room() / width;
                }
                n = n < s.size() - done ? n : s.size() - done;
                // Keep a surrogate pair in one record: readers decode each piece alone.
                if (done + n < s.size() && s[done + n - 1] >= 0xD800 && s[done + n - 1] <= 0xDBFF &&
                    --n == 0) {
                    // The only unit that fit was a high surrogate: nothing is written, a new
                    // CONTINUE record starts with option byte 1, since a surrogate makes the
                    // string wide, and the loop tries again.
                    sst.start(0x003C);
                    put8(g, 1);
                    continue;
                }
                putChars(g, s, done, n, wide);
                done += n;
            }
        }
        // Stamps the last record's length before EXTSST follows.
        sst.close();
    }
    record(g, 0x00FF, ext);  // EXTSST
    record(g, 0x000A, {});
    return g;
}

void OxXlsWriter::doCommit() {
    finishSheet();
    std::string selected;
    put16(selected, 0x06B6);  // the sheet the workbook opens on: selected and shown
    patchScratch(m_sheetData[activeSheet()].window, selected);
    std::vector<uint32_t> offsets(m_sheets.size(), 0);
    // This build with zero offsets only measures the globals, since each sheet's offset is their
    // size plus its scratch offset.
    const size_t globalsSize = globals(offsets).size();
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const uint64_t at = globalsSize + m_sheetData[i].start;
        // BOUNDSHEET offsets have 32 bits, so a sheet starting beyond that raises a Limit error
        // before anything is written.
        if (at > 0xFFFFFFFFu)
            OxWorkbookError::raise(OxWorkbookError::Limit,
                                   L"the workbook is too large for an .xls file");
        offsets[i] = static_cast<uint32_t>(at);
    }
    const std::string g = globals(offsets);
    if (std::fflush(m_scratch.get()) != 0 || std::fseek(m_scratch.get(), 0, SEEK_SET) != 0)
        OxWorkbookError::raise(OxWorkbookError::Io, L"cannot read back a scratch file");
    // The compound file gets the stream's total size first; the callback then writes the globals
    // and copies the scratch file in 64 KiB pieces, raising on a short read.
    OxCompoundFileWriter::write(m_out, L"Workbook", g.size() + m_scratchSize, [&] {
        m_out.write(g);
        std::string buf(1 << 16, '\0');
        uint64_t left = m_scratchSize;
        while (left > 0) {
            const size_t want = left < buf.size() ? static_cast<size_t>(left) : buf.size();
            if (std::fread(buf.data(), 1, want, m_scratch.get()) != want)
                OxWorkbookError::raise(OxWorkbookError::Io, L"cannot read back a scratch file");
            m_out.write(buf.data(), want);
            left -= want;
        }
    });
    m_scratch.reset();
    m_out.commit();
}
