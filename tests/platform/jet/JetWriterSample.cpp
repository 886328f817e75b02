/*
 * Builds the sample schemas and rows that writer tests write and then read back. column, index and
 * the value makers fill in only the fields a test needs. everyType and everyTypeRows give a table
 * with one column per type, plus rows at the types' limits and enough rows to span pages.
 * parentAndChild and parentChild give two related tables. write puts tables into a new file and
 * fails the test at the first error. shown turns a value into text that tells exact bit patterns
 * apart.
 */
#include "JetWriterSample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace JetSample {
OxJetColumn column(const std::wstring& name, OxJetType type, uint32_t size) {
    OxJetColumn c;
    c.name = name;
    c.type = static_cast<uint8_t>(type);
    c.size = size;
    // Only Text and Memo columns get compressed Unicode.
    c.compressedUnicode = type == OxJetType::Text || type == OxJetType::Memo;
    return c;
}

OxJetIndex index(const std::wstring& name, std::vector<OxJetIndexColumn> columns, bool primary,
                 bool unique) {
    OxJetIndex ix;
    ix.name = name;
    ix.columns = std::move(columns);
    ix.primary = primary;
    ix.unique = unique;
    return ix;
}

OxJetValue value(OxJetValue::Kind kind) {
    OxJetValue v;
    v.kind = kind;
    return v;
}

OxJetValue text(const std::wstring& s) {
    OxJetValue v = value(OxJetValue::Text);
    v.text = s;
    return v;
}

OxJetValue number(int32_t n) {
    OxJetValue v = value(OxJetValue::Long);
    v.longValue = n;
    return v;
}

OxJetValue real(double d) {
    OxJetValue v = value(OxJetValue::Double);
    v.real = d;
    return v;
}

OxJetValue bytes(std::vector<uint8_t> b) {
    OxJetValue v = value(OxJetValue::Binary);
    v.bytes = std::move(b);
    return v;
}

OxJetTableDef everyType() {
    using T = OxJetType;
    OxJetTableDef t;
    t.name = L"Every Type";
    // Column positions matter: the rows below and the two indexes refer to columns by number, e.g.
    // 9 is Name and 7 is When.
    t.columns = {column(L"ID", T::Long),           column(L"Flag", T::Boolean),
                 column(L"Small", T::Byte),        column(L"Short", T::Integer),
                 column(L"Amount", T::Currency),   column(L"Ratio", T::Single),
                 column(L"Measure", T::Double),    column(L"When", T::DateTime),
                 column(L"Raw", T::Binary, 16),    column(L"Name", T::Text, 255),
                 column(L"Picture", T::OleObject), column(L"Notes", T::Memo),
                 column(L"Key", T::ReplicationId), column(L"Exact", T::Numeric)};
    t.columns[0].autoNumber = true;
    // Precision 28 at scale 4 allows 24 digits before the point.
    t.columns[13].precision = 28;
    t.columns[13].scale = 4;
    t.indexes = {index(L"PrimaryKey", {{0, false}}, true, true),
                 index(L"ByName", {{9, false}, {7, true}})};
    return t;
}

std::vector<std::vector<OxJetValue>> everyTypeRows() {
    std::vector<std::vector<OxJetValue>> rows;
    // The returned reference is only valid until the next call, since emplace_back can move the
    // vector; each block uses its row before asking for another. Every row has 14 values, and
    // those left unset stay default-constructed.
    auto row = [&]() -> std::vector<OxJetValue>& {
        rows.emplace_back(14);
        return rows.back();
    };
    // Limits and ordinary values.
    {
        auto& r = row();
        r[1] = value(OxJetValue::Boolean);
        r[1].boolean = true;
        r[2] = value(OxJetValue::Byte);
        r[2].byte = 255;
        r[3] = value(OxJetValue::Integer);
        r[3].integer = -32768;
        r[4] = value(OxJetValue::Currency);
        // Currency holds ten-thousandths, so the int64 maximum is its largest amount.
        r[4].bigInt = std::numeric_limits<int64_t>::max();
        r[5] = value(OxJetValue::Single);
        r[5].single = -1.5e38f;
        r[6] = real(-0.0);
        r[7] = value(OxJetValue::DateTime);
        r[7].real = -657434.0;  // 0100-01-01
        r[8] = bytes({0, 1, 2, 0xFF});
        r[9] = text(L"Plain ASCII name");
        r[10] = bytes(std::vector<uint8_t>(1 << 20, 0xA5));  // a chain of pages
        r[11] = text(std::wstring(16383, L'x') + L"\U0001F600");
        r[12] = value(OxJetValue::Guid);
        for (int i = 0; i < 16; ++i) r[12].guid[i] = static_cast<uint8_t>(i * 17);
        r[13] = value(OxJetValue::Decimal);
        r[13].decimal.scale = 4;
        r[13].decimal.negative = true;
        // With scale 4 and the sign set this is -(10^24 - 0.0001): 24 nines, the point, then 4
        // nines.
        r[13].decimal.words[1] = 0x204FCE5E;  // 10^28 - 1
        r[13].decimal.words[2] = 0x3E250261;
        r[13].decimal.words[3] = 0x0FFFFFFF;
    }
    {
        auto& r = row();  // NULL everywhere a NULL can be; an empty text
        r[9] = text(L"");
    }
    {
        auto& r = row();
        r[4] = value(OxJetValue::Currency);
        r[4].bigInt = std::numeric_limits<int64_t>::min();
        r[6] = real(std::numeric_limits<double>::max());
        r[7] = value(OxJetValue::DateTime);
        r[7].real = 2958465.99998843;  // 9999-12-31 23:59:59
        r[5] = value(OxJetValue::Single);
        r[5].single = 3.14159274f;
        r[9] = text(L"Grüße aus Ærøskøbing");
        r[10] = bytes(std::vector<uint8_t>(4000, 0x11));  // one page
        r[11] = text(L"Ωμέγα \U0001D11E");                // inline
    }
    // Each row differs in Name, Measure and When; for example, row 3 gets "row 3", 3/7.0 and
    // serial 40003.
    for (int i = 0; i < 300; ++i) {  // more rows than a page holds
        auto& r = row();
        r[9] = text(L"row " + std::to_wstring(i));
        r[6] = real(i / 7.0);
        r[7] = value(OxJetValue::DateTime);
        r[7].real = 40000 + i;
    }
    return rows;
}

