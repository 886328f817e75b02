// "oxqel dump" for Access files: the table list, one table's schema, or its rows as CSV
// or JSON; "--check FILE" runs the structure checker, "--write OUT TABLE=IN.csv ..." writes
// a new file from CSV files (the first line names the columns).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "OxqelCommand.h"
#include "OxqelOutput.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetWriter.h"

namespace {
// Collects output as UTF-8 and writes it to stdout in blocks. The destructor flushes, so an early
// return still prints whatever was gathered.
class Out {
public:
    ~Out() { flush(); }
    // Wide text is converted to UTF-8 as it is appended; the std::string overload appends its
    // bytes unchanged.
    void add(std::wstring_view text) { OxText::appendUtf8(m_buffer, text); }
    void add(const std::string& text) { m_buffer += text; }
    void add(char c) { m_buffer.push_back(c); }
    void line(std::wstring_view text) {
        add(text);
        add('\n');
    }
    // A line of a listing for the terminal (its fields apart by tabs): names in it are
    // made printable.
    void shown(std::wstring_view text) { line(oxqelPrintable(text, true)); }
    void maybeFlush() {
        // The limit is 65536 bytes, which bounds memory while a large table is printed row by row.
        if (m_buffer.size() > (1u << 16))
            flush();
    }
    void flush() {
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout);
        m_buffer.clear();
    }

private:
    std::string m_buffer;
};

// Passes the message on to oxqelFail. Callers that return its result use it as the exit status;
// callers that carry on use the call only to print a warning or error.
int fail(const std::wstring& message) {
    return oxqelFail(OxText::toUtf8(message));
}

// Adds the size to the type name for sized types: a Text column of size 50 gets "(50)" appended,
// and a Numeric column with precision 18 and scale 4 gets "(18,4)".
std::wstring columnType(const OxJetColumn& c) {
    std::wstring t = oxJetTypeName(c.type);
    if (c.type == uint8_t(OxJetType::Text))
        t += oxFormat(L"(%u)", c.size);
    else if (c.type == uint8_t(OxJetType::Numeric))
        t += oxFormat(L"(%u,%u)", c.precision, c.scale);
    return t;
}

// Prints one tab-separated line per catalog entry. Rows and columns are filled in only for tables,
// and target is filled in only for linked entries; otherwise they stay "-" or empty.
int listTables(const OxJetDatabase& db, bool system) {
    Out out;
    out.shown(L"name\tkind\trows\tcolumns\ttarget");
    for (const OxJetCatalogEntry& e : db.catalog()) {
        // System tables are listed only with --system.
        if (e.kind == OxJetObjectKind::SystemTable && !system)
            continue;
        std::wstring rows = L"-", columns = L"-", target;
        if (e.kind == OxJetObjectKind::Table || e.kind == OxJetObjectKind::SystemTable) {
            std::wstring error;
            if (auto def = db.tableDef(e, error)) {
                // Counted, not the stored counter, which files not closed cleanly leave stale.
                auto cursor = db.openCursor(def);
                // Every column is deselected because only the count of rows is needed.
                cursor->selectColumns(std::vector<bool>(def->columns.size(), false));
                // The empty loop just walks the cursor to the end.
                while (cursor->next()) {
                }
                // A failed count shows as "?" and its message is printed, but the listing goes on
                // and still exits with 0.
                rows = cursor->failed() ? L"?" : std::to_wstring(cursor->rowsRead());
                if (cursor->failed())
                    fail(cursor->error());
                columns = std::to_wstring(def->columns.size());
            } else {
                fail(error);
                rows = columns = L"?";
            }
        } else if (e.kind == OxJetObjectKind::LinkedTable) {
            // A linked table shows its name in the other database, as in "Orders in other.mdb".
            target = e.foreignName + L" in " + e.linkedDatabase;
        } else if (e.kind == OxJetObjectKind::LinkedOdbcTable) {
            target = e.foreignName + L" via " + e.connect;
        }
        out.shown(oxFormat(L"%s\t%s\t%s\t%s\t%s", e.name, oxJetObjectKindName(e.kind), rows,
                           columns, target));
    }
    return 0;
}

