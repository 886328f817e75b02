/*
 * Formats query results and values for the terminal and reads CSV input. oxqelPrintRows takes the
 * column names from a recordset and sends it to a table, CSV or JSON printer. Each printer turns
 * every field into an OxqelValueText through oxqelValueText, whose isNull, isNumber and isBool
 * flags decide quoting, alignment and null output. Text meant for a terminal passes through
 * oxqelPrintable or cellText so that control characters show as escapes, and all output leaves as
 * UTF-8 bytes through oxqelPrint. oxqelReadCsvInput and oxqelReadCsv read a whole file into rows
 * of fields, each paired with whether it was quoted, and oxqelMayWrite decides whether a target
 * file may be written.
 */
#include "OxqelOutput.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxqelCommand.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/core/OxVariant.h"

// A field is quoted when quote is set or when it holds a comma, quote, CR or LF, and each inner
// quote is doubled: a"b becomes "a""b", while abc stays bare.
void oxqelAppendCsv(std::wstring& out, std::wstring_view text, bool quote) {
    if (!quote && text.find_first_of(L",\"\r\n") == std::wstring_view::npos) {
        out += text;
        return;
    }
    out.push_back(L'"');
    for (wchar_t c : text) {
        if (c == L'"')
            out.push_back(L'"');
        out.push_back(c);
    }
    out.push_back(L'"');
}

void oxqelAppendJson(std::wstring& out, std::wstring_view text) {
    out.push_back(L'"');
    for (wchar_t c : text) {
        switch (c) {
            case L'"':
                out += L"\\\"";
                break;
            case L'\\':
                out += L"\\\\";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\t':
                out += L"\\t";
                break;
            default:
                if (c < 0x20)
                    out += oxFormat(L"\\u%04x", static_cast<unsigned>(c));
                else
                    out.push_back(c);
        }
    }
    out.push_back(L'"');
}

namespace {
bool isUnprintable(wchar_t c) {
    // Covers the C0 controls, DEL with the C1 range, one single code point, two more singles and
    // two ranges above them.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

std::wstring oxqelPrintable(std::wstring_view text, bool keepLines) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (!isUnprintable(c) || (keepLines && (c == L'\n' || c == L'\t')))
            out.push_back(c);
        else
            out += oxFormat(c < 0x100 ? L"\\x%02x" : L"\\u%04x", static_cast<unsigned>(c));
    }
    return out;
}

// The text is converted to UTF-8 and written as raw bytes to stdout.
void oxqelPrint(std::wstring_view text) {
    const std::string bytes = OxText::toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

namespace {
// Non-finite values get the words NaN, Infinity and -Infinity; finite ones the text of realText's
// loop.
std::wstring realText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? L"NaN" : (value > 0 ? L"Infinity" : L"-Infinity");
    // The shortest text that reads back as the same double.
    char buffer[32];
    // Tries 15, 16 then 17 significant digits and keeps the first that reads back equal; 0.1
    // already matches at 15 and gives "0.1", and 17 digits always read back a double exactly, so
    // the loop never ends without a match.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return OxText::fromUtf8(buffer);
}

// The digits of a 96-bit magnitude (a decimal's mantissa; a currency fits in the low part).
std::wstring digitsOf(uint32_t hi, uint64_t lo) {
    // The magnitude is held as three 32-bit words, most significant first, so that it can be
    // divided by 10 a word at a time.
    uint32_t words[3] = {hi, static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(lo)};
    std::wstring digits;
    // Each pass divides the whole 96-bit number by 10, carrying the remainder into the next word,
    // and puts that remainder in front as a digit; do-while makes zero give "0".
    do {
        uint64_t rest = 0;
        for (uint32_t& w : words) {
            const uint64_t part = (rest << 32) | w;
            w = static_cast<uint32_t>(part / 10);
            rest = part % 10;
        }
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + rest));
    } while (words[0] || words[1] || words[2]);
    return digits;
}

// Digits with a decimal point placed scale digits from the right: 12345, 2 is 123.45.
std::wstring scaledText(std::wstring digits, unsigned scale, bool negative) {
    if (scale) {
        // Zeros are put in front until there is one digit more than scale: digits 5 with scale 2
        // become 005, then 0.05.
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), L'0');
        digits.insert(digits.size() - scale, 1, L'.');
    }
    return negative ? L"-" + digits : digits;
}

