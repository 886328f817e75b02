/*
 * Reads binary Excel workbooks (BIFF5 and BIFF8 record streams inside a compound file) into sheet
 * information, defined names and rows of typed cells. doOpen copies the workbook stream into
 * m_stream, then parseGlobals walks the global records to learn the code page, which formats show
 * dates, the shared strings, where each sheet's substream starts and the defined names. Each
 * record is a 4-byte header (little-endian type and size) and its body; the Segments helper reads
 * text that CONTINUE records split. After doBeginSheet, doNextRow yields rows one at a time:
 * nextRun and addCell stream them when rows are stored in ascending order, and gatherSheet reads
 * and merges the whole sheet first when they are not.
 */
#include "platform/workbook/OxXlsReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxCompoundFileReader.h"
#include "platform/workbook/OxWorkbookNumberFormat.h"

namespace {
// Record type numbers of the BIFF formats, as read from the first 16-bit word of each record
// header.
enum : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kExternSheet = 0x0017,
    kName = 0x0018,
    kDate1904 = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodepage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kSupBook = 0x01AE,
    kInteger = 0x0002,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// Limits on one row: 65536 cells and 16M characters of text. addCell raises a Limit error past
// either one.
constexpr size_t kMaxRowCells = 65536;
constexpr size_t kMaxRowText = 16u << 20;  // characters; 256 full cells hold 8 million
// Limits on a gathered sheet: 65536 rows by 256 columns of cells and 256M characters of text.
// gatherSheet checks them after each run it merges.
constexpr size_t kMaxSheetCells = 65536u * 256u;
constexpr size_t kMaxSheetText = 256u << 20;

// Reads a little-endian 16-bit value from unaligned bytes; bytes 0x34 0x12 give 0x1234.
uint16_t u16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t u32(const char* p) {
    return static_cast<uint32_t>(u16(p)) | static_cast<uint32_t>(u16(p + 2)) << 16;
}
// Copies 8 raw bytes into a double, so the stream's byte order is taken to match the host's.
double f64(const char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Record types that hold one cell or a run of cells. rowsInOrder and nextRun treat their first
// 16-bit word as the row number.
bool isCellRecord(uint16_t type) {
    switch (type) {
        case kNumber:
        case kRk:
        case kInteger:
        case kMulRk:
        case kLabelSst:
        case kLabel:
        case kRString:
        case kBoolErr:
        case kFormula:
            return true;
        default:
            return false;
    }
}

// RK values pack a number into 32 bits: bit 1 marks a signed 30-bit integer in the upper bits,
// otherwise the upper 30 bits are the top of a double; bit 0 divides the result by 100. For
// example, rk = (1234 << 2) | 3 = 4939 gives 4939 >> 2 = 1234, then 12.34.
double decodeRk(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

// Raises a Corrupt workbook error with a fixed prefix and never returns, so callers can use it in
// place of a return.
[[noreturn]] void corrupt(const std::wstring& what) {
    OxWorkbookError::raise(OxWorkbookError::Corrupt, L"damaged .xls workbook: " + what);
}

// Reads across a record and its CONTINUE records. Character data that a CONTINUE splits
// starts again with its own option byte (compressed or UTF-16).
class Segments {
public:
    // Holds references to the stream and the segment list, so both must outlive this reader.
    // Reading starts at offset 0 of the first segment.
    Segments(const std::string& stream, const std::vector<OxXlsReader::Segment>& segs)
        : m_stream(stream), m_segs(segs) {}

    // Moves past empty or used-up segments first, so a zero-length CONTINUE does not count as data
    // left.
    bool atEnd() {
        skipEmpty();
        return m_seg >= m_segs.size();
    }
    // Bytes left in the current segment only; 0 once every segment is used up.
    size_t remainingInSegment() const {
        return m_seg < m_segs.size() ? m_segs[m_seg].size - m_off : 0;
    }
    // Bytes left in this segment and all later ones. It bounds reservations, and the NAME parser
    // uses it to find where the string ended.
    size_t remainingTotal() const {
        size_t n = remainingInSegment();
        for (size_t i = m_seg + 1; i < m_segs.size(); ++i) n += m_segs[i].size;
        return n;
    }
    // Reads one byte, crossing into the next non-empty segment if needed. Running out of segments
    // raises a Corrupt error rather than returning a value.
    uint8_t byte() {
        skipEmpty();
        if (m_seg >= m_segs.size())
            corrupt(L"a string runs past the end of its record");
        return static_cast<uint8_t>(m_stream[m_segs[m_seg].offset + m_off++]);
    }
    uint16_t word() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | byte() << 8);
    }
    uint32_t dword() {
        const uint32_t lo = word();
        return lo | static_cast<uint32_t>(word()) << 16;
    }
    // Skips n bytes across segment boundaries without treating any segment start as an option
    // byte, unlike chars.
    void skip(uint64_t n) {
        while (n > 0) {
            skipEmpty();
            if (m_seg >= m_segs.size())
                corrupt(L"a string runs past the end of its record");
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, remainingInSegment()));
            m_off += take;
            n -= take;
        }
    }
    // Appends count characters, one byte each or UTF-16 as highByte says. When the segment runs
    // out mid-string, the next segment's first byte is a new option byte that sets the width
    // again.
    void chars(size_t count, bool highByte, std::wstring& out) {
        // Never reserve more than the bytes left could hold.
        out.reserve(out.size() + std::min(count, remainingTotal()));
        while (count > 0) {
            // At a segment boundary inside the text, the width can change: the next segment's
            // option byte says whether its characters are 8-bit or UTF-16.
            if (remainingInSegment() == 0) {
                ++m_seg;
                m_off = 0;
                skipEmpty();
                if (m_seg >= m_segs.size())
                    corrupt(L"a string runs past the end of its record");
                highByte = (byte() & 1) != 0;
                continue;
            }
            const char* p = m_stream.data() + m_segs[m_seg].offset + m_off;
            const size_t width = highByte ? 2 : 1;
            // n is the count of whole characters that fit in this segment; with 2-byte characters
            // and 5 bytes left, n = 2 and one byte remains.
            size_t n = std::min(count, remainingInSegment() / width);
            if (n == 0) {
                // One byte left where a UTF-16 character needs two. Writers leave such a
                // stray byte; the peers skip it, as here, when the next record starts the
                // characters afresh with a real option byte. Otherwise the text is unclear.
                if (!nextSegmentStartsText())
                    corrupt(L"a character is split across records");
                // Drops the stray byte so the next pass crosses into the next segment and reads
                // its option byte.
                m_off = m_segs[m_seg].size;
                continue;
            }
            if (highByte) {
                appendUtf16(p, n, out);
            } else {
                for (size_t i = 0; i < n; ++i)
                    out.push_back(static_cast<wchar_t>(static_cast<uint8_t>(p[i])));
            }
            m_off += n * width;
            count -= n;
        }
    }