// Joins one side of the column pairs, which are held as (this table's column, referenced column).
// For example, {(a,x),(b,y)} gives "a, b" when referenced is false and "x, y" when it is true.
std::wstring columnList(const std::vector<std::pair<std::wstring, std::wstring>>& pairs,
                        bool referenced) {
    std::wstring out;
    for (const auto& p : pairs)
        out += (out.empty() ? L"" : L", ") + (referenced ? p.second : p.first);
    return out;
}

// Prints the columns, the indexes and the foreign keys of one table as an indented listing.
int printSchema(const OxJetDatabase& db, const OxJetTableDef& def) {
    Out out;
    out.shown(L"table " + def.name);
    out.shown(L"columns:");
    for (const OxJetColumn& c : def.columns) {
        std::wstring line = L"  " + c.name + L"\t" + columnType(c);
        if (c.required)
            line += L" NOT NULL";
        if (c.autoNumber || c.autoGuid)
            line += L" AUTONUMBER";
        if (c.defaultValue)
            line += L" DEFAULT " + *c.defaultValue;
        if (!c.supported)
            line += L" (unsupported: " + c.unsupportedReason + L")";
        out.shown(line);
    }
    out.shown(L"indexes:");
    for (const OxJetIndex& ix : def.indexes) {
        std::wstring line = L"  " + ix.name + L" (";
        for (size_t k = 0; k < ix.columns.size(); ++k) {
            if (k)
                line += L", ";
            // Each index column holds a position in def.columns, not a name.
            line += def.columns[ix.columns[k].column].name;
            if (ix.columns[k].descending)
                line += L" DESC";
        }
        line += L")";
        // PRIMARY KEY takes precedence, so a primary index is never also marked UNIQUE.
        if (ix.primary)
            line += L" PRIMARY KEY";
        else if (ix.unique)
            line += L" UNIQUE";
        if (ix.foreignKey)
            line += L" FOREIGN KEY";
        out.shown(line);
    }
    std::vector<OxJetRelationship> relationships;
    std::wstring error;
    // If the relationships cannot be read, the failure is printed and the list simply stays empty,
    // so the schema is still shown without foreign keys.
    if (!db.relationships(relationships, error))
        fail(L"relationships not read: " + error);
    bool header = false;
    for (const auto& r : relationships) {
        // The relationships of the whole database are read and filtered here by table name,
        // ignoring case.
        if (!OxText::equalsNoCase(r.table, def.name))
            continue;
        // The heading is printed once, before the first matching relationship, and is left out
        // when there is none.
        if (!header)
            out.shown(L"foreign keys:");
        header = true;
        std::wstring line =
            oxFormat(L"  %s (%s) REFERENCES %s (%s)", r.name, columnList(r.columns, false),
                     r.referencedTable, columnList(r.columns, true));
        if (r.cascadeUpdates)
            line += L" ON UPDATE CASCADE";
        if (r.cascadeDeletes)
            line += L" ON DELETE CASCADE";
        if (r.cascadeNulls)
            line += L" ON DELETE SET NULL";
        if (!r.enforced)
            line += L" NOT ENFORCED";
        out.shown(line);
    }
    // A property error is reported after the listing and does not change the exit status.
    if (!def.propertyError.empty())
        fail(oxFormat(L"properties of %s not read: %s", def.name, def.propertyError));
    return 0;
}

// Non-finite Single and Double values count as non-numbers, so JSON output quotes their text; JSON
// has no bare NaN or infinity tokens.
bool isNumber(const OxJetValue& v) {
    switch (v.kind) {
        case OxJetValue::Byte:
        case OxJetValue::Integer:
        case OxJetValue::Long:
        case OxJetValue::BigInt:
        case OxJetValue::Currency:
        case OxJetValue::Decimal:
            return true;
        case OxJetValue::Single:
            return std::isfinite(v.single);
        case OxJetValue::Double:
            return std::isfinite(v.real);
        default:
            return false;
    }
}