// Two lower-case hex digits per byte, high half first: the byte 0xAB gives "ab"; an empty array
// gives empty text.
std::wstring hexText(const OxVariant& value) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    const uint8_t* data = value.bytesData();
    for (size_t i = 0; i < value.bytesSize(); ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}
}  // namespace

OxqelValueText oxqelValueText(const OxVariant& value) {
    OxqelValueText v;
    // isNumber starts true and is cleared in each case that is not numeric, so the integer,
    // currency and decimal cases only set the text.
    v.isNumber = true;
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            v.isNull = true;
            v.isNumber = false;
            break;
        case VT_I1:
            v.text = std::to_wstring(value.cVal());
            break;
        case VT_I2:
            v.text = std::to_wstring(value.iVal());
            break;
        case VT_I4:
        case VT_INT:
            v.text = std::to_wstring(value.lVal());
            break;
        case VT_I8:
            v.text = std::to_wstring(value.llVal());
            break;
        case VT_UI1:
            v.text = std::to_wstring(value.bVal());
            break;
        case VT_UI2:
            v.text = std::to_wstring(value.uiVal());
            break;
        case VT_UI4:
        case VT_UINT:
            v.text = std::to_wstring(value.ulVal());
            break;
        case VT_UI8:
            v.text = std::to_wstring(value.ullVal());
            break;
        case VT_R4:
        case VT_R8: {
            const double d = value.vt() == VT_R4 ? value.fltVal() : value.dblVal();
            v.text = realText(d);
            // NaN and the infinities keep their words but count as text, so JSON puts them in
            // quotes and the table aligns them left.
            v.isNumber = std::isfinite(d);
            break;
        }
        case VT_CY: {
            const int64_t cy = value.cyVal();
            const auto magnitude =
                cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
            // A currency is an integer in ten-thousandths: -12345 becomes -1.2345.
            v.text = scaledText(digitsOf(0, magnitude), 4, cy < 0);
            break;
        }
        case VT_DECIMAL: {
            const OxDecimal d = value.decVal();
            v.text =
                scaledText(digitsOf(d.hi32, d.lo64), d.scale, (d.sign & OxDecimal::kNegative) != 0);
            break;
        }
        case VT_BOOL:
            v.text = value.boolVal() ? L"true" : L"false";
            v.isNumber = false;
            v.isBool = true;
            break;
        case VT_DATE:
            // Dates print as year-month-day T hours:minutes:seconds, with no fraction of a second
            // and no time zone.
            v.text = OxDateTime(value.date()).format(L"%Y-%m-%dT%H:%M:%S");
            v.isNumber = false;
            break;
        case VT_BSTR:
            v.text = value.str();
            v.isNumber = false;
            break;
        default:
            v.isNumber = false;
            // Byte arrays print as hex; any other type is converted to a string, and when that
            // fails the text stays empty while isNull stays false.
            if (value.isByteArray()) {
                v.text = hexText(value);
            } else {
                OxVariant text;
                if (value.tryChangeType(VT_BSTR, text) >= 0)
                    v.text = text.str();
            }
    }
    return v;
}

namespace {
// Columns on a terminal: East Asian wide characters take two, combining marks none.
size_t displayWidth(std::wstring_view text) {
    // The C.UTF-8 locale is made once and set for this thread only while wcwidth runs, then the
    // previous locale is put back; without that locale every character counts as one column.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    size_t width = 0;
    for (wchar_t c : text) {
        const int w = utf8 ? ::wcwidth(c) : 1;
        // wcwidth gives -1 for characters it has no width for; those count as one column.
        width += w < 0 ? 1 : static_cast<size_t>(w);
    }
    if (utf8)
        uselocale(previous);
    return width;
}

// One line per row in a table cell: line breaks and tabs become spaces, other control
// characters escapes.
std::wstring cellText(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\n' || c == L'\r' || c == L'\t')
            c = L' ';
    return oxqelPrintable(text);
}

// fill is the width left after the text's display width and never goes below zero, so text wider
// than width gets no padding; right puts the padding in front.
void pad(std::wstring& line, const std::wstring& text, size_t width, bool right) {
    const size_t fill = width - std::min(width, displayWidth(text));
    if (right)
        line.append(fill, L' ');
    line += text;
    if (!right)
        line.append(fill, L' ');
}

}  // namespace