private:
    // Checks whether the next non-empty segment starts with a byte that holds only bit 0, i.e.
    // 0x00 or 0x01, as an option byte would.
    bool nextSegmentStartsText() const {
        for (size_t i = m_seg + 1; i < m_segs.size(); ++i)
            if (m_segs[i].size > 0)
                return (static_cast<uint8_t>(m_stream[m_segs[i].offset]) & ~1u) == 0;
        return false;
    }
    // Advances m_seg past every segment whose bytes are all read and resets m_off to the start of
    // the next.
    void skipEmpty() {
        while (m_seg < m_segs.size() && m_off >= m_segs[m_seg].size) {
            ++m_seg;
            m_off = 0;
        }
    }
    // Decodes n little-endian UTF-16 units. A high surrogate is first appended as U+FFFD and
    // remembered in m_highSurrogate, so a pair split across segments still joins when the low half
    // arrives in a later call.
    void appendUtf16(const char* p, size_t n, std::wstring& out) {
        for (size_t i = 0; i < n; ++i) {
            char32_t c = u16(p + 2 * i);
            // With a high half pending, a following low half replaces the placeholder with the
            // combined code point; anything else leaves U+FFFD for the unpaired high half and goes
            // on to handle the new unit.
            if (m_highSurrogate) {
                if (c >= 0xDC00 && c <= 0xDFFF) {
                    out.back() = static_cast<wchar_t>(0x10000 + ((m_highSurrogate - 0xD800) << 10) +
                                                      (c - 0xDC00));
                    m_highSurrogate = 0;
                    continue;
                }
                out.back() = 0xFFFD;
                m_highSurrogate = 0;
            }
            // A lone low half becomes U+FFFD; a new high half becomes pending and is written as a
            // placeholder below.
            if (c >= 0xD800 && c <= 0xDBFF)
                m_highSurrogate = c;
            else if (c >= 0xDC00 && c <= 0xDFFF)
                c = 0xFFFD;
            out.push_back(static_cast<wchar_t>(m_highSurrogate ? 0xFFFD : c));
        }
    }

    // The stream and segments are borrowed; m_seg indexes the current segment and m_off is the
    // byte offset within it.
    const std::string& m_stream;
    const std::vector<OxXlsReader::Segment>& m_segs;
    size_t m_seg = 0;
    size_t m_off = 0;

public:
    // High surrogate still waiting for its low half, or 0. It is kept between chars calls so pairs
    // can span segments.
    char32_t m_highSurrogate = 0;
    // A string ends with no half pair pending.
    void endString() { m_highSurrogate = 0; }
};

// Returns the sheet name bare when it is non-empty and made only of letters, digits, underscores
// and dots; otherwise wraps it in single quotes and doubles any inner quote, so It's becomes
// 'It''s'.
std::wstring quoteSheet(const std::wstring& name) {
    bool plain = !name.empty();
    for (wchar_t c : name)
        if (!(std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c == L'.'))
            plain = false;
    if (plain)
        return name;
    std::wstring q = L"'";
    for (wchar_t c : name) {
        q.push_back(c);
        if (c == L'\'')
            q.push_back(L'\'');
    }
    return q + L"'";
}

