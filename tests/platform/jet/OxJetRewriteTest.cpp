// Rewriting existing files: what the engine's own files hold comes back unchanged, the
// changes asked for come back made, and refusals leave the file as it was.
#include <gtest/gtest.h>

#include <map>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetPropertyBlob.h"
#include "platform/jet/OxJetRewrite.h"
#include "support/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using JetSample::column;
using JetSample::number;
using JetSample::text;
using T = OxJetType;

std::wstring shownProperties(const std::vector<uint8_t>& blob) {
    std::wstring out;
    for (const auto& b : OxJetPropertyBlob::parse(blob, false, 0)) {
        out += L" {" + b.objectName;
        for (const auto& p : b.stored) {
            out += oxFormat(L" %s:%u:", p.name, p.type);
            OxJetValue::appendHex(out, p.data.data(), p.data.size());
        }
        out += L"}";
    }
    return out;
}

// Everything the file says, as lines: the catalog (without the Ids the writer gives anew:
// tables' and relationships'), its access rows, every table's definition and rows, its
// relationships. The navigation pane's, the complex columns' and the access rows' Ids are
// shown as the names of what they name.
std::vector<std::wstring> describe(const OxJetDatabase& db) {
    std::vector<std::wstring> out;
    std::map<int32_t, std::wstring> tableIds;
    for (const auto& e : db.catalog())
        if (e.kind == OxJetObjectKind::Table || e.kind == OxJetObjectKind::SystemTable)
            tableIds[e.id] = e.name;
    std::wstring error;
    auto objects = db.tableDef(L"MSysObjects", error);
    EXPECT_TRUE(objects);
    if (!objects)
        return out;
    std::map<int32_t, std::wstring> entries;
    for (const auto& row : JetTest::readAll(db, L"MSysObjects")) {
        std::wstring line = L"object";
        const int16_t type = row[size_t(objects->columnIndex(L"Type"))].integer;
        entries[row[size_t(objects->columnIndex(L"Id"))].longValue] =
            oxFormat(L"%d:%s", type, row[size_t(objects->columnIndex(L"Name"))].text);
        for (size_t c = 0; c < row.size(); ++c) {
            const std::wstring& name = objects->columns[c].name;
            if (name == L"DateCreate" || name == L"DateUpdate" ||
                (name == L"Id" && (type == 1 || type == 8)))
                continue;
            line += L" " + name + L"=" +
                    (name == L"LvProp" && !row[c].isNull() ? shownProperties(row[c].bytes)
                                                           : JetSample::shown(row[c]));
        }
        out.push_back(line);
    }
    // Rows naming no entry are left behind.
    for (const auto& row : JetTest::readAll(db, L"MSysACEs"))
        if (const auto e = entries.find(row[0].longValue); e != entries.end())
            out.push_back(L"access " + e->second + L" " + JetSample::shown(row[1]) + L" " +
                          JetSample::shown(row[2]) + L" " + JetSample::shown(row[3]));
    std::sort(out.begin(), out.end());
    std::map<std::wstring, std::vector<std::wstring>> tables;  // in name order
    for (const auto& e : db.catalog()) {
        if (e.kind != OxJetObjectKind::Table && e.kind != OxJetObjectKind::SystemTable)
            continue;
        if (e.name == L"MSysObjects" || e.name == L"MSysACEs")
            continue;  // above, with their Ids as names
        auto def = db.tableDef(e, error);
        EXPECT_TRUE(def) << OxText::toUtf8(error);
        if (!def)
            continue;
        std::wstring head = oxFormat(L"table %s counter %u", def->name, def->nextAutoNumber);
        for (const auto& c : def->columns)
            head += oxFormat(L" [%s %u %u %u.%u %d%d%d%d %s]", c.name, c.type, c.size, c.precision,
                             c.scale, c.required, c.allowZeroLength, c.autoNumber,
                             c.compressedUnicode, c.defaultValue.value_or(L"-"));
        for (const auto& ix : def->indexes) {
            head += oxFormat(L" <%s %d%d%d%d", ix.name, ix.primary, ix.unique, ix.ignoreNulls,
                             ix.required);
            for (const auto& k : ix.columns)
                head += oxFormat(L" %s%s", def->columns[k.column].name, k.descending ? L"-" : L"");
            head += L">";
        }
        std::vector<std::wstring>& lines = tables[e.name];
        lines.push_back(head);
        std::vector<int> idColumns;
        for (const wchar_t* c :
             {L"Id", L"ComplexTypeObjectID", L"ConceptualTableID", L"FlatTableID"})
            if (e.name == L"MSysNavPaneObjectIDs" || e.name == L"MSysComplexColumns")
                idColumns.push_back(def->columnIndex(c));
        for (const auto& row : JetTest::readAll(db, e.name)) {
            std::wstring line = L"  row";
            for (size_t c = 0; c < row.size(); ++c)
                line += L" " + (std::count(idColumns.begin(), idColumns.end(), int(c)) &&
                                        tableIds.count(row[c].longValue)
                                    ? L"table:" + tableIds[row[c].longValue]
                                    : JetSample::shown(row[c]));
            lines.push_back(line);
        }
        // Its order is its key's, not the rows'.
        if (e.name == L"MSysQueries")
            std::sort(lines.begin() + 1, lines.end());
    }
    for (auto& [name, lines] : tables) out.insert(out.end(), lines.begin(), lines.end());
    std::vector<OxJetRelationship> relationships;
    EXPECT_TRUE(db.relationships(relationships, error));
    for (const auto& r : relationships) {
        std::wstring line =
            oxFormat(L"relationship %s %s->%s %x", r.name, r.table, r.referencedTable, r.flags);
        for (const auto& [a, b] : r.columns) line += L" " + a + L"=" + b;
        out.push_back(line);
    }
    return out;
}

