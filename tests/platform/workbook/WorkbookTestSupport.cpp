/*
 * Supports the workbook tests with an independent reader and raw-record builders. oracle() runs a
 * Python script on a file and parses its R, S and C lines into the reader's name, the sheets and
 * the cells. compare() opens the same file with OxWorkbookReader and reads every row of every
 * sheet into one map. It then strikes off each oracle cell, so whatever is left in the map was
 * found only by our reader. expectReadersAgree() joins the two and prints the first differences.
 * le16, le32, record and compoundFile build little-endian binary records and wrap a stream in a
 * compound file for malformed-input tests.
 */
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include "platform/core/OxText.h"
#include "platform/workbook/OxCompoundFileWriter.h"
#include "platform/workbook/OxWorkbookOutputFile.h"
#include "support/TestSupport.h"

namespace OxWorkbookTest {
namespace {
// A backslash followed by t, n or r becomes a tab, newline or carriage return. Any other escaped
// character stands for itself, so two backslashes give one, and a backslash at the very end is
// kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives a, an empty field and b. An empty
// line gives one empty field, so f[0] always exists for the caller.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    size_t i = 0;
    for (;;) {
        const size_t t = line.find('\t', i);
        f.push_back(line.substr(i, t == std::string::npos ? std::string::npos : t - i));
        if (t == std::string::npos)
            return f;
        i = t + 1;
    }
}

// Compares relative to the larger magnitude; for example, 1 and 1 + 1e-10 agree at rel 1e-9. The
// equality test comes first so that equal infinities, whose difference is NaN, still agree.
bool close(double a, double b, double rel) {
    return a == b || std::fabs(a - b) <= rel * std::max(std::fabs(a), std::fabs(b));
}
}  // namespace

Oracle oracle(const std::filesystem::path& file, const std::string& reader) {
    Oracle o;
    // --reader makes the script use that one reader instead of its own order of tries.
    std::vector<std::string> argv{OXQEL_PYTHON3, OXQEL_WORKBOOK_ORACLE, file.string()};
    if (!reader.empty()) {
        argv.push_back("--reader");
        argv.push_back(reader);
    }
    const OxTest::ProcessResult r = OxTest::run(argv);
    // A failed run leaves ok false, which expectReadersAgree turns into a fatal failure.
    if (r.exitCode != 0)
        return o;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // An "R name" line names the reader that succeeded; ok depends only on whether this line
        // appears.
        if (line.rfind("R ", 0) == 0) {
            o.reader = line.substr(2);
            continue;
        }
        const auto f = split(line);
        // An S line carries the visibility in field 2 and the escaped name in field 3. A C line
        // carries sheet, row and column, the kind as the first character of field 4, and the
        // escaped value. Lines with fewer fields are ignored.
        if (f[0] == "S" && f.size() >= 4)
            o.sheets.emplace_back(f[2], unescape(f[3]));
        else if (f[0] == "C" && f.size() >= 6)
            o.cells.push_back({std::stoul(f[1]), static_cast<uint32_t>(std::stoul(f[2])),
                               static_cast<uint32_t>(std::stoul(f[3])), f[4][0], unescape(f[5])});
    }
    o.ok = !o.reader.empty();
    return o;
}

std::string describe(const OxWorkbookCell& c) {
    switch (c.type) {
        case OxWorkbookCell::Empty:
            return "empty";
        case OxWorkbookCell::Number:
        case OxWorkbookCell::Date: {
            char number[32];
            // %.15g prints 40000.5 as 40000.5 and 0.1 as 0.1, keeping messages short; dates use
            // the same format with a "date " prefix.
            std::snprintf(number, sizeof number, "%.15g", c.number);
            return (c.type == OxWorkbookCell::Date ? "date " : "number ") + std::string(number);
        }
        case OxWorkbookCell::Text:
            return "text '" + OxText::toUtf8(c.text) + "'";
        case OxWorkbookCell::Boolean:
            return c.boolean() ? "TRUE" : "FALSE";
        case OxWorkbookCell::Error:
            return OxText::toUtf8(OxWorkbookCell::errorText(c.errorCode()));
    }
    return "?";
}