// Builds an absolute A1 reference from zero-based row and column. Column 27 gives c = 28 → 'B',
// then c = 1 → 'A', so row 4 gives $AB$5.
std::wstring cellRef(uint32_t row, uint32_t col) {
    std::wstring letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + (c - 1) % 26));
    return L"$" + letters + L"$" + std::to_wstring(row + 1);
}

// Names of built-in defined names, indexed by the code stored as the first character of a built-in
// NAME record; codes past the table are rendered as Builtin followed by the number.
const wchar_t* const kBuiltinNames[] = {
    L"Consolidate_Area", L"Auto_Open",       L"Auto_Close",   L"Extract",        L"Database",
    L"Criteria",         L"Print_Area",      L"Print_Titles", L"Recorder",       L"Data_Form",
    L"Auto_Activate",    L"Auto_Deactivate", L"Sheet_Title",  L"_FilterDatabase"};
}  // namespace

OxXlsReader::OxXlsReader(std::unique_ptr<OxWorkbookSource> source) : m_source(std::move(source)) {
    m_info.format = OxWorkbookInfo::Xls;
}

OxXlsReader::~OxXlsReader() = default;

// Reads the 4-byte header at pos into rec. A missing header always returns false; a body that runs
// past the stream raises Corrupt when strict and returns false otherwise.
bool OxXlsReader::readRecord(size_t pos, Record& rec, bool strict) const {
    if (pos + 4 > m_stream.size())
        return false;
    rec.type = u16(m_stream.data() + pos);
    rec.size = u16(m_stream.data() + pos + 2);
    rec.offset = pos + 4;
    if (rec.offset + rec.size > m_stream.size()) {
        if (!strict)
            return false;
        corrupt(L"a record runs past the end of the workbook stream (truncated file?)");
    }
    return true;
}

// Collects the record body and the bodies of every CONTINUE record that directly follows it as
// segments, and sets next to the first byte after the last one, so the caller's loop skips the
// CONTINUE records.
std::vector<OxXlsReader::Segment> OxXlsReader::continued(const Record& first, size_t& next) const {
    std::vector<Segment> segs{{first.offset, first.size}};
    next = first.offset + first.size;
    Record rec{};
    while (readRecord(next, rec) && rec.type == kContinue) {
        segs.push_back({rec.offset, rec.size});
        next = rec.offset + rec.size;
    }
    return segs;
}

// Opens the compound file, rejects encrypted packages, picks the Workbook stream or else the older
// Book stream, and copies it into m_stream before parsing the globals.
void OxXlsReader::doOpen() {
    OxCompoundFileReader cfb;
    OxWorkbookError error;
    if (!cfb.open(*m_source, error))
        throw error;
    if (cfb.hasRootStream(L"EncryptedPackage") || cfb.hasRootStream(L"EncryptionInfo"))
        OxWorkbookError::raise(OxWorkbookError::Encrypted,
                               L"the workbook is encrypted: it cannot be read without its "
                               L"password");
    const wchar_t* name = cfb.hasRootStream(L"Workbook") ? L"Workbook"
                          : cfb.hasRootStream(L"Book")   ? L"Book"
                                                         : nullptr;
    if (!name)
        OxWorkbookError::raise(OxWorkbookError::Unsupported,
                               L"the compound file holds no workbook stream (not an .xls file)");
    if (!cfb.readRootStream(name, m_stream, error))
        throw error;
    m_source.reset();  // everything needed is in m_stream now
    parseGlobals();
}

// Decodes an 8-bit string with the workbook code page; the length and the characters must both fit
// in avail bytes.
void OxXlsReader::readByteString(const char* p, size_t avail, size_t lenBytes,
                                 std::wstring& out) const {
    // lenBytes is the width of the length field (1 or 2) before the 8-bit characters.
    if (avail < lenBytes)
        corrupt(L"a string is cut short");
    // For lenBytes 1 the length is one byte, otherwise a 16-bit word; bytes 05 'a' 'b' 'c' 'd' 'e'
    // with lenBytes 1 give cch = 5.
    const size_t cch = lenBytes == 1 ? static_cast<uint8_t>(*p) : u16(p);
    if (avail - lenBytes < cch)
        corrupt(L"a string is cut short");
    m_codepage->decode(std::string_view(p + lenBytes, cch), out);
}

// Reads a BIFF8 string: a character count of lenBytes width, an option byte whose bit 0 selects
// UTF-16, then the characters, which may run into CONTINUE segments.
void OxXlsReader::readUnicodeString(const std::vector<Segment>& segments, size_t lenBytes,
                                    std::wstring& out) const {
    Segments in(m_stream, segments);
    // A fresh Segments reader starts with no surrogate pending, so each string is decoded on its
    // own.
    const size_t cch = lenBytes == 1 ? in.byte() : in.word();
    const uint8_t flags = in.byte();
    out.clear();
    in.chars(cch, (flags & 1) != 0, out);
}