// Prints every row of a table, as CSV with a header line or as a JSON array of objects keyed by
// column name. Unsupported columns are warned about before any output.
int printRows(const OxJetDatabase& db, std::shared_ptr<const OxJetTableDef> def, bool json) {
    for (const OxJetColumn& c : def->columns)
        if (!c.supported)
            fail(oxFormat(L"column %s has an unsupported type (%s); its values are left empty",
                          c.name, c.unsupportedReason));
    auto cursor = db.openCursor(def);
    Out out;
    std::wstring line, text;
    if (!json) {
        for (size_t i = 0; i < def->columns.size(); ++i) {
            if (i)
                line.push_back(L',');
            oxqelAppendCsv(line, def->columns[i].name, false);
        }
        out.line(line);
    } else {
        out.add('[');
    }
    bool first = true;
    while (cursor->next()) {
        line.clear();
        // Each object starts on its own line, so two rows give "[\n{...},\n{...}\n]\n". An empty
        // table gives "[]\n" (see the end of the loop).
        if (json)
            line += first ? L"\n{" : L",\n{";
        first = false;
        for (size_t i = 0; i < def->columns.size(); ++i) {
            const OxJetValue& v = cursor->value(i);
            if (json) {
                if (i)
                    line.push_back(L',');
                oxqelAppendJson(line, def->columns[i].name);
                line.push_back(L':');
                // Unsupported values print as null in JSON and as an empty field in CSV, as the
                // warning above says.
                if (v.isNull() || v.kind == OxJetValue::Unsupported) {
                    line += L"null";
                } else if (v.kind == OxJetValue::Boolean) {
                    line += v.boolean ? L"true" : L"false";
                } else if (isNumber(v)) {
                    v.appendText(line);
                } else {
                    text.clear();
                    v.appendText(text);
                    oxqelAppendJson(line, text);
                }
            } else {
                if (i)
                    line.push_back(L',');
                if (v.isNull() || v.kind == OxJetValue::Unsupported)
                    continue;
                text.clear();
                v.appendText(text);
                // Text is always quoted, so that an empty text differs from NULL.
                oxqelAppendCsv(line, text, v.kind == OxJetValue::Text);
            }
        }
        if (json)
            line.push_back(L'}');
        else
            line.push_back(L'\n');
        out.add(line);
        // Rows go out in blocks as they are read, not after the whole table.
        out.maybeFlush();
    }
    if (json)
        out.add(first ? "]\n" : "\n]\n");
    // Everything read so far is written before any error or warning is reported.
    out.flush();
    if (cursor->failed())
        return fail(cursor->error());
    // Stray pages only give a warning; the rows read are still complete and the exit status stays
    // 0.
    if (cursor->strayPages())
        fail(
            oxFormat(L"warning: %u pages marked as %s's hold none of its rows (stale map or "
                     L"damaged file)",
                     cursor->strayPages(), def->name));
    // Rows or pages skipped under --skip-bad-rows give exit status 2, so a partial dump can be
    // told apart from a full one.
    if (cursor->skippedRows() || cursor->skippedPages()) {
        fail(oxFormat(
            L"%u rows and %u pages of %s could not be read and were skipped (first: "
            L"%s)",
            cursor->skippedRows(), cursor->skippedPages(), def->name, cursor->firstSkipReason()));
        return 2;
    }
    return 0;
}

// args[0] is the file path. The flags and the code page option are taken out next, leaving at most
// a table name.
int runDumpAccess(const OxqelArgs& input) {
    OxqelArgs args = input;
    const std::string path = args[0];
    args.erase(args.begin());
    const bool schema = oxqelTakeFlag(args, "--schema");
    const bool json = oxqelTakeFlag(args, "--json");
    const bool csv = oxqelTakeFlag(args, "--csv");
    const bool system = oxqelTakeFlag(args, "--system");
    OxJetOpenOptions options;
    if (oxqelTakeFlag(args, "--skip-bad-rows"))
        options.badRows = OxJetBadRows::Skip;
    const std::string codePage = oxqelTakeOption(args, "--codepage");
    if (!codePage.empty()) {
        char* end = nullptr;
        const unsigned long cp = std::strtoul(codePage.c_str(), &end, 10);
        // Only a whole decimal number from 1 to 65535 is accepted. "1252" passes; "12x" stops at
        // 'x' and is refused; "0" and "70000" are out of range.
        if (!end || *end || cp == 0 || cp > 65535)
            return oxqelFail("dump: --codepage takes a Windows code page number (936, 1252, ...)");
        options.codePage = static_cast<uint16_t>(cp);
    }
    // What is left must be a single table name. An unknown flag stays behind with its "--" and is
    // refused here by name.
    if (args.size() > 1 || (!args.empty() && args[0].rfind("--", 0) == 0))
        return oxqelFail("dump: unexpected argument " + args.back());
    if ((schema ? 1 : 0) + (json ? 1 : 0) + (csv ? 1 : 0) > 1)
        return oxqelFail("dump: choose one of --schema, --csv and --json");

    std::wstring error;
    auto db = OxJetDatabase::open(OxText::fromUtf8(path), options, error);
    if (!db)
        return fail(error);
    // Damaged catalog entries are skipped with a warning, and the dump goes on with the rest.
    if (db->catalogSkipped())
        fail(oxFormat(L"warning: %u damaged catalog entries skipped (first: %s)",
                      db->catalogSkipped(), db->catalogSkipReason()));
    // With no table named, the command lists tables, which none of the format flags apply to.
    if (args.empty()) {
        if (schema || json || csv)
            return oxqelFail("dump: name a table to print");
        return listTables(*db, system);
    }
    auto def = db->tableDef(OxText::fromUtf8(args[0]), error);
    if (!def)
        return fail(error);
    if (schema)
        return printSchema(*db, *def);
    // Neither --json nor --csv means CSV, since json is false.
    return printRows(*db, def, json);
}