std::vector<std::string> shown(const std::vector<OxWorkbookRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        // Each row becomes its index and a colon, followed by " column description" for each cell,
        // for example "0: 0 number 1 2 number 3".
        std::string line = std::to_string(row.index) + ":";
        for (const auto& c : row.cells) line += " " + std::to_string(c.column) + " " + describe(c);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> compare(const std::filesystem::path& file, const Oracle& o) {
    std::vector<std::string> problems;
    OxWorkbookError error;
    auto reader = OxWorkbookReader::open(file.wstring(), error);
    if (!reader) {
        problems.push_back("our reader failed: " + OxText::toUtf8(error.message()));
        return problems;
    }
    // These two readers report values as CSV text: it is compared loosely under kind 't' and shows
    // no empty text.
    const bool csv = o.reader == "ssconvert" || o.reader == "soffice";
    const auto& sheets = reader->info().sheets;
    // The CSV readers name no sheets (ssconvert) or name them but not in tab order.
    std::vector<size_t> ours;
    // soffice names its sheets, so each oracle sheet is mapped to ours by name. An unknown name is
    // reported and falls back to sheet 0, whose cells then add further differences.
    if (o.reader == "soffice") {
        for (const auto& s : o.sheets) {
            const int i = reader->findSheet(OxText::fromUtf8(s.second));
            if (i < 0)
                problems.push_back("no sheet " + s.second);
            ours.push_back(i < 0 ? 0 : static_cast<size_t>(i));
        }
    } else {
        if (!csv && o.sheets.size() != sheets.size())
            problems.push_back("sheet count " + std::to_string(sheets.size()) + " instead of " +
                               std::to_string(o.sheets.size()));
        for (size_t i = 0; i < sheets.size(); ++i) {
            ours.push_back(i);
            if (csv || i >= o.sheets.size())
                continue;
            // The visibility value indexes this table, giving visible, hidden and veryhidden for
            // 0, 1 and 2.
            static const char* vis[] = {"visible", "hidden", "veryhidden"};
            if (OxText::toUtf8(sheets[i].name) != o.sheets[i].second ||
                vis[sheets[i].visibility] != o.sheets[i].first)
                problems.push_back("sheet " + std::to_string(i) + " is '" +
                                   OxText::toUtf8(sheets[i].name) + "' " +
                                   vis[sheets[i].visibility] + ", not '" + o.sheets[i].second +
                                   "' " + o.sheets[i].first);
        }
    }
    // The map is keyed by the oracle's sheet position k rather than our index, so both sides use
    // the same sheet numbers. A cell read twice keeps the last value.
    std::map<std::tuple<size_t, uint32_t, uint32_t>, OxWorkbookCell> cells;
    for (size_t k = 0; k < ours.size(); ++k) {
        reader->beginSheet(ours[k]);
        OxWorkbookRow row;
        while (reader->nextRow(row))
            for (auto& c : row.cells) cells[{k, row.index, c.column}] = c;
        // A read error is reported, but the cells read before it are still compared.
        if (reader->error())
            problems.push_back("sheet " + std::to_string(k) + ": " +
                               OxText::toUtf8(reader->error().message()));
    }
    const bool d1904 = reader->info().date1904;
    for (const OracleCell& oc : o.cells) {
        const std::string where = "sheet " + std::to_string(oc.sheet) + " row " +
                                  std::to_string(oc.row) + " col " + std::to_string(oc.col);
        const auto it = cells.find({oc.sheet, oc.row, oc.col});
        if (it == cells.end()) {
            problems.push_back(where + ": missing, oracle has " + oc.kind + " '" + oc.value + "'");
            continue;
        }
        const OxWorkbookCell c = it->second;
        // Each matched cell is erased, so after this loop the map holds only cells the oracle
        // lacks.
        cells.erase(it);
        bool same = false;
        switch (oc.kind) {
            case 's':
                same = c.type == OxWorkbookCell::Text && OxText::toUtf8(c.text) == oc.value;
                break;
            case 'n':
                same = c.type == OxWorkbookCell::Number &&
                       c.number == std::strtod(oc.value.c_str(), nullptr);
                break;
            case 'd':
                same = c.type == OxWorkbookCell::Date &&
                       std::fabs(c.toDateTime(d1904).serial() -
                                 std::strtod(oc.value.c_str(), nullptr)) < 2e-6;
                break;
            case 'b':
                same = c.type == OxWorkbookCell::Boolean && c.boolean() == (oc.value == "1");
                break;
            case 'e':
                same = c.type == OxWorkbookCell::Error &&
                       OxText::toUtf8(OxWorkbookCell::errorText(c.errorCode())) == oc.value;
                break;
            case 't':
                if (c.type == OxWorkbookCell::Text) {
                    same = OxText::toUtf8(c.text) == oc.value;
                } else if (c.type == OxWorkbookCell::Number) {
                    char* end = nullptr;
                    const double v = std::strtod(oc.value.c_str(), &end);
                    // The whole text must parse as a number, with end reaching the terminator, and
                    // agree to a relative 1e-9. An Empty cell matches no 't' value.
                    same = end && *end == 0 && close(v, c.number, 1e-9);
                } else if (c.type == OxWorkbookCell::Date) {
                    same = true;  // shown in the cell's own format
                } else if (c.type == OxWorkbookCell::Boolean) {
                    same = oc.value == (c.boolean() ? "TRUE" : "FALSE");
                } else if (c.type == OxWorkbookCell::Error) {
                    same = OxText::toUtf8(OxWorkbookCell::errorText(c.errorCode())) == oc.value;
                }
                break;
        }
        if (!same)
            problems.push_back(where + ": " + describe(c) + ", oracle has " + oc.kind + " '" +
                               oc.value + "'");
    }
    for (const auto& [pos, c] : cells) {
        // CSV shows an empty text as nothing at all.
        if (csv && c.type == OxWorkbookCell::Text && c.text.empty())
            continue;
        problems.push_back("sheet " + std::to_string(std::get<0>(pos)) + " row " +
                           std::to_string(std::get<1>(pos)) + " col " +
                           std::to_string(std::get<2>(pos)) + ": " + describe(c) +
                           " that the oracle does not have");
    }
    return problems;
}

void expectReadersAgree(const std::filesystem::path& file, const std::string& reader) {
    const auto o = oracle(file, reader);
    // ASSERT returns only from this helper, which skips the comparison when no reader could read
    // the file.
    ASSERT_TRUE(o.ok) << "no independent reader could read " << file;
    const auto problems = compare(file, o);
    std::string text;
    // At most 15 differences are printed, but the count before them is the full number.
    for (size_t i = 0; i < problems.size() && i < 15; ++i) text += "  " + problems[i] + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " differences from " << o.reader << ":\n"
                                  << text;
}

std::string le16(uint32_t v) {
    // Writes the low byte first and drops bits above 16: le16(0x0809) gives 0x09 then 0x08.
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(uint32_t v) {
    // le32(0x12345678) gives 0x78, 0x56, 0x34, 0x12.
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string record(uint16_t type, const std::string& data) {
    // Writes four header bytes, the type and then the data length as 16 bits, before the data;
    // record(t, "") is four bytes long.
    return le16(type) + le16(static_cast<uint32_t>(data.size())) + data;
}

std::string compoundFile(const std::string& stream, const std::wstring& name) {
    OxTest::TempDir dir;
    const auto path = dir.file("cfb.bin");
    OxWorkbookOutputFile out;
    out.create(path.wstring());
    // The writer is given the stream length and calls back to have the bytes written; commit
    // finishes the file before it is read back whole.
    OxCompoundFileWriter::write(out, name, stream.size(), [&] { out.write(stream); });
    out.commit();
    return OxTest::readFile(path);
}
}  // namespace OxWorkbookTest