// Reads the global records from the first BOF up to their EOF, then works out date formats, the
// shared strings, each sheet's substream and the defined names.
void OxXlsReader::parseGlobals() {
    Record rec{};
    if (!readRecord(0, rec) || rec.type != kBof || rec.size < 4)
        corrupt(L"the workbook stream does not start with a BOF record");
    // The BOF version word: 0x0600 selects BIFF8, 0x0500, 0x0400 or 0 select BIFF5, and any other
    // value is read as BIFF8.
    const uint16_t vers = u16(m_stream.data() + rec.offset);
    if (vers == 0x0600)
        m_biff = 8;
    else if (vers == 0x0500 || vers == 0x0400 || vers == 0)
        m_biff = 5;
    else
        m_biff = 8;
    m_info.biffVersion = m_biff;
    // Default code page used when no CODEPAGE record appears before the EOF.
    uint16_t codepage = 1252;

    // One BOUNDSHEET record: substream offset, visibility state (low two bits), sheet kind and tab
    // name, in tab order.
    struct Bound {
        uint32_t offset;
        uint8_t state;
        uint8_t kind;
        std::wstring name;
    };
    std::vector<Bound> bounds;
    // Collected during the pass: FORMAT codes by number, each XF's format number in XF order, the
    // SST segments, the NAME records kept for later, EXTERNSHEET entries and, per SUPBOOK, whether
    // it is this workbook.
    std::vector<std::pair<uint16_t, std::wstring>> formats;
    std::vector<uint16_t> xfFormat;
    std::vector<Segment> sst;
    std::vector<Record> names;
    std::vector<std::pair<uint16_t, uint16_t>> xti;  // SUPBOOK index, first tab
    std::vector<bool> selfBook;

    size_t pos = rec.offset + rec.size;
    bool ended = false;
    // The code page must be known before 8-bit strings are decoded: a first pass finds it.
    for (size_t p = pos; readRecord(p, rec) && rec.type != kEof; p = rec.offset + rec.size)
        if (rec.type == kCodepage && rec.size >= 2)
            codepage = u16(m_stream.data() + rec.offset);
    // The first pass ran up to EOF only, so a CODEPAGE record after the globals' EOF is ignored;
    // the decoder must exist before the FORMAT and BOUNDSHEET names below are decoded.
    m_codepageOwner = std::make_unique<OxWorkbookCodepage>(codepage);
    m_codepage = m_codepageOwner.get();

    // The main pass: next defaults to the end of this record, and cases that consume CONTINUE
    // records move it further.
    while (!ended && readRecord(pos, rec)) {
        const char* d = m_stream.data() + rec.offset;
        size_t next = rec.offset + rec.size;
        switch (rec.type) {
            case kEof:
                ended = true;
                break;
            case kFilePass:
                OxWorkbookError::raise(OxWorkbookError::Encrypted,
                                       L"the workbook is encrypted: it cannot be read without "
                                       L"its password");
            case kDate1904:
                if (rec.size >= 2)
                    m_info.date1904 = u16(d) != 0;
                break;
            case kFormat:
                // A BIFF8 FORMAT holds a 2-byte format number then a string with a 2-byte length;
                // the first segment is shifted past the number so the string reader starts on its
                // length. The size check keeps size - 2 from wrapping.
                if (rec.size >= 3) {
                    std::wstring code;
                    if (m_biff == 8) {
                        size_t after = 0;
                        auto segs = continued(rec, after);
                        segs[0].offset += 2;
                        segs[0].size -= 2;
                        readUnicodeString(segs, 2, code);
                    } else {
                        readByteString(d + 2, rec.size - 2, 1, code);
                    }
                    formats.emplace_back(u16(d), std::move(code));
                }
                break;
            case kXf:
                if (rec.size >= 4)
                    xfFormat.push_back(u16(d + 2));
                break;
            case kBoundSheet:
                // BOUNDSHEET layout: 4-byte offset of the sheet's BOF, a state byte, a kind byte,
                // then the name with a 1-byte length from byte 6 on.
                if (rec.size >= 7) {
                    Bound b{u32(d), static_cast<uint8_t>(d[4] & 3), static_cast<uint8_t>(d[5]), {}};
                    if (m_biff == 8) {
                        std::vector<Segment> segs{
                            {rec.offset + 6, static_cast<size_t>(rec.size - 6)}};
                        readUnicodeString(segs, 1, b.name);
                    } else {
                        readByteString(d + 6, rec.size - 6, 1, b.name);
                    }
                    bounds.push_back(std::move(b));
                }
                break;
            case kSst:
                // Only BIFF8 has a shared string table; next is moved past its CONTINUE records so
                // they are not read as records of their own.
                if (m_biff == 8) {
                    sst = continued(rec, next);
                }
                break;
            case kName:
                names.push_back(rec);
                break;
            case kSupBook:
                // The workbook's own book: tab count then 0x0401.
                selfBook.push_back(rec.size == 4 && u16(d + 2) == 0x0401);
                break;
            case kExternSheet:
                if (m_biff == 8 && rec.size >= 2) {
                    // Each XTI entry is 6 bytes (SUPBOOK index, first tab, last tab); the count is
                    // capped by what the record holds, so a count of 10 in a 20-byte record reads
                    // 3 entries.
                    const size_t count = std::min<size_t>(u16(d), (rec.size - 2) / 6);
                    for (size_t i = 0; i < count; ++i)
                        xti.emplace_back(u16(d + 2 + 6 * i), u16(d + 4 + 6 * i));
                }
                break;
            default:
                break;
        }
        pos = next;
    }
    if (!ended)
        corrupt(L"the workbook globals have no EOF record (truncated file?)");

    // Which cell formats show dates. A FORMAT record overrides a built-in format of its
    // number; of two with the same number, the later counts.
    std::unordered_map<uint16_t, bool> formatIsDate;
    // The later FORMAT of a number overwrites the earlier one in the map.
    for (const auto& f : formats)
        formatIsDate[f.first] = OxWorkbookNumberFormat::isDateCode(f.second);
    // m_xfIsDate is indexed by XF number, in the order the XF records appeared; formats with no
    // FORMAT record fall back to the built-in table.
    m_xfIsDate.assign(xfFormat.size(), false);
    for (size_t i = 0; i < xfFormat.size(); ++i) {
        const auto it = formatIsDate.find(xfFormat[i]);
        m_xfIsDate[i] = it != formatIsDate.end()
                            ? it->second
                            : OxWorkbookNumberFormat::isBuiltinDate(xfFormat[i]);
    }
    if (!sst.empty())
        parseSst(sst);

    // Substreams follow the globals; a BOUNDSHEET offset that misses a BOF falls back to
    // the substream in the same position.
    // A truncated last sheet is reported when it is read, not here.
    std::vector<size_t> starts;
    // Scans from the end of the globals for each top-level BOF and skips to its matching EOF,
    // counting nested BOF/EOF pairs, so starts holds one position per substream in stream order.
    size_t p = pos;
    while (readRecord(p, rec, false)) {
        if (rec.type != kBof) {
            p = rec.offset + rec.size;
            continue;
        }
        starts.push_back(p);
        int depth = 0;
        while (readRecord(p, rec, false)) {
            p = rec.offset + rec.size;
            if (rec.type == kBof)
                ++depth;
            else if (rec.type == kEof && --depth == 0)
                break;
        }
    }
    std::vector<std::wstring> allNames;
    std::vector<int> tabToSheet;
    // Maps each tab to a readable sheet. The BOUNDSHEET offset is used when it lands on a BOF;
    // otherwise the i-th substream found above stands in.
    for (size_t i = 0; i < bounds.size(); ++i) {
        const Bound& b = bounds[i];
        allNames.push_back(b.name);
        size_t start = SIZE_MAX;
        Record at{};
        if (b.offset < m_stream.size() && readRecord(b.offset, at, false) && at.type == kBof)
            start = b.offset;
        else if (i < starts.size())
            start = starts[i];
        bool worksheet = b.kind == 0 && start != SIZE_MAX;
        // Only kind 0 tabs whose BOF second word is 0x0010 or 0x0000 are read as worksheets; the
        // rest get -1 in tabToSheet and no entry in m_sheets.
        if (worksheet && readRecord(start, at, false) && at.size >= 4) {
            const uint16_t dt = u16(m_stream.data() + at.offset + 2);
            worksheet = dt == 0x0010 || dt == 0x0000;
        }
        tabToSheet.push_back(worksheet ? static_cast<int>(m_sheets.size()) : -1);
        if (!worksheet)
            continue;  // chart, macro and module sheets hold no cells to read
        m_sheets.push_back({start});
        OxWorkbookSheetInfo info;
        info.name = b.name;
        // States above 2 are reported as 1.
        info.visibility = static_cast<OxWorkbookSheetInfo::Visibility>(b.state > 2 ? 1 : b.state);
        m_info.sheets.push_back(std::move(info));
    }

    // Defined names: the plain cell and area references are rendered, others kept unnamed.
    if (m_biff == 8) {
        for (const Record& r : names) {
            const char* d = m_stream.data() + r.offset;
            if (r.size < 15)
                continue;
            // NAME layout used here: flags at byte 0, name length at 3, formula length at 4,
            // 1-based tab index at 8, and the name from byte 14 with its option byte.
            const uint16_t flags = u16(d);
            const uint8_t cch = static_cast<uint8_t>(d[3]);
            const uint16_t cce = u16(d + 4);
            const uint16_t itab = u16(d + 8);
            OxWorkbookDefinedName dn;
            dn.hidden = (flags & 1) != 0;
            std::vector<Segment> segs{{r.offset + 14, static_cast<size_t>(r.size - 14)}};
            Segments in(m_stream, segs);
            const uint8_t sflags = in.byte();
            in.chars(cch, (sflags & 1) != 0, dn.name);
            // Built-in names store a one-character code instead of text; code 6 becomes
            // _xlnm.Print_Area.
            if ((flags & 0x20) && !dn.name.empty()) {
                const auto code = static_cast<size_t>(dn.name[0]);
                dn.name = L"_xlnm." + std::wstring(code < std::size(kBuiltinNames)
                                                       ? kBuiltinNames[code]
                                                       : L"Builtin" + std::to_wstring(code));
            }
            // itab 0 leaves the name workbook-wide (-1); otherwise the tab maps through
            // tabToSheet, which is -1 for tabs that are not read as worksheets.
            dn.sheet = itab > 0 && itab <= tabToSheet.size() ? tabToSheet[itab - 1] : -1;
            // The formula starts right after the name: the bytes the Segments reader has consumed
            // are the record size minus 14 minus what it has left.
            const size_t fstart = r.offset + 14 + (r.size - 14 - in.remainingTotal());
            if (cce >= 7 && fstart + cce <= r.offset + r.size) {
                const char* f = m_stream.data() + fstart;
                // The token class bits are masked off, so 0x3B and 0x5B also count as 0x1B. A 3D
                // token has the token byte, then a 2-byte XTI index, then rows and columns.
                const uint8_t ptg = static_cast<uint8_t>(f[0]) & 0x1F;
                const uint16_t ixti = u16(f + 1);
                std::wstring sheet;
                // A sheet prefix is built only when the XTI entry points at this workbook's
                // SUPBOOK and at a known tab; references to other workbooks get no formula.
                if (ixti < xti.size() && xti[ixti].first < selfBook.size() &&
                    selfBook[xti[ixti].first] && xti[ixti].second < allNames.size())
                    sheet = quoteSheet(allNames[xti[ixti].second]) + L"!";
                // An 11-byte area token has first row at 3, last row at 5, first column at 7 and
                // last column at 9; columns keep their low 14 bits.
                if (!sheet.empty() && ptg == 0x1B && cce == 11) {
                    dn.formula = sheet + cellRef(u16(f + 3), u16(f + 7) & 0x3FFF) + L":" +
                                 cellRef(u16(f + 5), u16(f + 9) & 0x3FFF);
                } else if (!sheet.empty() && ptg == 0x1A && cce == 7) {
                    dn.formula = sheet + cellRef(u16(f + 3), u16(f + 5) & 0x3FFF);
                }
            }
            m_info.names.push_back(std::move(dn));
        }
    }
}