// args[0] is "--check" and is dropped. Exactly the file name must remain, with --loose optional.
int runCheck(const OxqelArgs& input) {
    OxqelArgs args = input;
    args.erase(args.begin());
    const bool loose = oxqelTakeFlag(args, "--loose");
    if (args.size() != 1)
        return oxqelFail("dump --check: usage: oxqel dump --check FILE [--loose]");
    std::wstring error;
    auto db = OxJetDatabase::open(OxText::fromUtf8(args[0]), {}, error);
    if (!db)
        return fail(error);
    const OxJetCheckResult r =
        OxJetChecker::check(*db, loose ? OxJetCheckMode::Loose : OxJetCheckMode::Strict);
    // Warnings and problems go to stderr and the one-line summary goes to stdout. A damaged file
    // exits with 2, the same status as a partial dump.
    for (const auto& w : r.warnings)
        std::fprintf(stderr, "oxqel: warning: %s\n", OxText::toUtf8(w).c_str());
    for (const auto& p : r.problems) std::fprintf(stderr, "oxqel: %s\n", OxText::toUtf8(p).c_str());
    std::printf(
        "%s: %llu pages, %llu tables, %llu rows, %llu indexes, %llu entries (%llu keys "
        "recomputed, %llu not computable here): %s\n",
        args[0].c_str(), (unsigned long long)r.pages, (unsigned long long)r.tables,
        (unsigned long long)r.rows, (unsigned long long)r.indexes, (unsigned long long)r.entries,
        (unsigned long long)r.keysCompared, (unsigned long long)r.keysUnknown,
        r.ok() ? "sound" : "DAMAGED");
    return r.ok() ? 0 : 2;
}

// A CSV field read as the column type the whole column allows.
enum class Kind { Empty, Boolean, Long, Double, Date, Text };