// Each column is as wide as its widest header or cell, columns are separated by two spaces, and a
// row of dashes sits under the headers; numbers are aligned right, everything else left.
void oxqelPrintTable(const std::vector<std::wstring>& names,
                     const std::vector<std::vector<OxqelValueText>>& rows) {
    const size_t columns = names.size();
    std::vector<size_t> widths(columns);
    for (size_t i = 0; i < columns; ++i) widths[i] = displayWidth(cellText(names[i]));
    // Cells beyond the number of names are ignored, and a short row just prints fewer cells.
    for (const auto& row : rows)
        for (size_t i = 0; i < columns && i < row.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(cellText(row[i].text)));
    std::wstring out, rule;
    for (size_t i = 0; i < columns; ++i) {
        if (i) {
            out += L"  ";
            rule += L"  ";
        }
        pad(out, cellText(names[i]), widths[i], false);
        rule.append(widths[i], L'-');
    }
    while (!out.empty() && out.back() == L' ') out.pop_back();
    out += L"\n" + rule + L"\n";
    for (const auto& row : rows) {
        std::wstring line;
        for (size_t i = 0; i < columns && i < row.size(); ++i) {
            if (i)
                line += L"  ";
            pad(line, cellText(row[i].text), widths[i], row[i].isNumber);
        }
        while (!line.empty() && line.back() == L' ') line.pop_back();
        out += line + L"\n";
    }
    oxqelPrint(out);
}

namespace {
// All rows are buffered first, because the column widths depend on every row; a count line such as
// "(1 row)" follows the table.
long printTable(OxQelIRecordset& rs, const std::vector<std::wstring>& names) {
    std::vector<std::vector<OxqelValueText>> rows;
    for (; !rs.getEOF(); rs.moveNext()) {
        auto& row = rows.emplace_back();
        for (size_t i = 0; i < names.size(); ++i)
            row.push_back(oxqelValueText(rs.getlFieldValue(static_cast<long>(i))));
    }
    oxqelPrintTable(names, rows);
    oxqelPrint(oxFormat(L"(%d %s)\n", rows.size(), rows.size() == 1 ? L"row" : L"rows"));
    return static_cast<long>(rows.size());
}

// Streams rows as they are read: a header of names, then one line per row, with NULL as an empty
// field; numbers and booleans stay bare unless they hold a separator.
long printCsv(OxQelIRecordset& rs, const std::vector<std::wstring>& names) {
    std::wstring line;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            line.push_back(L',');
        oxqelAppendCsv(line, names[i], false);
    }
    oxqelPrint(line + L"\n");
    long count = 0;
    for (; !rs.getEOF(); rs.moveNext(), ++count) {
        line.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            if (i)
                line.push_back(L',');
            const OxqelValueText v = oxqelValueText(rs.getlFieldValue(static_cast<long>(i)));
            // Texts are always quoted, so that an empty text differs from NULL.
            if (!v.isNull)
                oxqelAppendCsv(line, v.text, !v.isNumber && !v.isBool);
        }
        oxqelPrint(line + L"\n");
    }
    return count;
}

// Keys of a JSON object must differ: a repeated column name gets "_2", "_3", ...
std::vector<std::wstring> uniqueKeys(const std::vector<std::wstring>& names) {
    std::vector<std::wstring> keys;
    std::set<std::wstring> used;
    for (const auto& name : names) {
        std::wstring key = name;
        for (int n = 2; used.count(key); ++n) key = name + L"_" + std::to_wstring(n);
        used.insert(key);
        keys.push_back(key);
    }
    return keys;
}

// Prints a JSON array with one object per row, each on its own line; NULL becomes null, numbers
// and booleans are written bare, and all other values are written as strings; with no rows the
// output is [] and a line break.
long printJson(OxQelIRecordset& rs, const std::vector<std::wstring>& names) {
    const std::vector<std::wstring> keys = uniqueKeys(names);
    oxqelPrint(L"[");
    long count = 0;
    std::wstring line;
    for (; !rs.getEOF(); rs.moveNext(), ++count) {
        line = count ? L",\n{" : L"\n{";
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i)
                line.push_back(L',');
            oxqelAppendJson(line, keys[i]);
            line.push_back(L':');
            const OxqelValueText v = oxqelValueText(rs.getlFieldValue(static_cast<long>(i)));
            if (v.isNull)
                line += L"null";
            else if (v.isNumber || v.isBool)
                line += v.text;
            else
                oxqelAppendJson(line, v.text);
        }
        line.push_back(L'}');
        oxqelPrint(line);
    }
    oxqelPrint(count ? L"\n]\n" : L"]\n");
    return count;
}
}  // namespace