// Decodes the shared string table into one UTF-8 pool with start offsets, so a LABELSST cell
// copies its text out by index.
void OxXlsReader::parseSst(const std::vector<Segment>& segments) {
    Segments in(m_stream, segments);
    in.skip(8);  // total and unique counts: often wrong, so the strings themselves decide
    m_sstStart.clear();
    m_sstPool.clear();
    // The byte count left bounds the pool's reservation.
    m_sstPool.reserve(in.remainingTotal());
    // m_sstStart holds one more entry than there are strings: string i spans [m_sstStart[i],
    // m_sstStart[i+1]). Strings "ab" and "c" give pool "abc" and starts {0, 2, 3}.
    m_sstStart.push_back(0);
    std::wstring text;
    while (!in.atEnd()) {
        const uint16_t cch = in.word();
        const uint8_t flags = in.byte();
        uint16_t runs = 0;
        uint32_t ext = 0;
        // Bit 3 of the option byte announces a run count, bit 2 a phonetic block size, both read
        // before the characters.
        if (flags & 0x08)
            runs = in.word();
        if (flags & 0x04)
            ext = in.dword();
        text.clear();
        in.chars(cch, (flags & 1) != 0, text);
        OxText::appendUtf8(m_sstPool, text);
        in.endString();
        // Formatting runs and phonetic text are not part of the value.
        in.skip(static_cast<uint64_t>(runs) * 4 + ext);
        m_sstStart.push_back(m_sstPool.size());
    }
}