// The keys of every index of these tables and of the catalog's name index, sorted: a
// carried row must keep the key the engine stored, whatever its length or characters.
std::vector<std::wstring> indexKeys(const OxJetDatabase& db, std::vector<std::wstring> tables) {
    std::vector<std::wstring> out;
    tables.push_back(L"MSysObjects");
    std::wstring error;
    for (const std::wstring& table : tables) {
        auto def = db.tableDef(table, error);
        EXPECT_TRUE(def) << OxText::toUtf8(error);
        for (const OxJetIndex& ix : def ? def->indexes : std::vector<OxJetIndex>()) {
            if (table == L"MSysObjects" && ix.name != L"ParentIdName")
                continue;  // the Id index holds the tables' definition pages
            for (const auto& [row, key] : OxJetChecker::leafKeys(db, *def, ix)) {
                std::wstring line = table + L"." + ix.name + L" ";
                OxJetValue::appendHex(line, key.data(), key.size());
                out.push_back(std::move(line));
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void expectSame(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after) {
    size_t shownDiffs = 0;
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        const std::wstring a = i < before.size() ? before[i] : L"(none)";
        const std::wstring b = i < after.size() ? after[i] : L"(none)";
        if (a == b || shownDiffs++ >= 3)
            continue;
        // From a little before the first difference.
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        at = at > 100 ? at - 100 : 0;
        ADD_FAILURE() << "line " << i << " from character " << at << "\n  before "
                      << OxText::toUtf8(a.substr(at, 400)) << "\n  after  "
                      << OxText::toUtf8(b.substr(at, 400));
    }
}

// Every engine-made file of a format we write is either carried over whole, unchanged in
// all it says, or refused before anything changes. So it is when every user table's rows
// are given back as the provider gives a changed table's: the engine's text keys are kept,
// whatever characters they hold.
TEST(OxJetRewrite, EngineFilesComeBackUnchangedOrAreRefusedUntouched) {
    std::vector<std::string> carried;
    for (const auto& original : JetTest::accessFiles())
        for (const bool givenBack : {false, true}) {
            const std::string name = original.filename().string();
            if (name.find("jet4_") != 0 && name.find("ace12_") != 0)
                continue;
            SCOPED_TRACE(name + (givenBack ? " (rows given back)" : ""));
            OxTest::TempDir dir;
            const fs::path path = dir.file(name);
            fs::copy_file(original, path);
            const std::string bytes = OxTest::readFile(path);
            std::wstring error;
            auto rewrite = OxJetRewrite::open(path.wstring(), error);
            if (!rewrite) {
                std::printf("%s refused: %s\n", name.c_str(), OxText::toUtf8(error).c_str());
                EXPECT_NE(error.find(L"cannot be"), std::wstring::npos) << OxText::toUtf8(error);
                EXPECT_EQ(OxTest::readFile(path), bytes);
                continue;
            }
            const auto before = describe(rewrite->source());
            const auto keysBefore = indexKeys(rewrite->source(), rewrite->tableNames());
            const std::wstring password = rewrite->source().header().password;
            for (const std::wstring& table :
                 givenBack ? rewrite->tableNames() : std::vector<std::wstring>()) {
                auto rows = std::make_shared<std::vector<std::vector<OxJetValue>>>(
                    JetTest::readAll(rewrite->source(), table));
                ASSERT_TRUE(rewrite->replaceRows(
                    table, [rows, at = size_t(0)](std::vector<OxJetValue>& row) mutable {
                        if (at == rows->size())
                            return false;
                        row = (*rows)[at++];
                        return true;
                    }));
            }
            if (!rewrite->commit()) {
                // What the writer cannot make again stops it, at no cost.
                std::printf("%s not written: %s\n", name.c_str(),
                            OxText::toUtf8(rewrite->error()).c_str());
                EXPECT_EQ(OxTest::readFile(path), bytes);
                continue;
            }
            carried.push_back(name);
            auto db = JetTest::open(path);
            ASSERT_TRUE(db);
            EXPECT_EQ(db->header().password, password);
            expectSame(before, describe(*db));
            expectSame(keysBefore, indexKeys(*db, rewrite->tableNames()));
            JetTest::expectSound(*db);
        }
    // Among them files with complex columns, the application's fixed-width blobs, columns
    // of unknown types, a catalog name with a hyphen and a 685-byte text key.
    for (const char* name :
         {"jet4_linked.mdb", "jet4_weirdObjectNames.mdb", "ace12_blobOleLazyLoading.accdb",
          "ace12_oldDatesV2007.accdb", "ace12_complexDataTestV2007.accdb",
          "ace12_unsupportedFieldsTestV2007.accdb", "jet4_testUnicodeCompV2003.mdb"})
        EXPECT_EQ(std::count(carried.begin(), carried.end(), name), 2) << name;
    EXPECT_GE(carried.size(), 20u);  // every Jet 4 and ACE 12 file, both ways
}

// A file of ours with two related tables, rewritten with every kind of change.
TEST(OxJetRewrite, ChangesComeBackMadeAndNothingElseChanges) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("changed.mdb");
    JetSample::write(path, JetSample::parentAndChild(300, 300));
    std::wstring error;
    {
        auto w = OxJetRewrite::open(path.wstring(), error);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->addRelationship(JetSample::parentChild())) << OxText::toUtf8(w->error());
        ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
    }

    auto w = OxJetRewrite::open(path.wstring(), error);
    ASSERT_TRUE(w) << OxText::toUtf8(error);
    EXPECT_EQ(w->tableNames(), (std::vector<std::wstring>{L"Parent", L"Child"}));
    // Rows named by where the cursor found them: change the tenth, delete the last ten (the
    // counter must not hand their numbers out again).
    auto cursor = w->source().openCursor(w->source().tableDef(L"Parent", error));
    std::vector<uint32_t> pointers;
    while (cursor->next()) pointers.push_back(cursor->rowPointer());
    ASSERT_EQ(pointers.size(), 300u);
    for (size_t i = 290; i < 300; ++i) ASSERT_TRUE(w->deleteRow(L"Parent", pointers[i]));
    ASSERT_TRUE(w->updateRow(L"Parent", pointers[9], {number(10), text(L"changed")}));
    EXPECT_FALSE(w->deleteRow(L"Parent", pointers[295]));  // twice
    ASSERT_TRUE(w->addColumn(L"Parent", column(L"Added", T::Double)));
    ASSERT_TRUE(w->insertRow(L"Parent", {OxJetValue(), text(L"new"), JetSample::real(2.5)}));
    EXPECT_FALSE(w->dropTable(L"Parent")) << "it is in a relationship";
    EXPECT_FALSE(w->dropColumn(L"Child", L"ParentID")) << "it is indexed";
    ASSERT_TRUE(w->dropColumn(L"Child", L"Note"));
    JetSample::Table added{JetSample::everyType(), JetSample::everyTypeRows()};
    ASSERT_TRUE(w->addTable(added.def));
    for (const auto& row : added.rows) ASSERT_TRUE(w->insertRow(added.def.name, row));
    OxJetLink link;
    link.name = L"Elsewhere";
    link.foreignName = L"Orders";
    link.connect = L"ODBC;DSN=Sales";
    ASSERT_TRUE(w->addLink(link));
    link.name = L"parent";
    EXPECT_FALSE(w->addLink(link)) << "a table has that name";
    ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
    EXPECT_FALSE(w->insertRow(L"Parent", {OxJetValue(), text(L"late"), OxJetValue()}));

    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    JetTest::expectSound(*db);
    const auto parents = JetTest::readAll(*db, L"Parent");
    ASSERT_EQ(parents.size(), 291u);
    for (size_t i = 0; i < 290; ++i) {
        EXPECT_EQ(parents[i][0].longValue, int32_t(i + 1));
        EXPECT_EQ(parents[i][1].text, i == 9 ? L"changed" : L"parent " + std::to_wstring(i));
        EXPECT_TRUE(parents[i][2].isNull());
    }
    EXPECT_EQ(parents[290][0].longValue, 301);
    EXPECT_EQ(parents[290][1].text, L"new");
    EXPECT_EQ(parents[290][2].real, 2.5);
    const auto children = JetTest::readAll(*db, L"Child");
    ASSERT_EQ(children.size(), 300u);
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(children[i].size(), 2u);
        EXPECT_EQ(children[i][0].longValue, int32_t(i % 7 + 1));
        EXPECT_EQ(children[i][1].bigInt, int64_t(i * 12345));
    }
    const auto every = JetTest::readAll(*db, added.def.name);
    ASSERT_EQ(every.size(), added.rows.size());
    for (size_t r = 0; r < every.size(); ++r)
        for (size_t c = 2; c < every[r].size(); ++c)
            EXPECT_EQ(JetSample::shown(every[r][c]), JetSample::shown(added.rows[r][c]))
                << "row " << r << " column " << c;
    const OxJetCatalogEntry* linked = db->find(L"Elsewhere");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->kind, OxJetObjectKind::LinkedOdbcTable);
    EXPECT_EQ(linked->connect, L"ODBC;DSN=Sales");
    EXPECT_EQ(linked->foreignName, L"Orders");
    std::vector<OxJetRelationship> relationships;
    ASSERT_TRUE(db->relationships(relationships, error));
    ASSERT_EQ(relationships.size(), 1u);
    EXPECT_EQ(relationships[0].name, L"ParentChild");
    // The engine's indexes of the relationship on both sides, sharing the tables' own.
    auto foreignKeys = [&](const wchar_t* table) {
        std::vector<std::wstring> out;
        const auto def = db->tableDef(table, error);
        for (const auto& ix : def->indexes)
            if (ix.foreignKey)
                out.push_back(ix.name + (ix.unique ? L" unique" : L""));
        return out;
    };
    EXPECT_EQ(foreignKeys(L"Child"), std::vector<std::wstring>{L"ParentChild"});
    EXPECT_EQ(foreignKeys(L"Parent"), std::vector<std::wstring>{L".rA unique"});
}

