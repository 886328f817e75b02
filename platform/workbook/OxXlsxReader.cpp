/*
 * Reads an .xlsx package through libzip and expat. Opening follows the package relationships to
 * the workbook part, collects the worksheet names, the defined names and the date system, marks
 * which cell styles carry date formats, and loads every shared string into one UTF-8 pool. Sheets
 * are then read one at a time: doBeginSheet opens a worksheet part and a SheetParser, and each
 * doNextRow feeds that part in 64 KiB chunks until at least one completed row is queued. The
 * tables in m_shared are built once in doOpen and read by every SheetParser. Size, depth and count
 * limits raise Limit or Corrupt errors so that a damaged package cannot exhaust memory.
 */
#include "platform/workbook/OxXlsxReader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxWorkbookNumberFormat.h"

namespace {
// Read size for each zip_fread call; parts reach expat this many bytes at a time.
constexpr size_t kChunk = 1 << 16;
// Applies to parts that readPart loads whole; shared strings and sheet parts are streamed and are
// not bound by it.
constexpr size_t kMaxSmallPart = 256u << 20;  // workbook, rels, styles
constexpr size_t kMaxText = 64u << 20;        // one cell's text, in bytes
constexpr size_t kMaxStrings = 1024u << 20;   // all shared strings, in UTF-8 bytes
// Deepest element nesting XmlParser accepts before it reports the part as damaged.
constexpr int kMaxDepth = 256;
constexpr size_t kMaxRowText = 64u << 20;  // characters in one row
// Row and column counts of the largest sheet the format allows; parseRef and the row parser reject
// anything past them.
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;

// Raises a Corrupt error with the reason prefixed and never returns, so callers can use it where a
// value would otherwise be returned.
[[noreturn]] void corrupt(const std::wstring& what) {
    OxWorkbookError::raise(OxWorkbookError::Corrupt, L"damaged .xlsx workbook: " + what);
}

// libzip's error record, released when it goes.
struct ZipError {
    // zip_error_init must run before libzip fills the record, and zip_error_fini releases whatever
    // message libzip stored in it.
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t error;
};

// Deleter that keeps a zip_source freed on every path until an archive takes it over.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};

// Expat hands a namespaced name over as namespace URI, '\x01', local name; this returns the part
// after the last separator, or the whole name when there is none.
const char* localName(const char* name) {
    const char* sep = std::strrchr(name, '\x01');
    return sep ? sep + 1 : name;
}

// Compares by local name only, so an element matches whatever its namespace.
bool is(const char* name, const char* local) {
    return std::strcmp(localName(name), local) == 0;
}

// The value of an attribute by local name; a namespace fragment, when given, must
// appear in the attribute's namespace.
const char* attr(const char** atts, const char* local, const char* nsPart = nullptr) {
    // Expat lays attributes out as name and value pairs, ending with a null name.
    for (size_t i = 0; atts[i]; i += 2) {
        const char* name = atts[i];
        const char* sep = std::strrchr(name, '\x01');
        const char* l = sep ? sep + 1 : name;
        if (std::strcmp(l, local) != 0)
            continue;
        if (nsPart) {
            // For example, the fragment "relationships" picks the id attribute whose namespace URI
            // contains that word.
            if (!sep || std::string(name, sep).find(nsPart) == std::string::npos)
                continue;
        } else if (sep) {
            continue;
        }
        return atts[i + 1];
    }
    return nullptr;
}

// Accepts decimal digits with optional spaces on either side; null, empty, signed or trailing text
// fails, and so does a value too large for uint64_t, because from_chars then reports an error.
bool parseUnsigned(const char* s, uint64_t& out) {
    if (!s)
        return false;
    const char* end = s + std::strlen(s);
    while (s < end && *s == ' ') ++s;
    while (end > s && end[-1] == ' ') --end;
    auto r = std::from_chars(s, end, out);
    return r.ec == std::errc() && r.ptr == end && s != end;
}

// Trims XML whitespace and a leading '+', which from_chars does not accept: " +1.5\n" gives 1.5,
// while empty or partly numeric text fails.
bool parseDouble(std::string_view s, double& out) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Value of one hex digit, or -1 for any other character.
int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Text of the format ("ABC_x000D_" is "ABC\r"); _xHHHH_ pairs of surrogates join.
void decodeEscapes(std::wstring& s) {
    // Text without "_x" cannot hold an escape and is left as it is.
    if (s.find(L"_x") == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape takes seven characters: '_', 'x', four hex digits and '_'. The check i + 6 <
        // size keeps s[i + 6] in range.
        if (s[i] == L'_' && i + 6 < s.size() && s[i + 1] == L'x' && s[i + 6] == L'_') {
            int v = 0;
            bool ok = true;
            for (size_t k = 2; k < 6; ++k) {
                const int h = hexValue(s[i + k]);
                ok = ok && h >= 0;
                // A bad digit still advances v but clears ok, so "_xZZZZ_" is copied literally,
                // one character at a time.
                v = v * 16 + (h < 0 ? 0 : h);
            }
            if (ok) {
                // A low half that follows a high half in the output replaces it with the combined
                // code point, so _xD83D__xDE00_ becomes 0x1F600.
                if (v >= 0xDC00 && v <= 0xDFFF && !out.empty() && out.back() >= 0xD800 &&
                    out.back() <= 0xDBFF)
                    out.back() = static_cast<wchar_t>(0x10000 + ((out.back() - 0xD800) << 10) +
                                                      (v - 0xDC00));
                else
                    out.push_back(static_cast<wchar_t>(v));
                // Skips the rest of the seven-character escape; the loop's ++i then steps past the
                // closing '_'.
                i += 6;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    // A surrogate value still in the output, whether escaped or literal, found no partner and
    // becomes U+FFFD.
    for (wchar_t& c : out)
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;  // half a pair left alone
    s.swap(out);
}

// Pulls a part through expat in chunks, rejecting document type declarations (no entity
// expansion from a hostile file).
class XmlParser {
public:
    using Start = std::function<void(const char*, const char**)>;
    using End = std::function<void(const char*)>;
    using Text = std::function<void(const char*, int)>;

    // Each callback gets expat's namespaced names and runs inside guard, so an exception it throws
    // comes back out of feed.
    XmlParser(Start start, End end, Text text)
        : m_start(std::move(start)), m_end(std::move(end)), m_text(std::move(text)) {
        // '\x01' separates namespace URI from local name; localName and attr rely on this same
        // character.
        m_parser = XML_ParserCreateNS(nullptr, '\x01');
        if (!m_parser)
            throw std::bad_alloc();
        // The static callbacks find this object again through the user data pointer, so the parser
        // must keep its address, hence the deleted copy operations.
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(
            m_parser,
            [](void* u, const XML_Char* n, const XML_Char** a) {
                auto* self = static_cast<XmlParser*>(u);
                self->guard([&] {
                    // Workbook parts nest a few levels; a deep pile is an attack on memory.
                    if (++self->m_depth > kMaxDepth)
                        corrupt(L"XML elements are nested too deeply");
                    self->m_start(n, a);
                });
            },
            [](void* u, const XML_Char* n) {
                auto* self = static_cast<XmlParser*>(u);
                self->guard([&] {
                    // Depth drops at every end tag, so the bound applies to elements open at the
                    // same time, not to their total count.
                    --self->m_depth;
                    self->m_end(n);
                });
            });
        XML_SetCharacterDataHandler(m_parser, [](void* u, const XML_Char* s, int len) {
            auto* self = static_cast<XmlParser*>(u);
            self->guard([&] { self->m_text(s, len); });
        });
        // Stopping here makes XML_Parse return an error; m_doctype lets feed report a document
        // type rather than malformed XML.
        XML_SetStartDoctypeDeclHandler(
            m_parser, [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
                auto* self = static_cast<XmlParser*>(u);
                self->m_doctype = true;
                XML_StopParser(self->m_parser, XML_FALSE);
            });
    }
    ~XmlParser() { XML_ParserFree(m_parser); }
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Call it with consecutive chunks and set last on the final one, which may be zero bytes long;
    // part names the part in error messages.
    void feed(const char* data, size_t len, bool last, const std::string& part) {
        const XML_Status status = XML_Parse(m_parser, data, static_cast<int>(len), last ? 1 : 0);
        // A handler failure is rethrown before the status is checked, since the stop it caused
        // also makes XML_Parse report an error.
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (status != XML_STATUS_OK) {
            if (m_doctype)
                corrupt(
                    oxFormat(L"%s declares a document type, which a workbook never does", part));
            corrupt(oxFormat(L"%s is not well-formed XML (line %d: %s)", part,
                             static_cast<long>(XML_GetCurrentLineNumber(m_parser)),
                             XML_ErrorString(XML_GetErrorCode(m_parser))));
        }
    }

private:
    // Exceptions must not cross expat's C frames: the handler's failure stops the parser
    // and is thrown again once XML_Parse has returned.
    template <class F>
    void guard(F&& f) {
        // After one failure, any callbacks expat still delivers do nothing.
        if (m_failure)
            return;
        try {
            f();
        } catch (...) {
            m_failure = std::current_exception();
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

    XML_Parser m_parser;
    std::exception_ptr m_failure;
    int m_depth = 0;
    Start m_start;
    End m_end;
    Text m_text;
    bool m_doctype = false;
};

// Expat may split one text node into several calls; this raises a Limit error once the joined
// buffer would pass kMaxText bytes.
void appendText(std::string& buf, const char* s, int len) {
    if (buf.size() + static_cast<size_t>(len) > kMaxText)
        OxWorkbookError::raise(OxWorkbookError::Limit, L"a text in the workbook is too long");
    buf.append(s, static_cast<size_t>(len));
}

// Directory of a part, with its trailing slash: "xl/workbook.xml" gives "xl/", and a name without
// '/' gives an empty string.
std::string dirOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target made into a part name: absolute or relative, '\' as '/'.
std::string resolve(const std::string& base, std::string target) {
    std::replace(target.begin(), target.end(), '\\', '/');
    // A leading '/' makes the target absolute from the package root; otherwise it is joined to
    // base. From base "xl/worksheets/", "../media/a.png" becomes "xl/media/a.png", and
    // "/xl/styles.xml" becomes "xl/styles.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string seg = path.substr(i, j - i);
        // A '..' at the root is dropped rather than climbing out of the package; empty and '.'
        // segments vanish, so doubled slashes collapse.
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// "BC12" into column 54 and row 11; false when it is no cell reference.
bool parseRef(const char* r, uint32_t& col, uint32_t& row) {
    if (!r)
        return false;
    uint64_t c = 0;
    size_t i = 0;
    // Letters build a base-26 number with A as 1; stopping once past kMaxColumns also keeps c from
    // overflowing on a long run of letters.
    for (; r[i] && std::isalpha(static_cast<unsigned char>(r[i])); ++i) {
        c = c * 26 +
            static_cast<uint64_t>(std::toupper(static_cast<unsigned char>(r[i])) - 'A' + 1);
        if (c > kMaxColumns)
            return false;
    }
    uint64_t rw = 0;
    const bool hasRow = r[i] != 0;
    if (hasRow && !parseUnsigned(r + i, rw))
        return false;
    // A reference needs at least one letter, but the row number is optional: "C" alone yields
    // column 2 and row UINT32_MAX.
    if (i == 0 || (hasRow && (rw == 0 || rw > kMaxRows)))
        return false;
    col = static_cast<uint32_t>(c - 1);
    row = hasRow ? static_cast<uint32_t>(rw - 1) : UINT32_MAX;
    return true;
}
}  // namespace

// Streams one worksheet part. start and end track where the parser stands inside sheetData,
// finishCell turns each cell's collected value into an OxWorkbookCell, and each completed
// non-empty row is moved onto ready for doNextRow to hand out.
struct OxXlsxReader::SheetParser {
    explicit SheetParser(const Shared& shared, std::string part)
        : shared(shared),
          part(std::move(part)),
          xml([this](const char* n, const char** a) { start(n, a); },
              [this](const char* n) { end(n); },
              [this](const char* s, int len) {
                  // Text counts only while inside v or t and outside phonetic runs (rPh), so
                  // readings are never mixed into a cell's text.
                  if (capture && rphDepth == 0)
                      appendText(value, s, len);
              }) {}

    void start(const char* name, const char** atts) {
        const char* l = localName(name);
        // Every element before sheetData is skipped, including column and view settings.
        if (!inData) {
            inData = std::strcmp(l, "sheetData") == 0;
            return;
        }
        if (std::strcmp(l, "row") == 0) {
            uint64_t r = 0;
            const char* rs = attr(atts, "r");
            // An r attribute fixes the row number; without one the row follows the previous row,
            // or is row 0 when it comes first.
            if (rs && parseUnsigned(rs, r)) {
                if (r == 0 || r > kMaxRows)
                    corrupt(oxFormat(L"%s has a row number out of range (%s)", part, rs));
                rowIndex = static_cast<uint32_t>(r - 1);
            } else {
                rowIndex = haveRow ? rowIndex + 1 : 0;
            }
            // Per-row state is reset here; a row is emitted only at its end tag.
            haveRow = true;
            nextCol = 0;
            current.index = rowIndex;
            current.cells.clear();
            sorted = true;
            rowText = 0;
        } else if (std::strcmp(l, "c") == 0) {
            uint32_t col = 0, row = 0;
            // The row part of a cell reference is ignored: a cell belongs to the row element it
            // sits in. A cell without a readable reference takes the column after the previous
            // cell.
            if (parseRef(attr(atts, "r"), col, row)) {
                cellCol = col;
            } else {
                if (nextCol >= kMaxColumns)
                    corrupt(oxFormat(L"%s has too many cells in a row", part));
                cellCol = nextCol;
            }
            const char* t = attr(atts, "t");
            // A cell with no t attribute is a number.
            cellType = t ? t : "n";
            uint64_t s = 0;
            // A missing or unreadable style index counts as style 0.
            cellStyle = parseUnsigned(attr(atts, "s"), s) ? s : 0;
            value.clear();
            inCell = true;
            hasValue = false;
        } else if (inCell && std::strcmp(l, "v") == 0) {
            capture = true;
            hasValue = true;
        } else if (inCell && std::strcmp(l, "is") == 0) {
            inInline = true;
            hasValue = true;
        } else if (inInline && std::strcmp(l, "rPh") == 0) {
            ++rphDepth;
        } else if (inInline && std::strcmp(l, "t") == 0) {
            capture = true;
        }
    }

    void end(const char* name) {
        const char* l = localName(name);
        if (!inData)
            return;
        // Closing t also ends capture when it closes a run inside a phonetic rPh.
        if (std::strcmp(l, "v") == 0 || std::strcmp(l, "t") == 0) {
            capture = false;
        } else if (std::strcmp(l, "rPh") == 0 && rphDepth > 0) {
            --rphDepth;
        } else if (std::strcmp(l, "is") == 0) {
            inInline = false;
        } else if (std::strcmp(l, "c") == 0) {
            finishCell();
            inCell = false;
            // The next cell without a reference follows this one.
            nextCol = cellCol + 1;
        } else if (std::strcmp(l, "row") == 0) {
            // Rows with no cells, such as rows that hold only formatting, are not emitted and take
            // no part in the order check.
            if (!current.cells.empty()) {
                // Rows are streamed as stored: a sheet that lists them out of order is refused
                // rather than handed out in pieces.
                if (rowsGiven && current.index <= lastRow)
                    corrupt(oxFormat(L"%s lists row %d after row %d: its rows are out of order",
                                     part, static_cast<unsigned long long>(current.index) + 1,
                                     static_cast<unsigned long long>(lastRow) + 1));
                // Cells listed out of column order are sorted before the row goes out.
                if (!sorted)
                    current.sortCells();
                rowsGiven = true;
                lastRow = current.index;
                ready.push_back(std::move(current));
                // current is reset after the move, so the next row starts empty.
                current = OxWorkbookRow{};
            }
        } else if (std::strcmp(l, "sheetData") == 0) {
            inData = false;
        }
    }

    // Spreadsheet name of the current cell for messages, written in base 26 without a zero digit:
    // column 27 gives "AB", so with rowIndex 4 the name is "AB5".
    std::wstring cellName() const {
        std::wstring letters;
        for (uint32_t c = cellCol + 1; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + (c - 1) % 26));
        return letters + std::to_wstring(rowIndex + 1);
    }

    void finishCell() {
        if (!hasValue)
            return;  // formatted but empty
        OxWorkbookCell cell;
        cell.column = cellCol;
        const std::string& t = cellType;
        if (t == "s") {
            uint64_t i = 0;
            // starts holds each shared string's start offset and then one final end offset, so
            // there is one string fewer than entries.
            const size_t count = shared.starts.size() - 1;
            if (!parseUnsigned(value.c_str(), i) || i >= count)
                corrupt(oxFormat(L"cell %s of %s refers to string %s, past the %d shared strings",
                                 cellName(), part, value, count));
            cell.type = OxWorkbookCell::Text;
            OxText::appendFromUtf8(
                cell.text, std::string_view(shared.pool)
                               .substr(shared.starts[i], shared.starts[i + 1] - shared.starts[i]));
        } else if (t == "str" || t == "inlineStr") {
            cell.type = OxWorkbookCell::Text;
            OxText::appendFromUtf8(cell.text, value);
            decodeEscapes(cell.text);
        } else if (t == "b") {
            double v = 0;
            // A boolean is true for "true" or any nonzero number; "0", "false" and anything else
            // give false.
            cell = OxWorkbookCell::makeBoolean(
                cellCol, value == "true" || (parseDouble(value, v) && v != 0));
        } else if (t == "e") {
            // ErrNA is the starting code handed to errorFromText.
            uint8_t code = OxWorkbookCell::ErrNA;
            OxWorkbookCell::errorFromText(OxText::fromUtf8(value), code);
            cell = OxWorkbookCell::makeError(cellCol, code);
        } else if (t == "d") {
            double platform = 0, serial = 0;
            // An empty ISO date cell is dropped rather than reported.
            if (value.empty())
                return;
            if (!OxWorkbookCell::parseIsoDate(value, platform))
                corrupt(oxFormat(L"cell %s of %s holds no ISO 8601 date (%s)", cellName(), part,
                                 value));
            // A date that converts to a workbook serial is kept as a date; otherwise the platform
            // value is kept as a plain number.
            if (OxWorkbookCell::platformToWorkbookSerial(platform, shared.date1904, serial))
                cell = OxWorkbookCell::makeDate(cellCol, serial);
            else
                cell = OxWorkbookCell::makeNumber(cellCol, platform);
        } else {
            double v = 0;
            // A numeric cell holding only whitespace is dropped as empty.
            if (value.find_first_not_of(" \t\r\n") == std::string::npos)
                return;
            if (!parseDouble(value, v))
                corrupt(oxFormat(L"cell %s of %s holds no number (%s)", cellName(), part, value));
            cell = OxWorkbookCell::makeNumber(cellCol, v);
            double platform = 0;
            // A number whose style uses a date format becomes a Date cell, still holding its
            // workbook serial, when that serial converts; a style index past the table leaves it a
            // number.
            if (cellStyle < shared.xfIsDate.size() && shared.xfIsDate[cellStyle] &&
                OxWorkbookCell::workbookToPlatformSerial(v, shared.date1904, platform))
                cell.type = OxWorkbookCell::Date;
        }
        // The check comes after the cell is built, so a cell found before any row element fails
        // here.
        if (!haveRow)
            corrupt(oxFormat(L"%s has a cell outside any row", part));
        // A column equal to or below the previous cell's marks the row for sorting at its end.
        if (!current.cells.empty() && current.cells.back().column >= cell.column)
            sorted = false;
        // A compressed part can hold a huge row: bound what one row may take.
        rowText += cell.text.size();
        // Four times the column limit leaves room for repeated columns, while a row still cannot
        // grow without bound.
        if (current.cells.size() >= 4 * kMaxColumns || rowText > kMaxRowText)
            OxWorkbookError::raise(OxWorkbookError::Limit,
                                   oxFormat(L"row %d of %s holds more cells or text than "
                                            L"this reader takes in one row",
                                            static_cast<unsigned long long>(rowIndex) + 1, part));
        current.cells.push_back(std::move(cell));
    }

    const Shared& shared;
    std::string part;
    XmlParser xml;
    // Rows completed but not yet handed out; one chunk can complete several.
    std::deque<OxWorkbookRow> ready;
    OxWorkbookRow current;
    bool inData = false, inCell = false, inInline = false, capture = false, hasValue = false;
    bool haveRow = false, sorted = true, rowsGiven = false;
    // Index of the last row emitted; it means something only once rowsGiven is set.
    uint32_t lastRow = 0;
    int rphDepth = 0;
    uint32_t rowIndex = 0, nextCol = 0, cellCol = 0;
    uint64_t cellStyle = 0;
    size_t rowText = 0;
    std::string cellType;
    std::string value;
    // Set once the final, zero-byte chunk has been fed.
    bool done = false;
};

// doOpen builds the archive over the source's memory without copying it, so the source stays owned
// here for as long as m_zip is open.
OxXlsxReader::OxXlsxReader(std::unique_ptr<OxWorkbookSource> source) : m_source(std::move(source)) {
    m_info.format = OxWorkbookInfo::Xlsx;
}

OxXlsxReader::~OxXlsxReader() {
    // Drops any sheet still in progress before the archive goes away.
    closeSheet();
}

void OxXlsxReader::ZipDiscard::operator()(zip* z) const noexcept {
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(z);
}

void OxXlsxReader::ZipFileClose::operator()(zip_file* f) const noexcept {
    zip_fclose(f);
}

void OxXlsxReader::closeSheet() {
    // The parser goes first, then the part file it was fed from; doNextRow returns false once
    // m_parser is null.
    m_parser.reset();
    m_file.reset();
}

OxXlsxReader::PartFile OxXlsxReader::openPart(const std::string& name) const {
    // Lookups go through partKey, so a name matches whatever its case, leading slashes or
    // backslashes.
    const auto it = m_parts.find(partKey(name));
    if (it == m_parts.end())
        corrupt(oxFormat(L"the package has no part %s", name));
    PartFile f(zip_fopen_index(m_zip.get(), it->second, 0));
    if (!f)
        corrupt(oxFormat(L"cannot open part %s: %s", name, zip_strerror(m_zip.get())));
    return f;
}

// "/XL\Workbook.xml" becomes "xl/workbook.xml".
std::string OxXlsxReader::partKey(const std::string& name) const {
    std::string key = name;
    std::replace(key.begin(), key.end(), '\\', '/');
    while (!key.empty() && key[0] == '/') key.erase(0, 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

bool OxXlsxReader::hasPart(const std::string& name) const {
    return m_parts.count(partKey(name)) != 0;
}

// Reads a whole part in kChunk pieces and refuses it once the total would pass limit; a negative
// read means the compressed data is damaged.
std::string OxXlsxReader::readPart(const std::string& name, size_t limit) const {
    const PartFile f = openPart(name);
    std::string out;
    char buf[kChunk];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0)
            corrupt(oxFormat(L"cannot read part %s (damaged compression)", name));
        if (n == 0)
            break;
        if (out.size() + static_cast<size_t>(n) > limit)
            OxWorkbookError::raise(OxWorkbookError::Limit,
                                   oxFormat(L"part %s of the workbook is too large", name));
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::map<std::string, OxXlsxReader::Rel> OxXlsxReader::readRels(const std::string& part) const {
    std::map<std::string, Rel> rels;
    const std::string base = dirOf(part);
    // "xl/workbook.xml" keeps its relationships in "xl/_rels/workbook.xml.rels"; the empty name
    // gives the package's own "_rels/.rels".
    std::string relsName = base + "_rels/" + part.substr(base.size()) + ".rels";
    // A part without a relationships part yields an empty map.
    if (!hasPart(relsName))
        return rels;
    const std::string xml = readPart(relsName, kMaxSmallPart);
    XmlParser p(
        [&](const char* n, const char** a) {
            if (!is(n, "Relationship"))
                return;
            const char* id = attr(a, "Id");
            const char* type = attr(a, "Type");
            const char* target = attr(a, "Target");
            const char* mode = attr(a, "TargetMode");
            // Targets outside the package (TargetMode External) are left out; a repeated Id keeps
            // the last entry.
            if (id && type && target && !(mode && std::strcmp(mode, "External") == 0))
                rels[id] = Rel{type, resolve(base, target)};
        },
        [](const char*) {}, [](const char*, int) {});
    p.feed(xml.data(), xml.size(), true, relsName);
    return rels;
}

void OxXlsxReader::doOpen() {
    ZipError zerr;
    // An in-memory source is wrapped without copying; a path is passed as UTF-8 and read from
    // offset 0 to the end.
    std::unique_ptr<zip_source_t, ZipSourceFree> src(
        m_source->isMemory()
            ? zip_source_buffer_create(m_source->memory().data(), m_source->memory().size(), 0,
                                       &zerr.error)
            : zip_source_file_create(OxText::toUtf8(m_source->path()).c_str(), 0, -1, &zerr.error));
    if (src) {
        m_zip.reset(zip_open_from_source(src.get(), ZIP_RDONLY, &zerr.error));
        if (m_zip)
            src.release();  // the archive owns its source now
    }
    // On failure the unique_ptr frees any source that was created, and libzip's message goes into
    // the error.
    if (!m_zip)
        corrupt(L"the zip container cannot be read: " +
                OxText::fromUtf8(zip_error_strerror(&zerr.error)));

    const zip_int64_t count = zip_get_num_entries(m_zip.get(), 0);
    // Entries are indexed by normalized name; when two entries map to the same key, the first one
    // stays.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name)
            m_parts.emplace(partKey(name), static_cast<uint64_t>(i));
    }

    std::string workbookPart;
    // The package relationships name the main document; with several officeDocument entries, the
    // last one wins.
    for (const auto& [id, rel] : readRels(""))
        if (endsWith(rel.type, "/officeDocument"))
            workbookPart = rel.target;
    // Falls back to the usual location when the relationship is absent or names a missing part.
    if (workbookPart.empty() || !hasPart(workbookPart))
        workbookPart = "xl/workbook.xml";
    if (!hasPart(workbookPart))
        OxWorkbookError::raise(OxWorkbookError::Unsupported,
                               L"the zip package holds no workbook part (not an .xlsx file)");
    if (endsWith(partKey(workbookPart), ".bin"))
        OxWorkbookError::raise(OxWorkbookError::Unsupported,
                               L"unsupported format: a binary workbook (.xlsb); only .xlsx and "
                               L".xls workbooks are read");
    const auto rels = readRels(workbookPart);

    // Sheets, names and the date system.
    struct SheetRef {
        OxWorkbookSheetInfo info;
        std::string rid;
    };
    std::vector<SheetRef> sheets;
    std::vector<std::string> sheetOrder;
    {
        const std::string xml = readPart(workbookPart, kMaxSmallPart);
        OxWorkbookDefinedName pending;
        bool inName = false;
        std::string nameText;
        // One pass over the workbook part collects the date system, the sheets in tab order and
        // the defined names.
        XmlParser p(
            [&](const char* n, const char** a) {
                const char* l = localName(n);
                if (std::strcmp(l, "workbookPr") == 0) {
                    const char* d = attr(a, "date1904");
                    m_info.date1904 =
                        d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
                } else if (std::strcmp(l, "sheet") == 0) {
                    SheetRef s;
                    s.info.name = OxText::fromUtf8(attr(a, "name") ? attr(a, "name") : "");
                    const char* state = attr(a, "state");
                    if (state && std::strcmp(state, "hidden") == 0)
                        s.info.visibility = OxWorkbookSheetInfo::Hidden;
                    else if (state && std::strcmp(state, "veryHidden") == 0)
                        s.info.visibility = OxWorkbookSheetInfo::VeryHidden;
                    // The sheet's relationship id is the id attribute in the relationships
                    // namespace, not a plain id.
                    const char* rid = attr(a, "id", "relationships");
                    s.rid = rid ? rid : "";
                    sheets.push_back(std::move(s));
                } else if (std::strcmp(l, "definedName") == 0) {
                    inName = true;
                    nameText.clear();
                    pending = OxWorkbookDefinedName{};
                    pending.name = OxText::fromUtf8(attr(a, "name") ? attr(a, "name") : "");
                    uint64_t sheet = 0;
                    // localSheetId counts tabs and is mapped to a worksheet index further down;
                    // values of 65536 or more are ignored.
                    if (parseUnsigned(attr(a, "localSheetId"), sheet) && sheet < 65536)
                        pending.sheet = static_cast<int>(sheet);
                    const char* h = attr(a, "hidden");
                    pending.hidden = h && (std::strcmp(h, "1") == 0 || std::strcmp(h, "true") == 0);
                }
            },
            [&](const char* n) {
                if (inName && is(n, "definedName")) {
                    inName = false;
                    pending.formula = OxText::fromUtf8(nameText);
                    m_info.names.push_back(std::move(pending));
                }
            },
            [&](const char* s, int len) {
                // A defined name's formula is its element text, which may arrive in several
                // pieces.
                if (inName)
                    appendText(nameText, s, len);
            });
        p.feed(xml.data(), xml.size(), true, workbookPart);
    }

    // localSheetId counts every sheet; worksheet indexes skip chart sheets.
    std::vector<int> tabToSheet;
    // A tab counts as a worksheet only when its relationship exists and has the worksheet type, so
    // chart sheets and dangling ids are left out. Tabs Sheet1, Chart1, Sheet2 give tabToSheet 0,
    // -1, 1.
    for (const SheetRef& s : sheets) {
        const auto it = rels.find(s.rid);
        const bool worksheet = it != rels.end() && endsWith(it->second.type, "/worksheet");
        tabToSheet.push_back(worksheet ? static_cast<int>(m_info.sheets.size()) : -1);
        if (!worksheet)
            continue;
        m_info.sheets.push_back(s.info);
        m_sheetParts.push_back(it->second.target);
    }
    // In that example, a name scoped to tab 2 becomes scoped to worksheet 1, and a name on the
    // chart sheet or past the last tab gets -1.
    for (auto& n : m_info.names)
        if (n.sheet >= 0)
            n.sheet = static_cast<size_t>(n.sheet) < tabToSheet.size() ? tabToSheet[n.sheet] : -1;

    std::string stylesPart, stringsPart;
    // The styles and shared strings parts are found by relationship type among the workbook part's
    // relationships.
    for (const auto& [id, rel] : rels) {
        if (endsWith(rel.type, "/styles"))
            stylesPart = rel.target;
        else if (endsWith(rel.type, "/sharedStrings"))
            stringsPart = rel.target;
    }
    m_shared.date1904 = m_info.date1904;

    // Without a styles part, xfIsDate stays empty and no number is read as a date.
    if (!stylesPart.empty() && hasPart(stylesPart)) {
        const std::string xml = readPart(stylesPart, kMaxSmallPart);
        std::map<uint64_t, std::wstring> codes;
        std::vector<uint64_t> xfFormats;
        bool inCellXfs = false;
        XmlParser p(
            [&](const char* n, const char** a) {
                const char* l = localName(n);
                uint64_t id = 0;
                // Custom number formats, keyed by id, with their format codes.
                if (std::strcmp(l, "numFmt") == 0 && parseUnsigned(attr(a, "numFmtId"), id)) {
                    codes[id] =
                        OxText::fromUtf8(attr(a, "formatCode") ? attr(a, "formatCode") : "");
                } else if (std::strcmp(l, "cellXfs") == 0) {
                    inCellXfs = true;
                } else if (inCellXfs && std::strcmp(l, "xf") == 0) {
                    // Each xf in cellXfs is a style that a cell's s attribute indexes; a missing
                    // numFmtId counts as 0.
                    xfFormats.push_back(parseUnsigned(attr(a, "numFmtId"), id) ? id : 0);
                }
            },
            [&](const char* n) {
                if (is(n, "cellXfs"))
                    inCellXfs = false;
            },
            [](const char*, int) {});
        p.feed(xml.data(), xml.size(), true, stylesPart);
        // A custom code overrides a built-in id. Otherwise ids below 164 are checked against the
        // built-in date formats, and higher ids without a code are not dates.
        for (uint64_t id : xfFormats) {
            const auto c = codes.find(id);
            m_shared.xfIsDate.push_back(
                c != codes.end()
                    ? OxWorkbookNumberFormat::isDateCode(c->second)
                    : id < 164 && OxWorkbookNumberFormat::isBuiltinDate(static_cast<uint32_t>(id)));
        }
    }

    // Shared strings can be large, so this part is streamed through expat chunk by chunk rather
    // than read whole.
    if (!stringsPart.empty() && hasPart(stringsPart)) {
        const PartFile f = openPart(stringsPart);
        std::string text;
        bool inSi = false, capture = false;
        int rph = 0;
        std::wstring item;
        XmlParser p(
            [&](const char* n, const char**) {
                const char* l = localName(n);
                if (std::strcmp(l, "si") == 0) {
                    inSi = true;
                    text.clear();
                } else if (inSi && std::strcmp(l, "rPh") == 0) {
                    ++rph;
                } else if (inSi && std::strcmp(l, "t") == 0) {
                    // Text runs inside si are joined, while t elements inside a phonetic rPh are
                    // skipped.
                    capture = rph == 0;
                }
            },
            [&](const char* n) {
                const char* l = localName(n);
                if (std::strcmp(l, "t") == 0) {
                    capture = false;
                } else if (std::strcmp(l, "rPh") == 0 && rph > 0) {
                    --rph;
                } else if (std::strcmp(l, "si") == 0 && inSi) {
                    // Each finished item is decoded, checked against kMaxStrings and appended to
                    // the pool as UTF-8; its end offset then marks where the next string starts.
                    inSi = false;
                    item.clear();
                    OxText::appendFromUtf8(item, text);
                    decodeEscapes(item);
                    if (m_shared.pool.size() + item.size() > kMaxStrings)
                        OxWorkbookError::raise(OxWorkbookError::Limit,
                                               L"the workbook's shared strings are too large");
                    OxText::appendUtf8(m_shared.pool, item);
                    m_shared.starts.push_back(m_shared.pool.size());
                }
            },
            [&](const char* s, int len) {
                if (capture)
                    appendText(text, s, len);
            });
        std::string buf(kChunk, '\0');
        for (;;) {
            const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
            if (n < 0)
                corrupt(oxFormat(L"cannot read part %s (damaged compression)", stringsPart));
            // The zero-byte read at the end is fed with last set, which lets expat report a
            // document left unclosed.
            p.feed(buf.data(), static_cast<size_t>(n), n == 0, stringsPart);
            if (n == 0)
                break;
        }
    }
}

void OxXlsxReader::doBeginSheet(size_t index) {
    // Starting a sheet drops any sheet still being read.
    closeSheet();
    const std::string& part = m_sheetParts[index];
    if (!hasPart(part))
        corrupt(oxFormat(L"the part %s of sheet %s is missing", part, m_info.sheets[index].name));
    m_file = openPart(part);
    // The parser keeps a reference to m_shared, which doOpen builds once.
    m_parser = std::make_unique<SheetParser>(m_shared, part);
}

bool OxXlsxReader::doNextRow(OxWorkbookRow& row) {
    if (!m_parser)
        return false;
    std::string buf;
    // Chunks are fed until at least one row is queued or the part is exhausted.
    while (m_parser->ready.empty() && !m_parser->done) {
        buf.resize(kChunk);
        const zip_int64_t n = zip_fread(m_file.get(), buf.data(), buf.size());
        if (n < 0)
            corrupt(oxFormat(L"cannot read part %s (damaged compression)", m_parser->part));
        m_parser->xml.feed(buf.data(), static_cast<size_t>(n), n == 0, m_parser->part);
        if (n == 0)
            m_parser->done = true;
    }
    // With nothing queued after the last chunk, the sheet is finished: it is closed, and later
    // calls also return false.
    if (m_parser->ready.empty()) {
        closeSheet();
        return false;
    }
    row = std::move(m_parser->ready.front());
    m_parser->ready.pop_front();
    return true;
}