// Resets all row-reading state to the start of the chosen sheet's substream and decides between
// streaming rows and gathering the whole sheet first.
void OxXlsReader::doBeginSheet(size_t index) {
    m_pos = m_sheets[index].start;
    m_end = m_stream.size();
    m_depth = 0;
    m_pendingString = false;
    m_haveRow = false;
    m_sheetDone = false;
    m_row.cells.clear();
    m_inOrder = rowsInOrder(m_pos);
    m_gathered = false;
    m_gatheredRows.clear();
}

// Most writers store rows in ascending order; some store a sheet column by column.
bool OxXlsReader::rowsInOrder(size_t start) const {
    Record rec{};
    int depth = 0;
    uint32_t last = 0;
    // Walks the substream's cell records at depth 1 and returns false at the first row smaller
    // than the one before; equal rows are allowed, so rows 0, 0, 1, 3 pass and 0, 2, 1 fail.
    for (size_t pos = start; readRecord(pos, rec, false); pos = rec.offset + rec.size) {
        if (rec.type == kBof) {
            ++depth;
        } else if (rec.type == kEof) {
            if (--depth <= 0)
                break;
        } else if (depth == 1 && rec.size >= 6 && isCellRecord(rec.type)) {
            const uint32_t row = u16(m_stream.data() + rec.offset);
            if (row < last)
                return false;
            last = row;
        }
    }
    return true;
}

