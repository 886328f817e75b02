// Our writer against the engine itself: every table of the engine-made test files is read
// and encoded again. Its column descriptors, its rows and its index keys must come out as
// the engine stored them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetPageFile.h"
#include "platform/jet/OxJetRowEncoder.h"
#include "platform/jet/OxJetTableDefWriter.h"
#include "support/TestSupport.h"

namespace {
// The files of the formats we write (not Jet 3, not encrypted); engineOnly leaves out the
// one a peer wrote (emoticons).
std::vector<std::filesystem::path> writableFormatFiles(bool engineOnly) {
    std::vector<std::filesystem::path> out;
    for (const auto& p : JetTest::accessFiles()) {
        const std::string n = p.filename().string();
        if (n.rfind("jet3_", 0) != 0 && n.find("-enc") == std::string::npos &&
            !(engineOnly && n.find("Emoticons") != std::string::npos))
            out.push_back(p);
    }
    return out;
}

std::vector<uint8_t> definitionBytes(const OxJetPageFile& file, uint32_t first) {
    std::vector<uint8_t> page(file.pageSize()), all;
    for (uint32_t pg = first; pg != 0;) {
        file.read(pg, page.data());
        all.insert(all.end(), page.begin() + (all.empty() ? 0 : 8), page.end());
        pg = OxJetBytes::u32(page.data() + 4);
    }
    return all;
}

bool supported(const OxJetTableDef& def) {
    for (const OxJetColumn& c : def.columns)
        if (!c.supported && !c.carriedRaw)
            return false;
    return true;
}

// Where variable slot `slot` starts in a Jet 4 row.
size_t varStart(const std::vector<uint8_t>& row, size_t slot) {
    const size_t cols = OxJetBytes::u16(row.data());
    const size_t mask = (cols + 7) / 8;
    const size_t tableEnd = row.size() - mask - 2;
    return OxJetBytes::u16(row.data() + tableEnd - 2 * (slot + 1));
}

std::string hex(const std::vector<uint8_t>& b) {
    std::wstring out;
    OxJetValue::appendHex(out, b.data(), std::min<size_t>(b.size(), 160));
    return OxText::toUtf8(out);
}

struct Tally {
    size_t tables = 0, freshLayouts = 0, descriptors = 0, rows = 0, longValues = 0, history = 0;
};

// Rows that carry their history: a value of a column deleted since (its slot is not empty),
// or room left behind when an update shortened a value (the variable data ends before the
// offsets begin). Re-encoding the values cannot give these bytes back.
bool carriesHistory(const std::vector<uint8_t>& row, const OxJetTableDef& def) {
    const size_t cols = OxJetBytes::u16(row.data());
    const size_t mask = (cols + 7) / 8;
    if (row.size() < 2 + mask + 2)
        return false;
    const size_t countAt = row.size() - mask - 2;
    const size_t vars = OxJetBytes::u16(row.data() + countAt);
    if (countAt < 2 * (vars + 1))
        return false;
    const size_t tableStart = countAt - 2 * (vars + 1);
    auto offset = [&](size_t i) { return OxJetBytes::u16(row.data() + countAt - 2 * (i + 1)); };
    if (offset(vars) < tableStart)
        return true;
    for (size_t slot = 0; slot < vars; ++slot) {
        bool used = false;
        for (const OxJetColumn& c : def.columns) used = used || (!c.fixed && c.varIndex == slot);
        if (!used && offset(slot + 1) > offset(slot))
            return true;
    }
    return false;
}

void compareTable(const OxJetDatabase& db, const OxJetCatalogEntry& entry, Tally& tally) {
    std::wstring error;
    auto def = db.tableDef(entry, error);
    ASSERT_TRUE(def) << OxText::toUtf8(error);
    if (!supported(*def))
        return;
    SCOPED_TRACE(OxText::toUtf8(def->name));
    ++tally.tables;
    const OxJetPageFile& file = db.pages();
    const std::vector<uint8_t> raw = definitionBytes(file, def->page);
    const uint32_t reals = OxJetBytes::u32(&raw[51]);
    const size_t columns = 63 + 12 * reals;

    // A table the writer lays out anew when its columns come in number order.
    const bool system = entry.kind == OxJetObjectKind::SystemTable;
    const OxJetTablePlan kept = OxJetTableDefWriter::plan(*def, db.format(), system, true);
    const OxJetTablePlan fresh = OxJetTableDefWriter::plan(*def, db.format(), system, false);
    bool sameLayout = true;
    for (size_t i = 0; i < def->columns.size(); ++i) {
        const OxJetColumn& a = kept.def.columns[i];
        const OxJetColumn& b = fresh.def.columns[i];
        sameLayout = sameLayout && a.number == b.number && a.varIndex == b.varIndex &&
                     a.fixedOffset == b.fixedOffset && a.fixed == b.fixed;
    }
    tally.freshLayouts += sameLayout;
    const OxJetTablePlan& plan = sameLayout ? fresh : kept;
    for (size_t k = 0; k < def->columns.size(); ++k) {
        const uint8_t* stored = &raw[columns + 25 * k];
        const uint16_t number = OxJetBytes::u16(stored + 5);
        const OxJetColumn* c = nullptr;
        for (const OxJetColumn& x : plan.def.columns)
            if (x.number == number)
                c = &x;
        ASSERT_TRUE(c);
        uint8_t ours[25];
        OxJetTableDefWriter::encodeColumn(*c, ours, db.format());
        // A variable column's fixed-offset field holds whatever the engine left there.
        std::vector<uint8_t> a(stored, stored + 25), b(ours, ours + 25);
        if (!c->fixed)
            a[21] = a[22] = b[21] = b[22] = 0;
        std::string diff;
        for (size_t i = 0; i < 25; ++i)
            if (a[i] != b[i])
                diff += " " + std::to_string(i) + ":" + std::to_string(a[i]) + "/" +
                        std::to_string(b[i]);
        EXPECT_TRUE(diff.empty()) << "column " << OxText::toUtf8(c->name) << " type "
                                  << int(c->type) << diff;
        ++tally.descriptors;
    }

    OxJetRowEncoder encoder(kept);
    auto cursor = db.openCursor(def);
    std::vector<uint8_t> page(file.pageSize()), ours;
    std::vector<size_t> outside;
    while (cursor->next()) {
        const uint32_t pointer = cursor->rowPointer();
        file.read(pointer >> 8, page.data());
        const OxJetPageFile::Row r = file.row(page.data(), pointer & 0xFF);
        if (r.flags)
            continue;  // a moved row: its data lives elsewhere
        const std::vector<uint8_t> stored(page.begin() + r.start, page.begin() + r.start + r.size);
        outside.clear();
        const uint16_t inRow = OxJetBytes::u16(stored.data());
        encoder.encode(
            cursor->values(), ours,
            [&](size_t column, const std::vector<uint8_t>& data, uint8_t* header) {
                outside.push_back(column);
                OxJetBytes::put32(header, static_cast<uint32_t>(data.size()));
            },
            inRow);
        if (ours.size() == stored.size()) {
            for (size_t i = 0; i < kept.def.columns.size(); ++i) {
                const OxJetColumn& c = kept.def.columns[i];
                if (c.number >= inRow)
                    continue;
                // The engine leaves a NULL fixed value's bytes as they were.
                const OxJetValue& v = cursor->value(i);
                if (c.fixed &&
                    (v.isNull() || (v.kind == OxJetValue::Unsupported && v.bytes.empty())))
                    std::memcpy(&ours[2 + c.fixedOffset], &stored[2 + c.fixedOffset], c.length);
                const bool isLong =
                    c.type == uint8_t(OxJetType::Memo) || c.type == uint8_t(OxJetType::OleObject);
                if (!isLong || cursor->value(i).isNull())
                    continue;
                // A long value's header: where it went depends on page numbers (and its
                // last word is left as it was).
                const size_t at = varStart(ours, c.varIndex);
                const bool apart = std::find(outside.begin(), outside.end(), i) != outside.end();
                if (apart) {
                    ours[at + 3] =
                        static_cast<uint8_t>((ours[at + 3] & 0x3F) | (stored[at + 3] & 0xC0));
                    std::memcpy(&ours[at + 4], &stored[at + 4], 4);
                    ++tally.longValues;
                }
                std::memcpy(&ours[at + 8], &stored[at + 8], 4);
            }
        }
        if (ours != stored && carriesHistory(stored, kept.def)) {
            ++tally.history;
            continue;
        }
        if (ours != stored) {
            size_t at = 0;
            while (at < ours.size() && at < stored.size() && ours[at] == stored[at]) ++at;
            ADD_FAILURE() << "row " << (pointer & 0xFF) << " of page " << (pointer >> 8)
                          << " differs from byte " << at << " of " << stored.size() << " (ours "
                          << ours.size() << ")\n  stored " << hex(stored) << "\n  ours   "
                          << hex(ours);
        }
        ++tally.rows;
    }
    EXPECT_FALSE(cursor->failed()) << OxText::toUtf8(cursor->error());
}

TEST(OxJetOracle, DescriptorsAndRowsAsTheEngineStoresThem) {
    Tally tally;
    for (const auto& path : writableFormatFiles(true)) {
        SCOPED_TRACE(path.filename().string());
        auto db = JetTest::open(path);
        ASSERT_TRUE(db);
        for (const OxJetCatalogEntry& e : db->catalog())
            if (e.kind == OxJetObjectKind::Table || e.kind == OxJetObjectKind::SystemTable)
                compareTable(*db, e, tally);
    }
    std::printf(
        "%zu tables (%zu laid out as the writer would), %zu descriptors, %zu rows equal "
        "(%zu long values stored apart), %zu rows carrying history\n",
        tally.tables, tally.freshLayouts, tally.descriptors, tally.rows, tally.longValues,
        tally.history);
    EXPECT_GT(tally.rows, 2000u);
}

// The keys the engine stored against the keys we compute from the rows: the checker
// compares every entry whose key we can compute, and finds nothing else wrong either.
TEST(OxJetOracle, IndexKeysAsTheEngineStoresThem) {
    uint64_t compared = 0;
    for (const auto& path : writableFormatFiles(false)) {
        SCOPED_TRACE(path.filename().string());
        auto db = JetTest::open(path);
        ASSERT_TRUE(db);
        compared += JetTest::expectSound(*db, OxJetCheckMode::Loose).keysCompared;
    }
    EXPECT_GE(compared, 4189u);
}

// A new ACE file holds the tables the engine keeps for complex columns, as every engine-made
// ACE 12 file has them: the same catalog flags, column descriptors byte for byte, indexes,
// and no properties.
TEST(OxJetOracle, NewAceFilesHoldTheEnginesComplexTypeTables) {
    OxTest::TempDir dir;
    const auto path = dir.file("new.accdb");
    JetSample::Table t{JetSample::everyType(), JetSample::everyTypeRows()};
    JetSample::write(path, {t}, OxJetFormat::Ace12);
    auto ours = JetTest::open(path);
    ASSERT_TRUE(ours);
    JetTest::expectSound(*ours);
    size_t compared = 0;
    for (const auto& file : writableFormatFiles(true)) {
        auto engine = JetTest::open(file);
        // Its maker changed column types to unknown codes (its Text kind's value too).
        if (engine->format() != OxJetFormat::Ace12 ||
            file.filename() == "ace12_unsupportedFieldsTestV2007.accdb")
            continue;
        SCOPED_TRACE(file.filename().string());
        for (const OxJetCatalogEntry& e : engine->catalog()) {
            // (Not the tables a file adds for a column's history.)
            if (e.name != L"MSysComplexColumns" && e.name.rfind(L"MSysComplexType_", 0) != 0)
                continue;
            SCOPED_TRACE(OxText::toUtf8(e.name));
            const OxJetCatalogEntry* mine = ours->find(e.name);
            ASSERT_TRUE(mine);
            EXPECT_EQ(mine->flags, e.flags);
            EXPECT_EQ(mine->kind, e.kind);
            EXPECT_TRUE(mine->propertyBlob.empty());
            std::wstring error;
            const auto a = engine->tableDef(e, error);
            const auto b = ours->tableDef(*mine, error);
            ASSERT_TRUE(a && b);
            ASSERT_EQ(a->columns.size(), b->columns.size());
            const std::vector<uint8_t> x = definitionBytes(engine->pages(), a->page);
            const std::vector<uint8_t> y = definitionBytes(ours->pages(), b->page);
            const size_t at = 63 + 12 * OxJetBytes::u32(&x[51]);
            ASSERT_EQ(OxJetBytes::u32(&x[51]), OxJetBytes::u32(&y[51]));
            for (size_t k = 0; k < a->columns.size(); ++k) {
                std::vector<uint8_t> p(&x[at + 25 * k], &x[at + 25 * k + 25]);
                std::vector<uint8_t> q(&y[at + 25 * k], &y[at + 25 * k + 25]);
                if (!(p[15] & 0x01))  // a variable column's fixed offset: left as it was
                    p[21] = p[22] = q[21] = q[22] = 0;
                EXPECT_EQ(hex(p), hex(q)) << "column " << k;
                ++compared;
            }
            ASSERT_EQ(a->indexes.size(), b->indexes.size());
            for (size_t i = 0; i < a->indexes.size(); ++i) {
                EXPECT_EQ(a->indexes[i].name, b->indexes[i].name);
                EXPECT_EQ(a->indexes[i].flags, b->indexes[i].flags);
                EXPECT_EQ(a->indexes[i].data, b->indexes[i].data);
                EXPECT_EQ(a->indexes[i].columns.size(), b->indexes[i].columns.size());
                EXPECT_EQ(a->indexes[i].columns[0].column, b->indexes[i].columns[0].column);
            }
        }
    }
    EXPECT_GE(compared, 3u * 19);  // three engine-made ACE 12 files, 19 columns each
}
}  // namespace