// A leading '+' is skipped because std::from_chars does not accept it. The whole field must be
// consumed and fit in int32_t: "+42" gives 42, while "12a" and "3000000000" fail. f must not be
// empty, because f[0] is read; the callers check for that first.
bool parseLong(const std::string& f, int32_t& out) {
    const char* b = f.data() + (f[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, f.data() + f.size(), out);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

bool parseDouble(const std::string& f, double& out) {
    // The character filter keeps out forms that from_chars would take, such as "inf", "nan" and
    // hexadecimal text. isfinite keeps any non-finite result out.
    if (f.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    const char* b = f.data() + (f[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, f.data() + f.size(), out);
    return r.ec == std::errc() && r.ptr == f.data() + f.size() && std::isfinite(out);
}

// "YYYY-MM-DD" with an optional "THH:MM[:SS]" (or a blank between) as a day serial.
bool parseDate(const std::string& f, double& serial) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char sep = 0;
    // sscanf reports how many fields it filled: 3 for a date alone, 4 when a separator follows, 6
    // for a time without seconds and 7 with seconds.
    const int n =
        std::sscanf(f.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &se);
    // 4 or 5 fields mean a separator without a complete time.
    if (n != 3 && n < 6)
        return false;
    if (n >= 4 && sep != 'T' && sep != ' ')
        return false;
    // The exact length for each count rejects trailing text and short fields: a month or day
    // written with one digit makes the text shorter than 10 and fails.
    if (f.size() != (n == 3   ? 10u
                     : n == 6 ? 16u
                              : 19u) ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59 || y < 100)
        return false;
    // Days from 1899-12-30, proleptic Gregorian.
    auto days = [](int yy, int mm, int dd) {
        // Counting years from March puts the leap day at a year's end, so month lengths follow a
        // fixed pattern.
        yy -= mm <= 2;
        // The subtraction makes the division round down for negative years.
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 693899 is the count for the starting day of the existing comment, so that day gives 0
        // and the next day gives 1.
        return era * 146097 + doe - 693899;
    };
    const double day = days(y, mo, d);
    const double time = (h * 3600 + mi * 60 + se) / 86400.0;
    // A day of -1 with a time of 6:00 (0.25) gives -1.25, not -0.75.
    serial = day >= 0 ? day + time : day - time;  // before 1899-12-30 the time counts forward
    return true;
}

// Quoted fields are always text. The order of the tests matters: "1" is Long, not Double, and only
// the upper-case "TRUE" and "FALSE" are Boolean.
Kind kindOf(const std::string& f, bool quoted) {
    if (quoted)
        return Kind::Text;
    if (f.empty())
        return Kind::Empty;
    int32_t l = 0;
    double d = 0;
    if (f == "TRUE" || f == "FALSE")
        return Kind::Boolean;
    if (parseLong(f, l))
        return Kind::Long;
    if (parseDouble(f, d))
        return Kind::Double;
    if (parseDate(f, d))
        return Kind::Date;
    return Kind::Text;
}

// The widest kind both allow: Long widens to Double; anything else mixed is text.
Kind merge(Kind a, Kind b) {
    // Empty fields do not affect a column's kind. For example, "1", "2.5" and "" give Double,
    // while "1" and "x", or TRUE and 1, give Text.
    if (a == Kind::Empty)
        return b;
    if (b == Kind::Empty || a == b)
        return a;
    if ((a == Kind::Long && b == Kind::Double) || (a == Kind::Double && b == Kind::Long))
        return Kind::Double;
    return Kind::Text;
}

bool isAccessKind(OxFileInfo::OxFileType type) {
    return type == OxFileInfo::FileAccessJet || type == OxFileInfo::FileAccessAce;
}

// args[0] is "--write", args[1] is the output, and each later argument is one CSV file that
// becomes one table, which is created before its rows are added.
int runWrite(const OxqelArgs& given) {
    OxqelArgs args = given;
    const bool replace = oxqelTakeFlag(args, "--replace");
    if (args.size() < 3)
        return oxqelFail(
            "dump --write: usage: oxqel dump --write OUT.mdb|OUT.accdb [TABLE=]IN.csv ... "
            "[--replace]");
    const std::string& out = args[1];
    OxJetWriteOptions options;
    // ".accdb" selects the Ace12 format; ".mdb" keeps the default format of OxJetWriteOptions.
    if (out.size() > 6 && out.compare(out.size() - 6, 6, ".accdb") == 0)
        options.format = OxJetFormat::Ace12;
    else if (out.size() < 4 || out.compare(out.size() - 4, 4, ".mdb") != 0)
        return oxqelFail("dump --write: the output must end in .mdb or .accdb: " + out);
    // oxqelMayWrite decides from the --replace flag and the file-kind test whether the output may
    // be written; when it refuses, the exit status is 1.
    if (!oxqelMayWrite(out, replace, isAccessKind, "an Access file"))
        return 1;
    std::wstring error;
    auto w = OxJetWriter::create(OxText::fromUtf8(out), options, error);
    if (!w)
        return fail(error);
    for (size_t a = 2; a < args.size(); ++a) {
        std::string name, path;
        std::vector<std::vector<std::pair<std::string, bool>>> rows;
        // Each input fills a table name, a path, and rows of (field text, was quoted) pairs.
        if (!oxqelReadCsvInput(args[a], name, path, rows))
            return 1;
        if (rows.empty())
            return oxqelFail("dump --write: " + path + " has no header line");
        OxJetTableDef def;
        def.name = OxText::fromUtf8(name);
        // The header fixes the number of columns. Longer rows are refused, and shorter rows are
        // allowed, with their missing fields left null.
        const size_t width = rows[0].size();
        std::vector<Kind> kinds(width, Kind::Empty);
        // Lengths are counted in UTF-16 code units and start at 1. Over 255 units makes the column
        // a Memo; otherwise it is Text of size 255.
        std::vector<size_t> longest(width, 1);
        for (size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].size() > width)
                return oxqelFail("dump --write: " + path + ": line " + std::to_string(r + 1) +
                                 " has more fields than names");
            for (size_t c = 0; c < rows[r].size(); ++c) {
                kinds[c] = merge(kinds[c], kindOf(rows[r][c].first, rows[r][c].second));
                longest[c] = std::max(longest[c],
                                      OxText::toUtf16(OxText::fromUtf8(rows[r][c].first)).size());
            }
        }
        // A column with only empty fields is still Empty here and falls to the default case, so it
        // becomes Text.
        for (size_t c = 0; c < width; ++c) {
            OxJetColumn col;
            col.name = OxText::fromUtf8(rows[0][c].first);
            switch (kinds[c]) {
                case Kind::Boolean:
                    col.type = uint8_t(OxJetType::Boolean);
                    break;
                case Kind::Long:
                    col.type = uint8_t(OxJetType::Long);
                    break;
                case Kind::Double:
                    col.type = uint8_t(OxJetType::Double);
                    break;
                case Kind::Date:
                    col.type = uint8_t(OxJetType::DateTime);
                    break;
                default:
                    col.type = uint8_t(longest[c] > 255 ? OxJetType::Memo : OxJetType::Text);
                    col.size = longest[c] > 255 ? 0 : 255;
                    col.compressedUnicode = true;
                    break;
            }
            def.columns.push_back(std::move(col));
        }
        if (!w->addTable(def))
            return fail(w->error());
        // One vector of values is reused for every row, and each cell is reset first, so a missing
        // or empty field ends up null.
        std::vector<OxJetValue> values(width);
        for (size_t r = 1; r < rows.size(); ++r) {
            for (size_t c = 0; c < width; ++c) {
                OxJetValue& v = values[c];
                v = OxJetValue();
                if (c >= rows[r].size())
                    continue;
                const auto& [f, quoted] = rows[r][c];
                // An unquoted empty field is null, while a quoted empty field becomes an empty
                // text.
                if (f.empty() && !quoted)
                    continue;
                switch (kinds[c]) {
                    case Kind::Boolean:
                        v.kind = OxJetValue::Boolean;
                        v.boolean = f == "TRUE";
                        break;
                    case Kind::Long:
                        v.kind = OxJetValue::Long;
                        // The result is not checked because kindOf has already accepted every
                        // non-empty unquoted field of this column for this kind.
                        parseLong(f, v.longValue);
                        break;
                    case Kind::Double:
                        v.kind = OxJetValue::Double;
                        parseDouble(f, v.real);
                        break;
                    case Kind::Date:
                        v.kind = OxJetValue::DateTime;
                        parseDate(f, v.real);
                        break;
                    default:
                        v.kind = OxJetValue::Text;
                        v.text = OxText::fromUtf8(f);
                        break;
                }
            }
            if (!w->addRow(values))
                return fail(oxFormat(L"%s line %u: %s", OxText::fromUtf8(path), r + 1, w->error()));
        }
    }
    // The file is committed only after every table has been written. An early return skips the
    // commit.
    if (!w->commit())
        return fail(w->error());
    return 0;
}

int run(const OxqelArgs& args) {
    if (args[0] == "--write")
        return runWrite(args);
    if (args[0] == "--check")
        return runCheck(args);
    return runDumpAccess(args);
}

// An output that does not exist yet is claimed by its extension, for --write; an existing file is
// claimed by its detected type, whatever its name.
bool handlesAccess(OxFileInfo::OxFileType type, const std::string& path) {
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (type == OxFileInfo::FileMissing)
        return endsWith(".mdb") || endsWith(".accdb");
    return isAccessKind(type);
}

// The dump command for Access files is registered during static initialization.
const OxqelRegisterDump registerAccess({"access", handlesAccess, run});
}  // namespace