// Reads the whole sheet and merges each row's runs, bounded by what a full sheet of the
// format can hold.
void OxXlsReader::gatherSheet() {
    // Each run from nextRun is one stretch of cells of one row; runs of the same row are appended
    // to the same gathered row.
    OxWorkbookRow run;
    size_t cells = 0, text = 0;
    while (nextRun(run)) {
        auto& row = m_gatheredRows[run.index];
        for (auto& c : run.cells) {
            text += c.text.size();
            row.push_back(std::move(c));
        }
        cells += run.cells.size();
        if (cells > kMaxSheetCells || text > kMaxSheetText)
            OxWorkbookError::raise(OxWorkbookError::Limit,
                                   L"the sheet stores its rows out of order and holds more cells "
                                   L"or text than this reader reorders");
    }
    m_gathered = true;
}

// In order, rows stream straight from nextRun; otherwise the sheet is gathered once and rows are
// taken from the front of m_gatheredRows, each removed as it is handed out.
bool OxXlsReader::doNextRow(OxWorkbookRow& out) {
    if (m_inOrder)
        return nextRun(out);
    if (!m_gathered)
        gatherSheet();
    if (m_gatheredRows.empty())
        return false;
    const auto first = m_gatheredRows.begin();
    out.index = first->first;
    out.cells = std::move(first->second);
    m_gatheredRows.erase(first);
    // Merged runs can leave columns out of order, so each gathered row is sorted before it is
    // returned.
    out.sortCells();
    return true;
}

// The cell keeps the stored serial value; it becomes a Date only when its XF shows a date and the
// serial converts to a platform date, and the converted value itself is discarded.
OxWorkbookCell OxXlsReader::numberCell(uint32_t col, uint16_t xf, double value) const {
    OxWorkbookCell c = OxWorkbookCell::makeNumber(col, value);
    double platform = 0;
    if (isDateXf(xf) && OxWorkbookCell::workbookToPlatformSerial(value, m_info.date1904, platform))
        c.type = OxWorkbookCell::Date;
    return c;
}

// Moves the row being built into out and starts an empty one; the sort runs only when a column
// came out of order or repeated.
void OxXlsReader::finishRow(OxWorkbookRow& out) {
    if (!m_sorted)
        m_row.sortCells();  // a cell written twice: the later record wins
    std::swap(out, m_row);
    m_row.cells.clear();
    m_haveRow = false;
    m_sorted = true;
}

// Adds a cell to the row being built. Returns true when the cell starts a new row, in which case
// the previous row has been moved into out and this cell stays for the next call.
bool OxXlsReader::addCell(uint32_t row, OxWorkbookCell&& cell, OxWorkbookRow& out) {
    bool finished = false;
    if (m_haveRow && row != m_row.index) {
        finishRow(out);
        finished = true;
    }
    if (!m_haveRow) {
        m_haveRow = true;
        m_row.index = row;
        m_sorted = true;
        m_rowText = 0;
    }
    // A hostile file can point many cells of one row at long strings: bound the row.
    m_rowText += cell.text.size();
    if (m_row.cells.size() >= kMaxRowCells || m_rowText > kMaxRowText)
        OxWorkbookError::raise(
            OxWorkbookError::Limit,
            oxFormat(L"row %d holds more cells or text than this reader takes in one row",
                     static_cast<unsigned long long>(row) + 1));
    // A column not above the last one, repeated or going back, marks the row for sorting in
    // finishRow.
    if (!m_row.cells.empty() && m_row.cells.back().column >= cell.column)
        m_sorted = false;
    m_row.cells.push_back(std::move(cell));
    return finished;
}

