/*
 * Edits an existing .xlsx package instead of rebuilding it. open indexes the zip entries and
 * follows relationships to the workbook, its styles, calcChain and worksheet parts; the edit calls
 * only record rows, cleared rectangles, sheet changes and defined names in memory; save writes a
 * new package. Parts are handled as text by small scanning helpers, not an XML parser, so each
 * patch keeps the original bytes except where it changes something. write decides which parts to
 * patch, copies every other entry in its stored compressed form, appends new sheets and any
 * generated styles part, then commits.
 */
#include "platform/workbook/OxXlsxPackageEditor.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>

#include "platform/core/OxText.h"
#include "platform/workbook/OxWorkbookOutputFile.h"
#include "platform/workbook/OxWorkbookWriter.h"
#include "platform/workbook/OxXlsxWriter.h"
#include "platform/workbook/OxZipWriter.h"

namespace {
// XML declaration that starts every part generated here.
constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kStylesType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Never returns, since raise throws, so callers may use it where a value is expected.
[[noreturn]] void corrupt(const std::wstring& what) {
    OxWorkbookError::raise(OxWorkbookError::Corrupt, what);
}

bool isNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// The start tag <prefix:local ...> at or after from (npos when none); prefix receives the
// element's prefix with its colon ("x:" or "").
size_t findTag(const std::string& xml, const std::string& local, size_t from,
               std::string* prefix = nullptr) {
    // Closing tags, processing instructions, comments and declarations are skipped. The whole name
    // is compared by its local part, so "sheet" finds <sheet> and <x:sheet> but not <sheets>,
    // which matters in the workbook where both appear.
    for (size_t p = xml.find('<', from); p != std::string::npos; p = xml.find('<', p + 1)) {
        size_t q = p + 1;
        if (q >= xml.size() || xml[q] == '/' || xml[q] == '?' || xml[q] == '!')
            continue;
        size_t nameEnd = q;
        while (nameEnd < xml.size() && !isNameEnd(xml[nameEnd])) ++nameEnd;
        const std::string name = xml.substr(q, nameEnd - q);
        const size_t colon = name.find(':');
        const std::string l = colon == std::string::npos ? name : name.substr(colon + 1);
        if (l == local) {
            if (prefix)
                *prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
            return p;
        }
    }
    return std::string::npos;
}

// The position after the '>' of the tag that starts at p.
size_t tagEnd(const std::string& xml, size_t p) {
    // Quote tracking keeps a '>' inside an attribute value from ending the tag: in <f a="1>2"> the
    // tag ends only at the last '>'. A tag that never ends raises a corrupt error.
    char quote = 0;
    for (size_t i = p; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    corrupt(L"an XML tag does not end");
}

// end is the position after '>', so this looks at the character before it: <c r="A1"/> is
// self-closing.
bool selfClosing(const std::string& xml, size_t end) {
    return end >= 2 && xml[end - 2] == '/';
}

// Looks for the exact text </prefix:local>, using the prefix the start tag had.
size_t findClose(const std::string& xml, const std::string& prefix, const std::string& local,
                 size_t from) {
    return xml.find("</" + prefix + local + ">", from);
}

// An element <prefix:local ...>...</prefix:local> or <prefix:local .../> of the xml.
struct Element {
    size_t start = std::string::npos;  // npos when there is none
    size_t tagEnd = 0;                 // after its start tag
    size_t end = 0;                    // after the element
    std::string tag;                   // the start tag
    bool empty = false;                // self-closing
};

// The next such element from from that starts before limit.
Element nextElement(const std::string& xml, const std::string& prefix, const std::string& local,
                    size_t from, size_t limit) {
    // Only the start tag is found by local name; the close is looked up with the given prefix and
    // must not lie past limit, else the element is corrupt. end adds the length of "</" + prefix +
    // local + ">": for </x:row>, 2 + 3 + 3 = 8.
    Element e;
    const size_t p = findTag(xml, local, from);
    if (p == std::string::npos || p >= limit)
        return e;
    e.start = p;
    e.tagEnd = tagEnd(xml, p);
    e.tag = xml.substr(p, e.tagEnd - p);
    e.empty = selfClosing(xml, e.tagEnd);
    e.end = e.tagEnd;
    if (!e.empty) {
        const size_t close = findClose(xml, prefix, local, e.tagEnd);
        if (close == std::string::npos || close > limit)
            corrupt(L"the element " + OxText::fromUtf8(local) + L" does not end");
        e.end = close + prefix.size() + local.size() + 3;
    }
    return e;
}

// Decodes the five named entities and numeric references; any other entity, and an '&' with no
// later ';', is copied as it is. Scanning resumes after the ';', so "&amp;lt;" becomes "&lt;" and
// is not decoded twice. A numeric reference becomes one wchar_t: "&#x41;" and "&#65;" both give
// "A".
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i);
        if (semi == std::string::npos) {
            out += s[i];
            continue;
        }
        const std::string e = s.substr(i + 1, semi - i - 1);
        if (e == "amp")
            out += '&';
        else if (e == "lt")
            out += '<';
        else if (e == "gt")
            out += '>';
        else if (e == "quot")
            out += '"';
        else if (e == "apos")
            out += '\'';
        else if (!e.empty() && e[0] == '#') {
            const bool hex = e.size() > 1 && (e[1] == 'x' || e[1] == 'X');
            const unsigned long cp =
                std::strtoul(e.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            const wchar_t w = static_cast<wchar_t>(cp);
            OxText::appendUtf8(out, std::wstring_view(&w, 1));
        } else {
            out += s.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

// The value of an attribute of a tag (by qualified name, or by local name when the
// qualified one is absent), unescaped; empty when absent.
bool attribute(const std::string& tag, const std::string& name, std::string& value,
               std::string* qualified = nullptr) {
    // Starts at the first whitespace so the element name is skipped, then reads key="value" or
    // key='value' pairs; a pair with no '=' or no closing quote ends the search with false. value
    // is left untouched when nothing matches.
    size_t i = tag.find_first_of(" \t\r\n");
    while (i != std::string::npos && i < tag.size()) {
        while (i < tag.size() &&
               (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n'))
            ++i;
        const size_t eq = tag.find('=', i);
        if (eq == std::string::npos)
            return false;
        std::string key = tag.substr(i, eq - i);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        size_t v = eq + 1;
        while (v < tag.size() && tag[v] != '"' && tag[v] != '\'') ++v;
        if (v >= tag.size())
            return false;
        const char q = tag[v];
        const size_t end = tag.find(q, v + 1);
        if (end == std::string::npos)
            return false;
        const size_t colon = key.find(':');
        const std::string local = colon == std::string::npos ? key : key.substr(colon + 1);
        // A key matches by its full name, or, when the name asked for has no prefix, by its local
        // part if the key is unprefixed or the name is "id". For <sheet name="A" sheetId="1"
        // r:id="rId1"/>, asking for "id" skips sheetId and returns rId1, with qualified set to
        // "r:id".
        if (key == name || (name.find(':') == std::string::npos && local == name &&
                            (colon == std::string::npos || name == "id"))) {
            value = unescape(tag.substr(v + 1, end - v - 1));
            if (qualified)
                *qualified = key;
            return true;
        }
        i = end + 1;
    }
    return false;
}

// The tag with an attribute set (replaced or added before the tag's end).
std::string withAttribute(const std::string& tag, const std::string& name,
                          const std::string& value) {
    // The value is escaped as attribute text. An existing attribute is found by " name=", so "r"
    // does not hit " ref=", and its value is replaced in double quotes; otherwise it goes before
    // "/>" or ">". Setting r to 7 on <row r="3" spans="1:2"> gives <row r="7" spans="1:2">.
    std::string escaped;
    OxXlsxWriter::appendXmlText(escaped, OxText::fromUtf8(value), true);
    const std::string needle = " " + name + "=";
    size_t at = tag.find(needle);
    if (at != std::string::npos) {
        size_t v = at + needle.size();
        const char q = tag[v];
        const size_t end = tag.find(q, v + 1);
        return tag.substr(0, v) + "\"" + escaped + "\"" + tag.substr(end + 1);
    }
    const size_t close = tag.size() - (tag.size() >= 2 && tag[tag.size() - 2] == '/' ? 2 : 1);
    return tag.substr(0, close) + needle + "\"" + escaped + "\"" + tag.substr(close);
}

std::string withoutAttribute(const std::string& tag, const std::string& name) {
    // Removes the space, name, '=' and quoted value of the first match; a tag without it comes
    // back unchanged.
    const std::string needle = " " + name + "=";
    const size_t at = tag.find(needle);
    if (at == std::string::npos)
        return tag;
    const size_t v = at + needle.size();
    const size_t end = tag.find(tag[v], v + 1);
    return tag.substr(0, at) + tag.substr(end + 1);
}

// The xml without the <local .../> elements (empty tags) that keep() refuses.
template <class Keep>
std::string filterTags(const std::string& xml, const std::string& local, Keep&& keep) {
    // Only each matching start tag is dropped or kept, so this suits the empty elements of
    // relationship and content type parts.
    std::string out;
    size_t pos = 0;
    for (size_t p = findTag(xml, local, 0); p != std::string::npos;
         p = findTag(xml, local, p + 1)) {
        const size_t end = tagEnd(xml, p);
        out += xml.substr(pos, p - pos);
        if (keep(xml.substr(p, end - p)))
            out += xml.substr(p, end - p);
        pos = end;
    }
    return out + xml.substr(pos);
}

// The xml with more inserted before its last closing tag.
std::string beforeLastClose(std::string xml, const std::string& more) {
    // Inserts before the last "</", the root's closing tag in a part that ends with it.
    const size_t close = xml.rfind("</");
    if (close == std::string::npos)
        corrupt(L"a package part does not end");
    xml.insert(close, more);
    return xml;
}

// The folder of a part with its slash: "xl/workbook.xml" gives "xl/", a name without a slash gives
// "".
std::string directory(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of its source part.
std::string resolve(const std::string& base, const std::string& target) {
    // A target starting with '/' is taken from the package root, else it follows base. Empty and
    // "." segments are dropped and ".." removes the previous one, never above the root: base "xl/"
    // with "../customXml/item1.xml" gives "customXml/item1.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string p = path.substr(start, end - start);
        if (p == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!p.empty() && p != ".") {
            parts.push_back(p);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Byte-wise lower case; part names are compared through it, so "XL/Workbook.xml" and
// "xl/workbook.xml" name the same part.
std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Column (from 0) and row (from 1) of a cell reference; false for none.
bool parseRef(const std::string& ref, uint32_t& col, uint32_t& row) {
    // Letters count in base 26 with A as 1: "AB12" gives 1 * 26 + 2 = 28, so column 27 and row 12.
    // A reference lacking letters or digits, or with anything after the digits, such as "$A$1" or
    // "A", gives false and leaves col and row unchanged.
    size_t i = 0;
    uint32_t c = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])))
        c = c * 26 +
            static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(ref[i++])) - 'A' + 1);
    uint32_t r = 0;
    const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (c == 0 || res.ec != std::errc() || res.ptr != ref.data() + ref.size())
        return false;
    col = c - 1;
    row = r;
    return true;
}

// Runs f; a failure it raises lands in error and gives false.
template <class F>
bool guarded(OxWorkbookError& error, F&& f) {
    // error is cleared first. OxWorkbookError and std::bad_alloc become false with error set; any
    // other exception passes through.
    error.clear();
    try {
        f();
        return true;
    } catch (const OxWorkbookError& e) {
        error = e;
    } catch (const std::bad_alloc&) {
        error = OxWorkbookError(OxWorkbookError::Limit, L"the workbook does not fit in memory");
    }
    return false;
}

// Adds the prefix to the elements of generated cells in a sheet that uses one.
std::string prefixed(const std::string& xml, const std::string& prefix) {
    // Puts the prefix after every '<' and after the '/' of every closing tag: with "x:", <c
    // r="A1"><v>1</v></c> becomes <x:c r="A1"><x:v>1</x:v></x:c>. Every tag in xml gets it.
    if (prefix.empty())
        return xml;
    std::string out;
    out.reserve(xml.size() + xml.size() / 4);
    for (size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        if (xml[i] == '<') {
            if (i + 1 < xml.size() && xml[i + 1] == '/') {
                out += '/';
                ++i;
            }
            out += prefix;
        }
    }
    return out;
}
}  // namespace

OxXlsxPackageEditor::OxXlsxPackageEditor() = default;

// The archive was opened read-only; zip_discard closes it without writing anything.
OxXlsxPackageEditor::~OxXlsxPackageEditor() {
    if (m_zip)
        zip_discard(m_zip);
}

// m_path is set even when opening fails. If load raises after zip_open succeeded, m_zip stays set
// and the destructor closes it.
bool OxXlsxPackageEditor::open(const std::wstring& path, OxWorkbookError& error) {
    m_path = path;
    return guarded(error, [&] {
        int zerr = 0;
        m_zip = zip_open(OxText::toUtf8(path).c_str(), ZIP_RDONLY, &zerr);
        if (!m_zip)
            OxWorkbookError::raise(OxWorkbookError::Io, L"cannot open the package " + path);
        load();
    });
}

// Case-insensitive, through the lower-case keys load stored.
bool OxXlsxPackageEditor::hasPart(const std::string& part) const {
    return m_parts.count(lower(part)) > 0;
}

// The whole part is read uncompressed into memory; a part over 2 GiB raises a Limit error, and a
// read shorter than the recorded size counts as damage.
std::string OxXlsxPackageEditor::readPart(const std::string& part) const {
    const auto it = m_parts.find(lower(part));
    if (it == m_parts.end())
        corrupt(L"the package lacks the part " + OxText::fromUtf8(part));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        corrupt(L"the part " + OxText::fromUtf8(part) + L" cannot be read");
    if (st.size > (1ull << 31))
        OxWorkbookError::raise(OxWorkbookError::Limit, L"a part of the package is too large");
    zip_file_t* f = zip_fopen_index(m_zip, it->second, 0);
    if (!f)
        corrupt(L"the part " + OxText::fromUtf8(part) + L" cannot be read");
    std::string out(static_cast<size_t>(st.size), '\0');
    const zip_int64_t n = zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        corrupt(L"the part " + OxText::fromUtf8(part) + L" is damaged");
    return out;
}

// m_order keeps entry names in archive order so write can reproduce it, while m_parts maps each
// lower-case name to its index; of two names differing only in case, the later index wins in
// m_parts while both stay in m_order.
void OxXlsxPackageEditor::load() {
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0);
        if (!name)
            continue;
        m_order.push_back(name);
        m_parts[lower(name)] = static_cast<uint64_t>(i);
    }
    // The workbook part, through the package's relationships.
    m_workbookPart = "xl/workbook.xml";
    // Without package relationships or an officeDocument relationship the usual path stands; when
    // several match, the last wins. Targets here resolve from the package root.
    if (hasPart("_rels/.rels")) {
        const std::string rels = readPart("_rels/.rels");
        for (size_t p = findTag(rels, "Relationship", 0); p != std::string::npos;
             p = findTag(rels, "Relationship", p + 1)) {
            const std::string tag = rels.substr(p, tagEnd(rels, p) - p);
            std::string type, target;
            if (attribute(tag, "Type", type) && attribute(tag, "Target", target) &&
                type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0)
                m_workbookPart = resolve("", target);
        }
    }
    // The relationships part sits in a _rels folder beside the workbook: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels".
    m_relsPart = directory(m_workbookPart) + "_rels/" +
                 m_workbookPart.substr(directory(m_workbookPart).size()) + ".rels";
    const std::string workbook = readPart(m_workbookPart);
    // Without that part there are no targets, so every sheet's part comes out empty.
    const std::string rels = hasPart(m_relsPart) ? readPart(m_relsPart) : std::string();
    std::map<std::string, std::string> targets;
    for (size_t p = findTag(rels, "Relationship", 0); p != std::string::npos;
         p = findTag(rels, "Relationship", p + 1)) {
        const std::string tag = rels.substr(p, tagEnd(rels, p) - p);
        std::string id, type, target;
        attribute(tag, "Id", id);
        attribute(tag, "Type", type);
        attribute(tag, "Target", target);
        const std::string resolved = resolve(directory(m_workbookPart), target);
        targets[id] = resolved;
        // Types match by their ending, which holds under both namespace families chosen below.
        if (type.size() >= 7 && type.compare(type.size() - 7, 7, "/styles") == 0)
            m_stylesPart = resolved;
        if (type.size() >= 10 && type.compare(type.size() - 10, 10, "/calcChain") == 0)
            m_calcChainPart = resolved;
    }
    // Any occurrence of the strict namespace's host in the workbook text selects strict namespaces
    // for the parts generated here.
    const bool strict = workbook.find("purl.oclc.org/ooxml") != std::string::npos;
    m_mainNs = strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                      : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    m_relNs = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                     : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // m_sheets follows the order of the workbook's sheet elements; patchWorkbook pairs them by
    // that position.
    for (size_t p = findTag(workbook, "sheet", 0); p != std::string::npos;
         p = findTag(workbook, "sheet", p + 1)) {
        const std::string tag = workbook.substr(p, tagEnd(workbook, p) - p);
        Sheet s;
        std::string name;
        attribute(tag, "name", name);
        s.name = OxText::fromUtf8(name);
        // "id" also matches the prefixed r:id; an id with no relationship leaves the part empty.
        attribute(tag, "id", s.rid);
        s.part = targets[s.rid];
        m_sheets.push_back(std::move(s));
    }
}