// Access rows and owners, which name their entry by an Id the rewrite may give anew, stay
// with their entry: a renamed table keeps them, a dropped one takes them along, a new one
// gets what the file's other tables and queries all have.
TEST(OxJetRewrite, AccessRowsStayWithTheirEntries) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("query.mdb");
    fs::copy_file(JetTest::accessFile("jet4_queryTestV2003.mdb"), path);
    // Per entry name: its owner and access rows.
    auto access = [&]() {
        auto db = JetTest::open(path);
        std::map<int32_t, std::wstring> names;
        std::map<std::wstring, std::vector<std::wstring>> out;
        for (const auto& row : JetTest::readAll(*db, L"MSysObjects")) {
            names[row[0].longValue] = row[2].text;
            out[row[2].text].push_back(L"owner " + JetSample::shown(row[6]));
        }
        for (const auto& row : JetTest::readAll(*db, L"MSysACEs"))
            out[names.at(row[0].longValue)].push_back(JetSample::shown(row[1]) + L" " +
                                                      JetSample::shown(row[2]) + L" " +
                                                      JetSample::shown(row[3]));
        for (auto& [name, lines] : out) std::sort(lines.begin(), lines.end());
        return out;
    };
    const auto before = access();
    ASSERT_GT(before.at(L"Table1").size(), 2u);
    std::wstring error;
    auto w = OxJetRewrite::open(path.wstring(), error);
    ASSERT_TRUE(w) << OxText::toUtf8(error);
    ASSERT_TRUE(w->renameTable(L"Table1", L"Renamed"));
    ASSERT_TRUE(w->dropTable(L"Table3"));
    ASSERT_TRUE(w->addTable(JetSample::everyType()));
    ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
    auto after = access();
    EXPECT_EQ(after.at(L"Renamed"), before.at(L"Table1"));
    EXPECT_EQ(after.count(L"Table3"), 0u);
    EXPECT_EQ(after.at(JetSample::everyType().name), before.at(L"Table2"));
    EXPECT_EQ(before.at(L"Table2"), before.at(L"SelectQuery"));
    after.erase(L"Renamed");
    after.erase(JetSample::everyType().name);
    auto expected = before;
    expected.erase(L"Table1");
    expected.erase(L"Table3");
    EXPECT_EQ(after, expected);
}