// Reads records from m_pos until one row is complete and returns it in out; at the end of the
// substream it returns the last partial row, and false when nothing is left.
bool OxXlsReader::nextRun(OxWorkbookRow& out) {
    Record rec{};
    while (!m_sheetDone) {
        if (!readRecord(m_pos, rec)) {
            m_sheetDone = true;  // a sheet cut off before its EOF: keep what was read
            break;
        }
        const char* d = m_stream.data() + rec.offset;
        size_t next = rec.offset + rec.size;
        bool emitted = false;
        if (rec.type == kBof) {
            ++m_depth;
        } else if (rec.type == kEof) {
            if (--m_depth <= 0)
                m_sheetDone = true;
        } else if (m_depth == 1) {
            // Every cell record starts with row, column and format index.
            const bool cellRecord = rec.size >= 6;
            const uint32_t row = cellRecord ? u16(d) : 0;
            const uint32_t col = cellRecord ? u16(d + 2) : 0;
            const uint16_t xf = cellRecord ? u16(d + 4) : 0;
            // A FORMULA whose result is text is followed by a STRING record; if another cell
            // record comes first, the pending cell gets empty text.
            if (m_pendingString && isCellRecord(rec.type)) {
                // A string formula without its STRING record: an empty text.
                m_pendingString = false;
                emitted |= addCell(m_pendingRow, OxWorkbookCell::makeText(m_pendingCol, {}), out);
            }
            switch (rec.type) {
                case kNumber:
                    if (rec.size >= 14)
                        emitted |= addCell(row, numberCell(col, xf, f64(d + 6)), out);
                    break;
                case kRk:
                    if (rec.size >= 10)
                        emitted |= addCell(row, numberCell(col, xf, decodeRk(u32(d + 6))), out);
                    break;
                case kInteger:
                    if (rec.size >= 9)
                        emitted |= addCell(row, numberCell(col, 0, u16(d + 7)), out);
                    break;
                case kMulRk:
                    if (rec.size >= 12) {
                        // MULRK holds row and first column, then 6-byte entries (XF, RK) and a
                        // 2-byte last column, so a 24-byte record gives 3 cells in columns col to
                        // col + 2.
                        const size_t n = (rec.size - 6) / 6;
                        for (size_t i = 0; i < n; ++i) {
                            const char* e = d + 4 + 6 * i;
                            emitted |= addCell(row,
                                               numberCell(static_cast<uint32_t>(col + i), u16(e),
                                                          decodeRk(u32(e + 2))),
                                               out);
                        }
                    }
                    break;
                case kLabelSst:
                    if (rec.size >= 10) {
                        const uint32_t isst = u32(d + 6);
                        // count is the number of shared strings; an index at or past it raises
                        // Corrupt instead of reading past the pool.
                        const size_t count = m_sstStart.empty() ? 0 : m_sstStart.size() - 1;
                        if (isst >= count)
                            corrupt(
                                oxFormat(L"cell %s refers to string %d, past the %d shared "
                                         L"strings",
                                         cellRef(row, col), isst, count));
                        const size_t a = m_sstStart[isst];
                        OxWorkbookCell text = OxWorkbookCell::makeText(col, {});
                        OxText::appendFromUtf8(text.text, std::string_view(m_sstPool).substr(
                                                              a, m_sstStart[isst + 1] - a));
                        emitted |= addCell(row, std::move(text), out);
                    }
                    break;
                case kLabel:
                case kRString:
                    // LABEL and RSTRING keep their text from byte 6 with a 2-byte length;
                    // formatting runs after it are ignored.
                    if (rec.size >= 8) {
                        std::wstring text;
                        if (m_biff == 8) {
                            std::vector<Segment> segs{
                                {rec.offset + 6, static_cast<size_t>(rec.size - 6)}};
                            readUnicodeString(segs, 2, text);
                        } else {
                            readByteString(d + 6, rec.size - 6, 2, text);
                        }
                        emitted |=
                            addCell(row, OxWorkbookCell::makeText(col, std::move(text)), out);
                    }
                    break;
                case kBoolErr:
                    if (rec.size >= 8) {
                        // Byte 6 is the value and byte 7 says whether it is an error code or a
                        // boolean.
                        const uint8_t v = static_cast<uint8_t>(d[6]);
                        emitted |= addCell(row,
                                           d[7] ? OxWorkbookCell::makeError(col, v)
                                                : OxWorkbookCell::makeBoolean(col, v != 0),
                                           out);
                    }
                    break;
                case kFormula:
                    if (rec.size >= 20) {
                        const char* v = d + 6;
                        // The formula result is 8 bytes at offset 6; when its last two bytes are
                        // 0xFFFF, byte 0 gives the result kind instead of a number.
                        if (u16(v + 6) != 0xFFFF) {
                            emitted |= addCell(row, numberCell(col, xf, f64(v)), out);
                        } else {
                            switch (static_cast<uint8_t>(v[0])) {
                                case 0:  // text, in the STRING record that follows
                                    m_pendingString = true;
                                    m_pendingRow = row;
                                    m_pendingCol = col;
                                    break;
                                case 1:
                                    emitted |= addCell(
                                        row, OxWorkbookCell::makeBoolean(col, v[2] != 0), out);
                                    break;
                                case 2:
                                    emitted |= addCell(
                                        row,
                                        OxWorkbookCell::makeError(col, static_cast<uint8_t>(v[2])),
                                        out);
                                    break;
                                case 3:
                                    emitted |= addCell(row, OxWorkbookCell::makeText(col, {}), out);
                                    break;
                                default:
                                    break;
                            }
                        }
                    }
                    break;
                case kString:
                    // A STRING record with no pending formula is ignored; otherwise its text,
                    // possibly spread over CONTINUE records, fills the pending cell, and next
                    // moves past those records.
                    if (m_pendingString) {
                        m_pendingString = false;
                        std::wstring text;
                        if (m_biff == 8) {
                            readUnicodeString(continued(rec, next), 2, text);
                        } else {
                            readByteString(d, rec.size, 2, text);
                        }
                        emitted |=
                            addCell(m_pendingRow,
                                    OxWorkbookCell::makeText(m_pendingCol, std::move(text)), out);
                    }
                    break;
                default:
                    break;
            }
        }
        // m_pos moves on before returning, so the record that completed a row is not read again;
        // its cell is already in m_row.
        m_pos = next;
        if (emitted)
            return true;
    }
    // At the end of the substream a pending string formula still yields an empty text cell; if
    // that cell started a new row, the finished row is returned now and the new one on the next
    // call.
    if (m_pendingString) {
        m_pendingString = false;
        if (addCell(m_pendingRow, OxWorkbookCell::makeText(m_pendingCol, {}), out))
            return true;
    }
    if (m_haveRow) {
        finishRow(out);
        return true;
    }
    return false;
}