// The first sheet not removed whose name matches regardless of case; -1 when none.
int OxXlsxPackageEditor::findSheet(const std::wstring& name) const {
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (!m_sheets[i].removed && OxText::equalsNoCase(m_sheets[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// Row and column bounds are 0-based and inclusive; patchSheet drops every existing cell inside any
// recorded rectangle.
void OxXlsxPackageEditor::clearRect(size_t sheet, uint32_t firstRow, uint32_t firstCol,
                                    uint32_t lastRow, uint32_t lastCol) {
    m_sheets.at(sheet).clears.push_back({firstRow, firstCol, lastRow, lastCol});
}

// Merges with earlier calls for the same row: a cell in a column already set replaces it and any
// other is appended unsorted; patchSheet and newSheetXml order them by column.
void OxXlsxPackageEditor::setRow(size_t sheet, const OxWorkbookRow& row) {
    auto& cells = m_sheets.at(sheet).rows[row.index];
    for (const OxWorkbookCell& c : row.cells) {
        auto it = std::find_if(cells.begin(), cells.end(),
                               [&](const OxWorkbookCell& o) { return o.column == c.column; });
        if (it != cells.end())
            *it = c;
        else
            cells.push_back(c);
    }
    // A row with no cells still clears what it covers: nothing to add.
    if (cells.empty())
        m_sheets.at(sheet).rows.erase(row.index);
}

size_t OxXlsxPackageEditor::addSheet(const std::wstring& name) {
    Sheet s;
    s.name = name;
    s.added = true;
    std::set<std::string> taken;
    for (const auto& [k, v] : m_parts) taken.insert(k);
    for (const Sheet& other : m_sheets) taken.insert(lower(other.part));
    for (size_t n = 1;; ++n) {
        const std::string part =
            directory(m_workbookPart) + "worksheets/sheet" + std::to_string(n) + ".xml";
        if (!taken.count(lower(part))) {
            s.part = part;
            break;
        }
    }
    for (size_t n = m_sheets.size() + 1;; ++n) {
        const std::string rid = "rIdOx" + std::to_string(n);
        if (std::none_of(m_sheets.begin(), m_sheets.end(),
                         [&](const Sheet& o) { return o.rid == rid; })) {
            s.rid = rid;
            break;
        }
    }
    m_sheets.push_back(std::move(s));
    return m_sheets.size() - 1;
}

// Only marks it: the sheet keeps its place in m_sheets, so other indexes stay valid, and write
// drops its part.
void OxXlsxPackageEditor::removeSheet(size_t sheet) {
    m_sheets.at(sheet).removed = true;
}

void OxXlsxPackageEditor::renameSheet(size_t sheet, const std::wstring& name) {
    m_sheets.at(sheet).name = name;
    m_sheets.at(sheet).renamed = true;
}

// A name equal regardless of case is replaced whole, which also takes back an earlier removal;
// otherwise it is appended.
void OxXlsxPackageEditor::setDefinedName(const std::wstring& name, const std::wstring& formula) {
    for (Name& n : m_names)
        if (OxText::equalsNoCase(n.name, name)) {
            n = {name, formula, false};
            return;
        }
    m_names.push_back({name, formula, false});
}

// A name not yet listed is still recorded, so patchWorkbook drops it from the workbook's own
// names.
void OxXlsxPackageEditor::removeDefinedName(const std::wstring& name) {
    for (Name& n : m_names)
        if (OxText::equalsNoCase(n.name, name)) {
            n.remove = true;
            return;
        }
    m_names.push_back({name, {}, true});
}

// Rows no edit touches are copied as they are, touched rows are rebuilt cell by cell with old and
// new cells merged by column, rows only the edits have are put in between, and the dimension is
// widened. Every generated element takes the prefix found on sheetData.
std::string OxXlsxPackageEditor::patchSheet(const Sheet& sheet, const std::string& xml,
                                            long dateStyle) const {
    std::string prefix;
    const size_t dataStart = findTag(xml, "sheetData", 0, &prefix);
    if (dataStart == std::string::npos)
        corrupt(L"a worksheet has no cell data");
    const size_t startEnd = tagEnd(xml, dataStart);
    size_t contentEnd = startEnd, after = startEnd;
    const bool empty = selfClosing(xml, startEnd);
    if (!empty) {
        contentEnd = findClose(xml, prefix, "sheetData", startEnd);
        if (contentEnd == std::string::npos)
            corrupt(L"a worksheet's cell data does not end");
        // Skips "</" + prefix + "sheetData>", 12 characters without a prefix.
        after = contentEnd + prefix.size() + 12;
    }
    // A row needs rebuilding when it has new cells or lies within the rows of any cleared
    // rectangle.
    auto touched = [&](uint32_t row0) {
        if (sheet.rows.count(row0))
            return true;
        for (const Rect& r : sheet.clears)
            if (row0 >= r.firstRow && row0 <= r.lastRow)
                return true;
        return false;
    };
    auto cleared = [&](uint32_t row0, uint32_t col) {
        for (const Rect& r : sheet.clears)
            if (row0 >= r.firstRow && row0 <= r.lastRow && col >= r.firstCol && col <= r.lastCol)
                return true;
        return false;
    };
    uint32_t maxRow = 0, maxCol = 0;
    std::string rows;
    // A replaced or cleared cell's style index is passed on, so the new value keeps the old
    // formatting; -1 when that column had none.
    auto emitNew = [&](uint32_t row0, const std::vector<OxWorkbookCell>& cells,
                       const std::map<uint32_t, long>& styles,
                       std::vector<std::pair<uint32_t, std::string>>& out) {
        for (const OxWorkbookCell& c : cells) {
            std::string x;
            const auto s = styles.find(c.column);
            OxXlsxWriter::appendCell(x, c, row0, s == styles.end() ? -1 : s->second, dateStyle);
            out.emplace_back(c.column, prefixed(x, prefix));
            maxCol = std::max(maxCol, c.column);
        }
    };
    auto pending = sheet.rows.begin();
    // Emits each row of the edits below row0 that the sheet lacked; pending moves past each, so no
    // row is written twice.
    auto emitRowsBefore = [&](uint32_t row0) {
        // New rows that no row of the sheet had.
        for (; pending != sheet.rows.end() && pending->first < row0; ++pending) {
            std::vector<std::pair<uint32_t, std::string>> cells;
            emitNew(pending->first, pending->second, {}, cells);
            std::sort(cells.begin(), cells.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            rows += "<" + prefix + "row r=\"" + std::to_string(pending->first + 1) + "\">";
            for (const auto& [col, x] : cells) rows += x;
            rows += "</" + prefix + "row>";
            maxRow = std::max(maxRow, pending->first + 1);
        }
    };
    uint32_t implicitRow = 0;
    size_t pos = startEnd;
    while (!empty) {
        const Element row = nextElement(xml, prefix, "row", pos, contentEnd);
        if (row.start == std::string::npos)
            break;
        const size_t p = row.start, tagStop = row.tagEnd, rowEnd = row.end;
        const bool rowEmpty = row.empty;
        std::string tag = row.tag;
        std::string r;
        // A row without r follows the previous one: after r="5" the next unnumbered row is 6.
        uint32_t index = implicitRow + 1;
        if (attribute(tag, "r", r))
            index = static_cast<uint32_t>(std::strtoul(r.c_str(), nullptr, 10));
        implicitRow = index;
        const uint32_t row0 = index - 1;
        emitRowsBefore(row0);
        // An untouched row is copied verbatim, getting an explicit r when it had none so it keeps
        // its place among the rebuilt rows.
        if (!touched(row0)) {
            const std::string raw = xml.substr(p, rowEnd - p);
            rows += r.empty()
                        ? withAttribute(tag, "r", std::to_string(index)) + raw.substr(tag.size())
                        : raw;
            maxRow = std::max(maxRow, index);
            pos = rowEnd;
            continue;
        }
        // A row with edits: its cells one by one.
        std::vector<std::pair<uint32_t, std::string>> cells;
        std::map<uint32_t, long> styles;
        uint32_t implicitCol = 0;
        size_t cpos = tagStop;
        while (!rowEmpty) {
            const Element cell = nextElement(xml, prefix, "c", cpos, rowEnd);
            if (cell.start == std::string::npos)
                break;
            const size_t c = cell.start, cEnd = cell.end;
            const std::string& ctag = cell.tag;
            std::string ref, style;
            // A cell without r follows the previous cell's column, from 0; a reference parseRef
            // rejects leaves the implicit column.
            uint32_t col = implicitCol, refRow = index;
            if (attribute(ctag, "r", ref))
                parseRef(ref, col, refRow);
            implicitCol = col + 1;
            const auto newRow = sheet.rows.find(row0);
            const bool replaced =
                newRow != sheet.rows.end() &&
                std::any_of(newRow->second.begin(), newRow->second.end(),
                            [&](const OxWorkbookCell& n) { return n.column == col; });
            // A cleared or replaced cell is dropped and only its style remembered; other cells are
            // kept as they are, with an r added when missing.
            if (cleared(row0, col) || replaced) {
                if (attribute(ctag, "s", style))
                    styles[col] = std::strtol(style.c_str(), nullptr, 10);
            } else {
                std::string raw = xml.substr(c, cEnd - c);
                if (ref.empty()) {
                    std::string cellRef;
                    OxXlsxWriter::appendCellRef(cellRef, col, row0);
                    raw = withAttribute(ctag, "r", cellRef) + raw.substr(ctag.size());
                }
                cells.emplace_back(col, raw);
                maxCol = std::max(maxCol, col);
            }
            cpos = cEnd;
        }
        // The new cells join the kept ones; pending then steps past this row, which
        // emitRowsBefore(row0) left waiting.
        if (sheet.rows.count(row0)) {
            emitNew(row0, sheet.rows.at(row0), styles, cells);
            if (pending != sheet.rows.end() && pending->first == row0)
                ++pending;
        }
        std::sort(cells.begin(), cells.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // spans goes because the cells may now reach other columns.
        tag = withoutAttribute(withAttribute(tag, "r", std::to_string(index)), "spans");
        // A row left without cells is dropped unless its tag carries a height, style or hidden
        // setting.
        const bool formatted = tag.find(" ht=") != std::string::npos ||
                               tag.find(" s=") != std::string::npos ||
                               tag.find(" hidden=") != std::string::npos;
        if (!cells.empty() || formatted) {
            // A self-closing row tag is opened so cells can follow.
            if (!tag.empty() && tag[tag.size() - 2] == '/')
                tag = tag.substr(0, tag.size() - 2) + ">";
            rows += tag;
            for (const auto& [col, x] : cells) rows += x;
            rows += "</" + prefix + "row>";
            maxRow = std::max(maxRow, index);
        }
        pos = rowEnd;
    }
    // Remaining new rows come after the last existing row.
    emitRowsBefore(UINT32_MAX);
    std::string out = xml.substr(0, dataStart);
    // The used range grows to the cells written; it never shrinks here (harmless).
    std::string dimPrefix;
    const size_t dim = findTag(out, "dimension", 0, &dimPrefix);
    if (dim != std::string::npos) {
        const size_t dimEnd = tagEnd(out, dim);
        std::string tag = out.substr(dim, dimEnd - dim);
        std::string ref;
        // The old ref's start is kept, A1 when absent, and the end grows to cover both it and what
        // was written; maxRow is 1-based, hence the -1. With "A1:C10" and a new cell at E12,
        // maxCol 4 and maxRow 12 give "A1:E12".
        uint32_t lastCol = maxCol, lastRow = maxRow;
        uint32_t c1 = 0, r1 = 1;
        if (attribute(tag, "ref", ref)) {
            const size_t colon = ref.find(':');
            uint32_t c2 = 0, r2 = 0;
            if (parseRef(ref.substr(0, colon), c1, r1) && colon != std::string::npos &&
                parseRef(ref.substr(colon + 1), c2, r2)) {
                lastCol = std::max(lastCol, c2);
                lastRow = std::max(lastRow, r2);
            }
        }
        std::string a, b;
        OxXlsxWriter::appendCellRef(a, c1, r1 > 0 ? r1 - 1 : 0);
        OxXlsxWriter::appendCellRef(b, lastCol, lastRow > 0 ? lastRow - 1 : 0);
        out.replace(dim, dimEnd - dim, withAttribute(tag, "ref", a + ":" + b));
    }
    // The new sheetData always has an opening and closing tag; everything after the old element
    // follows.
    out += "<" + prefix + "sheetData>" + rows + "</" + prefix + "sheetData>";
    out += xml.substr(after);
    return out;
}

// A worksheet holding only the recorded rows, each with its cells sorted by column; maxRow is
// 0-based here and goes to appendCellRef as it is. Namespaces follow the family load chose.
std::string OxXlsxPackageEditor::newSheetXml(const Sheet& sheet, long dateStyle) const {
    std::string rows;
    uint32_t maxRow = 0, maxCol = 0;
    for (const auto& [row0, cells] : sheet.rows) {
        std::vector<OxWorkbookCell> sorted = cells;
        std::sort(
            sorted.begin(), sorted.end(),
            [](const OxWorkbookCell& a, const OxWorkbookCell& b) { return a.column < b.column; });
        rows += "<row r=\"" + std::to_string(row0 + 1) + "\">";
        for (const OxWorkbookCell& c : sorted) {
            OxXlsxWriter::appendCell(rows, c, row0, -1, dateStyle);
            maxCol = std::max(maxCol, c.column);
        }
        rows += "</row>";
        maxRow = std::max(maxRow, row0);
    }
    std::string last;
    OxXlsxWriter::appendCellRef(last, maxCol, maxRow);
    return std::string(kHeader) + "<worksheet xmlns=\"" + m_mainNs + "\" xmlns:r=\"" + m_relNs +
           "\"><dimension ref=\"A1:" + last + "\"/><sheetData>" + rows +
           "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
           "header=\"0.3\" footer=\"0.3\"/></worksheet>";
}

// Rebuilds the sheet list and defined names, and clears the window's sheet references once a sheet
// is removed.
std::string OxXlsxPackageEditor::patchWorkbook(const std::string& xml) const {
    std::string prefix;
    const size_t sheetsStart = findTag(xml, "sheets", 0, &prefix);
    if (sheetsStart == std::string::npos)
        corrupt(L"the workbook lists no sheets");
    const size_t sheetsOpen = tagEnd(xml, sheetsStart);
    const size_t sheetsClose = findClose(xml, prefix, "sheets", sheetsOpen);
    if (sheetsClose == std::string::npos)
        corrupt(L"the workbook's sheet list does not end");
    // The sheet elements as they are, renamed or left out where asked; new ones after them.
    std::vector<std::string> tags;
    // The qualified name existing sheets use for the relationship id, so new sheet elements use
    // the same prefix; "r:id" when none is prefixed.
    std::string ridName = "r:id";
    // New sheetIds continue after the largest: with 1, 2 and 5 present, the next added sheet gets
    // 6.
    uint32_t maxId = 0;
    for (size_t p = findTag(xml, "sheet", sheetsOpen); p != std::string::npos && p < sheetsClose;
         p = findTag(xml, "sheet", p + 1)) {
        const std::string tag = xml.substr(p, tagEnd(xml, p) - p);
        tags.push_back(tag);
        std::string id, q;
        if (attribute(tag, "sheetId", id))
            maxId = std::max(maxId, static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10)));
        if (attribute(tag, "id", id, &q) && q.find(':') != std::string::npos)
            ridName = q;
    }
    std::string sheets;
    // Positions of removed original sheets, which localSheetId values refer to.
    std::vector<size_t> removed;
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const Sheet& s = m_sheets[i];
        if (s.removed) {
            // A sheet both added and removed never existed in the file, so it leaves nothing.
            // tags[i] pairs with m_sheets[i] because load took sheets in this order and added ones
            // come after.
            if (!s.added)
                removed.push_back(i);
            continue;
        }
        if (s.added) {
            std::string name;
            OxXlsxWriter::appendXmlText(name, s.name, true);
            sheets += "<" + prefix + "sheet name=\"" + name + "\" sheetId=\"" +
                      std::to_string(++maxId) + "\" " + ridName + "=\"" + s.rid + "\"/>";
        } else {
            sheets += s.renamed ? withAttribute(tags[i], "name", OxText::toUtf8(s.name)) : tags[i];
        }
    }
    std::string out = xml.substr(0, sheetsOpen) + sheets + xml.substr(sheetsClose);
    // Defined names: those asked changed; names of a removed sheet go, later sheets move up.
    std::string dnPrefix = prefix;
    // Searched for in the already patched text; dnPrefix keeps the sheets prefix unless a
    // definedNames element is found.
    size_t dnStart = findTag(out, "definedNames", 0, &dnPrefix);
    std::vector<std::string> names;
    size_t dnFrom = std::string::npos, dnTo = std::string::npos;
    if (dnStart != std::string::npos) {
        const size_t open = tagEnd(out, dnStart);
        size_t close =
            selfClosing(out, open) ? open : findClose(out, dnPrefix, "definedNames", open);
        if (close == std::string::npos)
            corrupt(L"the workbook's names do not end");
        for (Element e = nextElement(out, dnPrefix, "definedName", open, close);
             e.start != std::string::npos;
             e = nextElement(out, dnPrefix, "definedName", e.end, close)) {
            const std::string& tag = e.tag;
            std::string element = out.substr(e.start, e.end - e.start);
            std::string name, local;
            attribute(tag, "name", name);
            const bool scoped = attribute(tag, "localSheetId", local);
            bool keep = true;
            // With sheets 0 to 3 and sheet 1 removed, a name scoped to 1 is dropped, one scoped to
            // 3 becomes 2, and one scoped to 0 stays.
            if (scoped) {
                const long id = std::strtol(local.c_str(), nullptr, 10);
                long shift = 0;
                for (size_t r : removed) {
                    if (static_cast<long>(r) == id)
                        keep = false;
                    else if (static_cast<long>(r) < id)
                        ++shift;
                }
                if (keep && shift > 0)
                    element = withAttribute(tag, "localSheetId", std::to_string(id - shift)) +
                              element.substr(tag.size());
            } else {
                // Unscoped names are matched against m_names regardless of case; a replaced name
                // is written again below, a removed one is not.
                for (const Name& n : m_names)
                    if (OxText::equalsNoCase(n.name, OxText::fromUtf8(name)))
                        keep = false;  // replaced or removed below
            }
            if (keep)
                names.push_back(element);
        }
        dnFrom = dnStart;
        // Skips "</" + prefix + "definedNames>", 15 characters without a prefix.
        dnTo = selfClosing(out, open) ? open : close + dnPrefix.size() + 15;
    }
    // Requested names follow the kept ones as unscoped names, the formula escaped as element text.
    for (const Name& n : m_names) {
        if (n.remove)
            continue;
        std::string name, formula;
        OxXlsxWriter::appendXmlText(name, n.name, true);
        OxXlsxWriter::appendXmlText(formula, n.formula, false);
        names.push_back("<" + dnPrefix + "definedName name=\"" + name + "\">" + formula + "</" +
                        dnPrefix + "definedName>");
    }
    std::string block;
    if (!names.empty()) {
        block = "<" + dnPrefix + "definedNames>";
        for (const auto& n : names) block += n;
        block += "</" + dnPrefix + "definedNames>";
    }
    // An existing block is replaced whole, so with no names left it disappears; a new block goes
    // before the first later element found, else before the workbook's closing tag.
    if (dnFrom != std::string::npos) {
        out.replace(dnFrom, dnTo - dnFrom, block);
    } else if (!block.empty()) {
        // Where the schema puts them: after the sheets, before the calculation settings.
        size_t at = out.find("</" + prefix + "workbook>");
        for (const char* next :
             {"calcPr", "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
              "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"}) {
            const size_t p = findTag(out, next, sheetsStart);
            if (p != std::string::npos && p < at)
                at = p;
        }
        if (at == std::string::npos)
            corrupt(L"the workbook does not end");
        out.insert(at, block);
    }
    if (!removed.empty()) {
        // The window shows the first sheet; the one it showed may be gone.
        const size_t view = findTag(out, "workbookView", 0);
        if (view != std::string::npos) {
            const size_t viewEnd = tagEnd(out, view);
            std::string tag = out.substr(view, viewEnd - view);
            tag = withoutAttribute(withoutAttribute(tag, "activeTab"), "firstSheet");
            out.replace(view, viewEnd - view, tag);
        }
    }
    return out;
}

// Drops the relationships of removed original sheets and, when asked, the calcChain one; then adds
// one for each new sheet, its target relative to the workbook's folder, and a styles relationship
// under a fixed id when the package has no styles part.
std::string OxXlsxPackageEditor::patchRels(const std::string& xml, bool dropCalcChain) const {
    std::set<std::string> drop;
    for (const Sheet& s : m_sheets)
        if (s.removed && !s.added)
            drop.insert(s.rid);
    std::string out = filterTags(xml, "Relationship", [&](const std::string& tag) {
        std::string id, type;
        attribute(tag, "Id", id);
        attribute(tag, "Type", type);
        const bool calc =
            type.size() >= 10 && type.compare(type.size() - 10, 10, "/calcChain") == 0;
        return !drop.count(id) && !(dropCalcChain && calc);
    });
    std::string added;
    const std::string base = directory(m_workbookPart);
    for (const Sheet& s : m_sheets)
        if (s.added && !s.removed)
            added += "<Relationship Id=\"" + s.rid + "\" Type=\"" + m_relNs +
                     "/worksheet\" Target=\"" + s.part.substr(base.size()) + "\"/>";
    if (m_stylesPart.empty())
        added += "<Relationship Id=\"rIdOxStyles\" Type=\"" + m_relNs +
                 "/styles\" Target=\"styles.xml\"/>";
    return beforeLastClose(out, added);
}

// Override entries match by lower-case PartName, which carries a leading slash; the entries added
// mirror patchRels.
std::string OxXlsxPackageEditor::patchContentTypes(const std::string& xml,
                                                   bool dropCalcChain) const {
    std::set<std::string> drop;
    for (const Sheet& s : m_sheets)
        if (s.removed && !s.added)
            drop.insert(lower("/" + s.part));
    if (dropCalcChain)
        drop.insert(lower("/" + m_calcChainPart));
    std::string out = filterTags(xml, "Override", [&](const std::string& tag) {
        std::string part;
        attribute(tag, "PartName", part);
        return !drop.count(lower(part));
    });
    std::string added;
    for (const Sheet& s : m_sheets)
        if (s.added && !s.removed)
            added +=
                "<Override PartName=\"/" + s.part + "\" ContentType=\"" + kWorksheetType + "\"/>";
    if (m_stylesPart.empty())
        added += "<Override PartName=\"/" + directory(m_workbookPart) +
                 "styles.xml\" ContentType=\"" + kStylesType + "\"/>";
    return beforeLastClose(out, added);
}

// Appends one cell format with a date number format; index is its position, the count of xf
// elements already there: with three, index is 3 and count becomes 4. count is set whether or not
// it was present.
std::string OxXlsxPackageEditor::addDateStyle(const std::string& xml, long& index) const {
    std::string prefix;
    const size_t start = findTag(xml, "cellXfs", 0, &prefix);
    if (start == std::string::npos) {
        index = -1;  // no cell formats to extend: dates stay numbers
        return xml;
    }
    const size_t open = tagEnd(xml, start);
    const size_t close = findClose(xml, prefix, "cellXfs", open);
    if (close == std::string::npos)
        corrupt(L"the cell formats do not end");
    long count = 0;
    for (size_t p = findTag(xml, "xf", open); p != std::string::npos && p < close;
         p = findTag(xml, "xf", p + 1))
        ++count;
    index = count;
    std::string tag =
        withAttribute(xml.substr(start, open - start), "count", std::to_string(count + 1));
    return xml.substr(0, start) + tag + xml.substr(open, close - open) + "<" + prefix +
           "xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>" +
           xml.substr(close);
}

// Failures come back in error with false, through guarded.
bool OxXlsxPackageEditor::save(const std::wstring& target, OxWorkbookError& error) {
    return guarded(error, [&] { write(target); });
}

void OxXlsxPackageEditor::write(const std::wstring& target) {
    // One pass finds what changed and whether any date is written; a text longer than
    // kMaxTextLength UTF-16 units raises before anything is written.
    bool cellsChanged = false, sheetsChanged = false, dates = false;
    for (const Sheet& s : m_sheets) {
        cellsChanged = cellsChanged || s.edited();
        sheetsChanged = sheetsChanged || s.added || s.removed || s.renamed;
        for (const auto& [row, cells] : s.rows)
            for (const OxWorkbookCell& c : cells) {
                dates = dates || c.type == OxWorkbookCell::Date;
                if (c.type == OxWorkbookCell::Text &&
                    OxText::toUtf16(c.text).size() > OxWorkbookWriter::kMaxTextLength)
                    OxWorkbookError::raise(
                        OxWorkbookError::Limit,
                        L"a text is longer than a cell holds (32767 characters)");
            }
    }
    const bool namesChanged = !m_names.empty();
    // A calculation chain is dropped whenever cells or sheets change.
    const bool dropCalcChain = !m_calcChainPart.empty() && (cellsChanged || sheetsChanged);
    // The generated styles part puts its date format at index 1, dateStyle's default; an existing
    // styles part gets one through addDateStyle, which sets -1 when there are no cell formats.
    const bool newStyles = m_stylesPart.empty() && dates;
    long dateStyle = 1;
    std::string styles;
    if (dates && !newStyles)
        styles = addDateStyle(readPart(m_stylesPart), dateStyle);
    // Keys are lower-case part names, like m_parts, so lookups below ignore case.
    std::map<std::string, std::string> replaced;  // lower-case part -> content
    std::set<std::string> dropped;
    if (sheetsChanged || namesChanged) {
        replaced[lower(m_workbookPart)] = patchWorkbook(readPart(m_workbookPart));
    }
    // Workbook relationships and content types change together, since both list the same parts.
    if (sheetsChanged || dropCalcChain || newStyles) {
        replaced[lower(m_relsPart)] = patchRels(readPart(m_relsPart), dropCalcChain);
        replaced["[content_types].xml"] =
            patchContentTypes(readPart("[Content_Types].xml"), dropCalcChain);
    }
    if (!styles.empty())
        replaced[lower(m_stylesPart)] = styles;
    if (dropCalcChain)
        dropped.insert(lower(m_calcChainPart));
    // Removed original sheets are dropped, edited existing sheets patched, and added sheets
    // written after the copied entries.
    for (const Sheet& s : m_sheets) {
        if (s.removed && !s.added)
            dropped.insert(lower(s.part));
        else if (!s.added && s.edited())
            replaced[lower(s.part)] = patchSheet(s, readPart(s.part), dateStyle);
    }
    OxWorkbookOutputFile out;
    out.create(target);
    // Entries go out in their original order; a replaced one gets its new content and a dropped
    // one is skipped.
    OxZipWriter zipOut(out);
    for (const std::string& name : m_order) {
        const std::string key = lower(name);
        if (dropped.count(key))
            continue;
        const auto r = replaced.find(key);
        if (r != replaced.end()) {
            zipOut.addEntry(name, r->second);
            continue;
        }
        // Untouched: the stored bytes, as they are.
        const uint64_t index = m_parts.at(key);
        // The copy takes the stored compressed bytes with their method, CRC and size, so nothing
        // is recompressed; encrypted entries are refused.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
            !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD))
            corrupt(L"the part " + OxText::fromUtf8(name) + L" cannot be read");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            OxWorkbookError::raise(OxWorkbookError::Encrypted, L"the package has encrypted parts");
        if (st.comp_size > (1ull << 31))
            OxWorkbookError::raise(OxWorkbookError::Limit, L"a part of the package is too large");
        std::string raw(static_cast<size_t>(st.comp_size), '\0');
        zip_file_t* f = zip_fopen_index(m_zip, index, ZIP_FL_COMPRESSED);
        if (!f)
            corrupt(L"the part " + OxText::fromUtf8(name) + L" cannot be read");
        const zip_int64_t n = raw.empty() ? 0 : zip_fread(f, raw.data(), raw.size());
        zip_fclose(f);
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.comp_size)
            corrupt(L"the part " + OxText::fromUtf8(name) + L" is damaged");
        // The entry's time becomes DOS time and date in local time, seconds halved: 14:30:15 gives
        // (14 << 11) | (30 << 5) | 7. Years before 1980, and entries without a time, get 0x0021,
        // what the date formula gives for year offset 0, month 1, day 1.
        std::tm local{};
        const std::time_t t = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
        localtime_r(&t, &local);
        const uint16_t dosTime =
            static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        const uint16_t dosDate = static_cast<uint16_t>(
            local.tm_year >= 80
                ? ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday
                : 0x0021);
        zipOut.addRawEntry(name, st.comp_method, st.crc, raw, st.size, dosTime, dosDate);
    }
    // New sheets go after all original entries, each under the part name addSheet chose.
    for (const Sheet& s : m_sheets)
        if (s.added && !s.removed)
            zipOut.addEntry(s.part, newSheetXml(s, dateStyle));
    // A minimal stylesheet whose cellXfs hold the default format at index 0 and a date format at
    // index 1, matching dateStyle.
    if (newStyles)
        zipOut.addEntry(
            directory(m_workbookPart) + "styles.xml",
            std::string(kHeader) + "<styleSheet xmlns=\"" + m_mainNs +
                "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>"
                "</font></fonts><fills count=\"2\"><fill><patternFill "
                "patternType=\"none\"/></fill><fill><patternFill "
                "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
                "<left/><right/><top/><bottom/><diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" "
                "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"22\" "
                "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                "applyNumberFormat=\"1\"/></cellXfs></styleSheet>");
    // The zip directory is finished before the output file is committed.
    zipOut.finish();
    out.commit();
}