std::vector<Table> parentAndChild(int parents, int children) {
    using T = OxJetType;
    // Table is brace-initialized with an empty definition and no rows.
    Table parent{{}, {}}, child{{}, {}};
    parent.def.name = L"Parent";
    parent.def.columns = {column(L"ID", T::Long), column(L"Name", T::Text, 50)};
    parent.def.columns[0].autoNumber = true;
    parent.def.indexes = {index(L"PrimaryKey", {{0, false}}, true)};
    for (int i = 0; i < parents; ++i)
        parent.rows.push_back({OxJetValue(), text(L"parent " + std::to_wstring(i))});
    child.def.name = L"Child";
    child.def.columns = {column(L"ParentID", T::Long), column(L"Amount", T::Currency),
                         column(L"Note", T::Memo)};
    child.def.indexes = {index(L"ByParent", {{0, false}})};
    for (int i = 0; i < children; ++i) {
        OxJetValue amount = value(OxJetValue::Currency);
        amount.bigInt = i * 12345;
        // ParentID cycles through 1 to 7, and the memo grows by 10 characters per row, starting
        // empty at row 0.
        child.rows.push_back({number(i % 7 + 1), amount, text(std::wstring(i * 10, L'x'))});
    }
    return {parent, child};
}

OxJetRelationship parentChild() {
    OxJetRelationship r;
    r.name = L"ParentChild";
    r.table = L"Child";
    r.referencedTable = L"Parent";
    r.columns = {{L"ParentID", L"ID"}};
    return r;
}

void write(const std::filesystem::path& path, const std::vector<Table>& tables,
           OxJetFormat format) {
    OxJetWriteOptions options;
    options.format = format;
    std::wstring error;
    auto w = OxJetWriter::create(path.wstring(), options, error);
    ASSERT_TRUE(w) << OxText::toUtf8(error);
    for (const Table& t : tables) {
        ASSERT_TRUE(w->addTable(t.def)) << OxText::toUtf8(w->error());
        for (const auto& r : t.rows) ASSERT_TRUE(w->addRow(r)) << OxText::toUtf8(w->error());
    }
    ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
}

// Floats compare by their bit patterns, so -0.0 differs from 0.0 and no rounding hides a change.
std::wstring shown(const OxJetValue& v) {
    uint64_t bits = 0;
    switch (v.kind) {
        case OxJetValue::Single:
            std::memcpy(&bits, &v.single, sizeof v.single);
            return oxFormat(L"f%llx", static_cast<unsigned long long>(bits));
        case OxJetValue::Double:
        case OxJetValue::DateTime:
            std::memcpy(&bits, &v.real, sizeof v.real);
            // The kind number keeps a Double and a DateTime with the same bits apart.
            return oxFormat(L"%d:%llx", int(v.kind), static_cast<unsigned long long>(bits));
        case OxJetValue::Unsupported: {  // carried as stored
            std::wstring out = L"raw:";
            OxJetValue::appendHex(out, v.bytes.data(), v.bytes.size());
            return out;
        }
        default:
            // Every other kind is its kind number, a colon, then its text.
            return oxFormat(L"%d:", int(v.kind)) + v.toText();
    }
}

}  // namespace JetSample