// A change the file cannot take fails at commit, and the file stays as it was.
TEST(OxJetRewrite, FailedCommitLeavesTheFileAsItWas) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("keyed.mdb");
    JetSample::Table t{{}, {{text(L"a")}, {text(L"b")}}};
    t.def.name = L"Keyed";
    t.def.columns = {column(L"Code", T::Text, 10)};
    t.def.indexes = {JetSample::index(L"Code", {{0, false}}, false, true)};
    JetSample::write(path, {t});
    const std::string bytes = OxTest::readFile(path);
    std::wstring error;
    auto w = OxJetRewrite::open(path.wstring(), error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->insertRow(L"Keyed", {text(L"a")}));
    EXPECT_FALSE(w->commit());
    EXPECT_NE(w->error().find(L"Code"), std::wstring::npos) << OxText::toUtf8(w->error());
    EXPECT_EQ(OxTest::readFile(path), bytes);
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"keyed.mdb"});
}

// Columns of types the reader cannot decode travel as their stored bytes, an empty value
// stays apart from a missing one; no value of another kind is taken for them, nor are they
// dropped.
TEST(OxJetRewrite, UnknownColumnTypesKeepTheirBytesAndAreNeitherChangedNorDropped) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("unknown.accdb");
    fs::copy_file(JetTest::accessFile("ace12_unsupportedFieldsTestV2007.accdb"), path);
    const auto before = JetTest::readAll(*JetTest::open(path), L"Test");
    ASSERT_EQ(before.size(), 3u);
    std::wstring error;
    auto changeFirstRow = [&](const std::function<void(std::vector<OxJetValue>&)>& change) {
        auto w = OxJetRewrite::open(path.wstring(), error);
        EXPECT_TRUE(w) << OxText::toUtf8(error);
        auto cursor = w->source().openCursor(w->source().tableDef(L"Test", error));
        EXPECT_TRUE(cursor->next());
        std::vector<OxJetValue> row = cursor->values();
        change(row);
        EXPECT_TRUE(w->updateRow(L"Test", cursor->rowPointer(), row));
        if (!w->commit())
            error = w->error();
        return error;
    };
    const size_t var =
        size_t(JetTest::open(path)->tableDef(L"Test", error)->columnIndex(L"UnknownVar"));
    ASSERT_EQ(before[0][var].bytes.size(), 10u);
    EXPECT_EQ(changeFirstRow([&](auto& row) { row[var].bytes.clear(); }), L"");
    const auto after = JetTest::readAll(*JetTest::open(path), L"Test");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after[0][var].boolean && after[0][var].bytes.empty()) << "held, but empty";
    EXPECT_EQ(after[1][var].bytes, before[1][var].bytes);
    EXPECT_FALSE(after[2][var].boolean) << "missing";

    const std::string bytes = OxTest::readFile(path);
    EXPECT_NE(changeFirstRow([&](auto& row) { row[var] = text(L"x"); }).find(L"cannot be written"),
              std::wstring::npos);
    EXPECT_EQ(OxTest::readFile(path), bytes);
    // Nor are they dropped: a caller that cannot see them would lose them unknowingly.
    auto w = OxJetRewrite::open(path.wstring(), error);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->dropColumn(L"Test", L"UnknownVar"));
    EXPECT_FALSE(w->dropColumn(L"Test", L"UnknownComplex"));
}

// Objects the writer cannot write again make the rewrite refuse before anything changes.
TEST(OxJetRewrite, FormsReportsMacrosAndModulesAreRefused) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("forms.mdb");
    {
        std::wstring error;
        auto w = OxJetWriter::create(path.wstring(), {}, error);
        ASSERT_TRUE(w);
        OxJetCatalogObject forms;
        forms.id = static_cast<int32_t>(0x80000001u);
        forms.parentId = 0x0F000000;
        forms.name = L"Forms";
        forms.type = 3;
        OxJetCatalogObject form;
        form.id = static_cast<int32_t>(0x80000002u);
        form.parentId = forms.id;
        form.name = L"Orders Form";
        form.type = -32768;
        ASSERT_TRUE(w->addCatalogObject(forms));
        ASSERT_TRUE(w->addCatalogObject(form));
        ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
    }
    const std::string bytes = OxTest::readFile(path);
    std::wstring error;
    EXPECT_FALSE(OxJetRewrite::open(path.wstring(), error));
    EXPECT_NE(error.find(L"form Orders Form"), std::wstring::npos) << OxText::toUtf8(error);
    EXPECT_EQ(OxTest::readFile(path), bytes);
}
}  // namespace