// Column names are read once from the recordset; Csv and Json have their own printers and any
// other format prints a table; the result is the number of rows printed.
long oxqelPrintRows(OxQelIRecordset& rows, OxqelFormat format) {
    std::vector<std::wstring> names;
    for (long i = 0; i < rows.getFieldCount(); ++i) names.push_back(rows.getFieldName(i));
    switch (format) {
        case OxqelFormat::Csv:
            return printCsv(rows, names);
        case OxqelFormat::Json:
            return printJson(rows, names);
        default:
            return printTable(rows, names);
    }
}

// RFC 4180 records: quoted fields may hold separators, quotes ("") and line breaks.
bool oxqelReadCsv(const std::string& data,
                  std::vector<std::vector<std::pair<std::string, bool>>>& rows,
                  std::string& error) {
    // A leading UTF-8 byte order mark is skipped.
    size_t i = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::vector<std::pair<std::string, bool>> row;
    std::string field;
    // any records that the current line has begun a field, so "a," ends with two fields, the
    // second empty, while a blank line gives a row with no fields.
    bool quoted = false, any = false;
    while (i < data.size()) {
        const char c = data[i];
        // A quote opens a quoted field only at the start of a field; elsewhere, as in a"b, it is
        // kept as an ordinary character.
        if (c == '"' && field.empty() && !quoted) {
            quoted = true;
            ++i;
            for (;;) {
                if (i >= data.size()) {
                    error = "a quoted field is not closed";
                    return false;
                }
                if (data[i] == '"') {
                    if (i + 1 < data.size() && data[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(data[i++]);
            }
            any = true;
            continue;
        }
        if (c == ',') {
            row.emplace_back(std::move(field), quoted);
            field.clear();
            quoted = false;
            any = true;
            ++i;
            continue;
        }
        // CR LF counts as one line break, and a lone CR or LF also ends the row; a final break
        // gives no extra row.
        if (c == '\r' || c == '\n') {
            if (any || !field.empty())
                row.emplace_back(std::move(field), quoted);
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
            quoted = false;
            any = false;
            i += (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        // After a closing quote only a comma or a line break may follow, so "ab"c fails here.
        if (quoted) {
            error = "text follows a closing quote";
            return false;
        }
        field.push_back(c);
        any = true;
        ++i;
    }
    // The last record is kept even when the data has no line break at the end.
    if (any || !field.empty()) {
        row.emplace_back(std::move(field), quoted);
        rows.push_back(std::move(row));
    }
    return true;
}

bool oxqelReadCsvInput(const std::string& argument, std::string& name, std::string& path,
                       std::vector<std::vector<std::pair<std::string, bool>>>& rows) {
    // NAME=PATH gives the name explicitly; otherwise the name is the file name without its last
    // extension, so data/tracks.csv gives tracks, while .hidden keeps its whole name because its
    // dot comes first.
    path = argument;
    const size_t eq = argument.find('=');
    if (eq != std::string::npos) {
        name = argument.substr(0, eq);
        path = argument.substr(eq + 1);
    } else {
        const size_t slash = path.rfind('/');
        name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return oxqelFail("dump --write: cannot read " + path) == 0;
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    if (!oxqelReadCsv(text.str(), rows, why))
        return oxqelFail("dump --write: " + path + ": " + why) == 0;
    return true;
}

bool oxqelMayWrite(const std::string& path, bool replace, bool (*isKind)(OxFileInfo::OxFileType),
                   const char* kindName) {
    // A missing file may always be written; an existing one only with replace, and then only when
    // isKind accepts its type or it is empty.
    const auto type = OxFileInfo::_getFileType(OxText::fromUtf8(path));
    if (type == OxFileInfo::FileMissing)
        return true;
    if (!replace)
        return oxqelFail("dump --write: " + path + " exists: --replace writes it anew") == 0;
    if (!isKind(type) && type != OxFileInfo::FileEmpty)
        return oxqelFail("dump --write: " + path + " is not " + kindName + "; not replaced") == 0;
    return true;
}
