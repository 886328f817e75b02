/*
 * Builds what two outside readers of Access files should print for values we wrote, and runs those
 * readers so tests can compare. The mdb-reader side runs a node script and gets one line per row,
 * which mdbReaderRow rebuilds from our own values as a JSON array of strings via mdbReaderText.
 * The mdbtools side runs mdb-export, parses its CSV with parseCsv, and judges each field with
 * mdbExportShows. mdbExportShows skips fields the tool cannot show and falls back on mdbReaderText
 * for the types both readers print alike. isoDate and civil turn day serials into the date text
 * both tools use.
 */
#include "JetIndependentReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "JetTestTools.h"
#include "platform/core/OxText.h"

namespace JetReaders {
namespace {
// Two digits per byte, high nibble first, so 0xA5 gives "a5" or "A5".
std::string hex(const uint8_t* data, size_t size, bool upper) {
    static const char* lower = "0123456789abcdef";
    static const char* capital = "0123456789ABCDEF";
    const char* digits = upper ? capital : lower;
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// The double's bit pattern as 16 hex digits, most significant byte first, so -0.0 gives
// "8000000000000000" and values that print alike still differ.
std::string doubleBits(double d) {
    uint8_t b[8];
    uint64_t bits;
    // Copying through memcpy reads the bits without breaking aliasing rules; the shift loop then
    // fixes the byte order whatever the host's endianness.
    std::memcpy(&bits, &d, 8);
    for (int i = 7; i >= 0; --i, bits >>= 8) b[i] = static_cast<uint8_t>(bits);
    return hex(b, 8, false);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
void civil(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Shifts the count so that day 0 is the first of March of year 0; this makes the leap day the
    // last day of each shifted year. Each 400-year era has 146097 days.
    z += 719468;
    // Floor division for negative day counts, so days before the shifted epoch fall in era -1, not
    // era 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, because the shifted year starts in
    // March.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The ISO text of a day serial as mdb-reader computes it (the serial read as plain days).
std::string isoDate(double serial, bool withMillis) {
    // 25569 is the serial that maps to day 0 of civil, so the difference is days since 1970-01-01,
    // rounded to whole milliseconds.
    const int64_t ms = std::llround((serial - 25569.0) * 86400000.0);
    // Floor division: ms = -1 gives days = -1 and rest = 86399999, so 1969-12-31 23:59:59.999
    // rather than a negative time of day.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    int y;
    unsigned m, d;
    civil(days, y, m, d);
    char buf[40];
    // The separator is 'T' in the millisecond form and a space otherwise, matching the mdb-export
    // time format used in mdbExport.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%c%02d:%02d:%02d", y, m, d,
                  withMillis ? 'T' : ' ', static_cast<int>(rest / 3600000),
                  static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60));
    std::string out = buf;
    if (withMillis) {
        std::snprintf(buf, sizeof buf, ".%03dZ", static_cast<int>(rest % 1000));
        out += buf;
    }
    return out;
}

std::string jsonString(const std::string& s) {
    static const std::map<char, const char*> named = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"},
                                                      {'\f', "\\f"}, {'\n', "\\n"},  {'\r', "\\r"},
                                                      {'\t', "\\t"}};
    std::string out = "\"";
    char buf[8];
    for (const char c : s) {
        if (const auto it = named.find(c); it != named.end()) {
            out += it->second;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::optional<std::string> mdbReaderText(const OxJetColumn& c, const OxJetValue& v) {
    // Checked before the null test: a Boolean column always prints, and a NULL or non-Boolean
    // value shows as "false".
    if (c.type == uint8_t(OxJetType::Boolean))
        return v.kind == OxJetValue::Boolean && v.boolean ? "true" : "false";
    if (v.isNull())
        return std::nullopt;
    switch (v.kind) {
        case OxJetValue::Byte:
            return std::to_string(v.byte);
        case OxJetValue::Integer:
            return std::to_string(v.integer);
        case OxJetValue::Long:
            return std::to_string(v.longValue);
        case OxJetValue::BigInt:
            return std::to_string(v.bigInt);
        // Currency is an integer count of ten-thousandths. The magnitude goes into the two low
        // words of a decimal with scale 4, so -12345 is printed as the decimal -1.2345.
        case OxJetValue::Currency: {
            OxJetDecimal d;
            const uint64_t m =
                v.bigInt < 0 ? 0 - static_cast<uint64_t>(v.bigInt) : uint64_t(v.bigInt);
            d.words[2] = static_cast<uint32_t>(m >> 32);
            d.words[3] = static_cast<uint32_t>(m);
            d.scale = 4;
            d.negative = v.bigInt < 0;
            return OxText::toUtf8(d.toText());  // every decimal, as it prints money
        }
        case OxJetValue::Single:
            return doubleBits(v.single);
        case OxJetValue::Double:
            return doubleBits(v.real);
        case OxJetValue::DateTime:
            return isoDate(v.real, true);
        case OxJetValue::Guid: {
            std::string g = OxText::toUtf8(OxJetValue::guidText(v.guid));
            for (char& ch : g) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Lowercased, and the first and last character of guidText's result are dropped.
            return g.substr(1, g.size() - 2);
        }
        case OxJetValue::Decimal:
            return OxText::toUtf8(v.decimal.toText());
        case OxJetValue::Text:
            return OxText::toUtf8(v.text);
        case OxJetValue::Binary:
            return hex(v.bytes.data(), v.bytes.size(), false);
        default:
            return std::nullopt;
    }
}

// RFC 4180 fields; quoted fields are marked so that an empty text differs from NULL.
std::vector<std::vector<std::pair<std::string, bool>>> parseCsv(const std::string& data) {
    // Starts with one open row. A field is stored when a comma or newline ends it, and the second
    // of each pair tells whether it was quoted.
    std::vector<std::vector<std::pair<std::string, bool>>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        // A quote opens quoted mode only at the start of a field; inside a quoted field a doubled
        // quote stands for one quote. The loop stops on the closing quote, and the outer ++i steps
        // past it.
        if (c == '"' && field.empty() && !quoted) {
            quoted = true;
            for (++i; i < data.size(); ++i) {
                if (data[i] == '"') {
                    if (i + 1 < data.size() && data[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                        continue;
                    }
                    break;
                }
                field.push_back(data[i]);
            }
            any = true;
        } else if (c == ',') {
            rows.back().emplace_back(std::move(field), quoted);
            field.clear();
            quoted = false;
            any = true;
        } else if (c == '\n') {
            // any records that the line had content, so "a,\n" keeps a trailing empty field while
            // a bare "\n" adds none.
            if (any || !field.empty())
                rows.back().emplace_back(std::move(field), quoted);
            rows.emplace_back();
            field.clear();
            quoted = false;
            any = false;
        } else {
            field.push_back(c);
            any = true;
        }
    }
    // Drops the empty row opened after the final newline; empty input returns no rows.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}
}  // namespace

std::string mdbReaderDir() {
    const char* env = std::getenv("OXQEL_MDB_READER");
    // An empty variable counts as unset and falls back on the default folder.
    const std::string dir = env && *env ? env : "/usr/local/lib/oxqel-node/node_modules/mdb-reader";
    // The folder only counts if it holds package.json; otherwise the result is empty, which
    // haveMdbReader takes as absent.
    return std::filesystem::exists(std::filesystem::path(dir) / "package.json") ? dir : "";
}

bool haveMdbReader() {
    // Needs both the package and a node that runs.
    return !mdbReaderDir().empty() && JetTest::run({"node", "--version"}).exitCode == 0;
}

std::vector<std::string> mdbReaderLines(const std::filesystem::path& file,
                                        const std::vector<std::string>& tables) {
    std::vector<std::string> argv{"node", OXQEL_MDB_READER_SCRIPT, file.string()};
    argv.insert(argv.end(), tables.begin(), tables.end());
    const auto r = JetTest::run(argv, {"MDB_READER=" + mdbReaderDir()});
    // A failed run is recorded as a test failure, but the output is still split and returned.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t from = 0;
    // Only newline-terminated lines are kept; text after the last newline is dropped.
    for (size_t at; (at = r.out.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(r.out.substr(from, at - from));
    return lines;
}

// row needs at least as many values as def has columns. Each value found by mdbReaderText becomes
// a JSON string and each other value becomes null, e.g. ["1","true",null].
std::string mdbReaderRow(const OxJetTableDef& def, const std::vector<OxJetValue>& row) {
    std::string out = "[";
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (i)
            out += ",";
        const auto t = mdbReaderText(def.columns[i], row[i]);
        out += t ? jsonString(*t) : "null";
    }
    return out + "]";
}

std::vector<std::vector<std::optional<std::string>>> mdbExport(const std::filesystem::path& file,
                                                               const std::string& table,
                                                               const std::vector<std::string>& env,
                                                               std::vector<std::string>* header) {
    // Binary comes out as hex, and dates use the same layout as isoDate without milliseconds.
    const auto r = JetTest::run(
        {"mdb-export", "-b", "hex", "-T", "%Y-%m-%d %H:%M:%S", file.string(), table}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::vector<std::optional<std::string>>> out;
    auto rows = parseCsv(r.out);
    // The first CSV row is the header; data rows start at index 1.
    if (header && !rows.empty())
        for (const auto& field : rows[0]) header->push_back(field.first);
    for (size_t i = 1; i < rows.size(); ++i) {
        out.emplace_back();
        for (auto& [text, quoted] : rows[i])
            out.back().push_back(text.empty() && !quoted ? std::nullopt
                                                         : std::optional<std::string>(text));
    }
    return out;
}

bool mdbExportShows(const OxJetColumn& c, const OxJetValue& v,
                    const std::optional<std::string>& field, std::string& expected) {
    expected.clear();
    // The order of the checks below matters. Unsupported values are not decoded here, so any field
    // is accepted.
    if (v.kind == OxJetValue::Unsupported)
        return true;
    const OxJetType type = static_cast<OxJetType>(c.type);
    // Before the null test, since the tool prints NULL booleans as 0.
    if (type == OxJetType::Boolean) {
        expected = v.kind == OxJetValue::Boolean && v.boolean ? "1" : "0";
        return field == expected;
    }
    if (type == OxJetType::Binary)
        return true;  // mdb-export leaves Binary (not OLE) columns empty
    // Before the null test: empty text may come back as either NULL or "".
    if (v.kind == OxJetValue::Text && v.text.empty())
        return !field.has_value() || field->empty();  // it shows empty text as NULL
    if (v.isNull())
        return !field.has_value();
    // A non-null value with a NULL field is a mismatch.
    if (!field)
        return false;
    switch (type) {
        case OxJetType::Single:
        case OxJetType::Double: {
            // Printed with 8 (Single) or 16 (Double) significant digits.
            char buf[64];
            if (type == OxJetType::Single)
                std::snprintf(buf, sizeof buf, "%.8g", static_cast<double>(v.single));
            else
                std::snprintf(buf, sizeof buf, "%.16g", v.real);
            expected = buf;
            return *field == expected;
        }
        case OxJetType::DateTime:
            // Serials outside this range are accepted unchecked.
            if (v.real < 1.0 || v.real >= 292520.0)  // outside 1900 to 2700
                return true;
            expected = isoDate(v.real, false);
            return *field == expected;
        case OxJetType::ReplicationId: {
            // The GUID as text without its last hyphen, then as hex of that text.
            std::string g = OxText::toUtf8(OxJetValue::guidText(v.guid));
            // The text then turns into uppercase hex of its bytes, so the character 'a' becomes
            // "61".
            g.erase(g.rfind('-'), 1);
            expected = hex(reinterpret_cast<const uint8_t*>(g.data()), g.size(), true);
            return *field == expected;
        }
        case OxJetType::OleObject:
            expected = hex(v.bytes.data(), v.bytes.size(), true);
            return *field == expected;
        case OxJetType::Text:
        case OxJetType::Memo: {
            // Characters beyond the BMP come out as one "?" per UTF-16 unit.
            std::wstring shown;
            // On this platform wchar_t holds whole code points, so one above 0xFFFF stands for two
            // UTF-16 units and gets two "?".
            for (wchar_t ch : v.text) shown += ch > 0xFFFF ? L"??" : std::wstring(1, ch);
            expected = OxText::toUtf8(shown);
            return *field == expected;
        }
        default: {
            // Integers, currency and decimals print as mdb-reader prints them; no text at all is
            // expected as an empty field.
            const auto t = mdbReaderText(c, v);
            expected = t ? *t : "";
            return *field == expected;
        }
    }
}
}  // namespace JetReaders
