#include "platform/jet/OxJetRewrite.h"

#include <algorithm>
#include <map>
#include <new>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetError.h"
#include "platform/jet/OxJetWriter.h"

namespace {
// The containers and the tables the writer makes itself.
bool writerMakes(int16_t type, const std::wstring& name) {
    static const wchar_t* const kOwn[] = {L"Tables",           L"Databases", L"Relationships",
                                          L"MSysObjects",      L"MSysACEs",  L"MSysQueries",
                                          L"MSysRelationships"};
    if (type != OxJetCatalogType::Container && type != OxJetCatalogType::Table)
        return false;
    return std::any_of(std::begin(kOwn), std::end(kOwn),
                       [&](const wchar_t* own) { return OxText::equalsNoCase(name, own); });
}

// What an entry we cannot write again is, for the refusal.
std::wstring uncarried(int16_t type) {
    switch (type) {
        case -32768:
            return L"form";
        case -32764:
            return L"report";
        case -32766:
            return L"macro";
        case -32761:
            return L"module";
        case -32756:
            return L"data access page";
        default:
            return oxFormat(L"object of type %d", type);
    }
}

// The values of a catalog row by column name.
class CatalogRow {
public:
    CatalogRow(const OxJetTableDef& def, const OxJetRowCursor& cursor)
        : m_def(def), m_cursor(cursor) {}
    const OxJetValue* value(const wchar_t* name) const {
        const int i = m_def.columnIndex(name);
        return i < 0 ? nullptr : &m_cursor.value(static_cast<size_t>(i));
    }
    int64_t number(const wchar_t* name) const {
        const OxJetValue* v = value(name);
        if (!v)
            return 0;
        switch (v->kind) {
            case OxJetValue::Byte:
                return v->byte;
            case OxJetValue::Integer:
                return v->integer;
            case OxJetValue::Long:
                return v->longValue;
            default:
                return 0;
        }
    }
    std::wstring text(const wchar_t* name) const {
        const OxJetValue* v = value(name);
        return v && v->kind == OxJetValue::Text ? v->text : std::wstring();
    }
    std::vector<uint8_t> bytes(const wchar_t* name) const {
        const OxJetValue* v = value(name);
        return v && v->kind == OxJetValue::Binary ? v->bytes : std::vector<uint8_t>();
    }
    bool isSet(const wchar_t* name) const {
        const OxJetValue* v = value(name);
        return v && !v->isNull();
    }

private:
    const OxJetTableDef& m_def;
    const OxJetRowCursor& m_cursor;
};

std::shared_ptr<const OxJetTableDef> systemTable(const OxJetDatabase& db, const wchar_t* name) {
    std::wstring error;
    auto def = db.tableDef(name, error);
    if (!def)
        throw OxJetError(oxFormat(L"%s cannot be read: %s", name, error));
    return def;
}

using KeysByRow = OxJetChecker::KeysByRow;

// The owner and access rows that all of these entries have, or none where they differ. The
// engine gives every object it makes in a container the same ones (so it did in every
// engine-made file we hold); their bytes name the file's accounts in a form of its own, so
// they are taken from the file rather than made.
OxJetAccess commonAccess(const std::vector<const OxJetAccess*>& all) {
    auto sorted = [](const OxJetAccess& a) {
        std::vector<std::tuple<std::vector<uint8_t>, int32_t, bool>> out;
        for (const auto& e : a.entries) out.emplace_back(e.sid, e.rights, e.inheritable);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const OxJetAccess* a : all)
        if (a->owner != all.front()->owner || sorted(*a) != sorted(*all.front()))
            return {};
    return all.empty() ? OxJetAccess() : *all.front();
}

// The columns of an engine or application table that name tables by catalog Id.
std::vector<size_t> tableIdColumns(const OxJetTableDef& def) {
    static const std::pair<const wchar_t*, std::vector<const wchar_t*>> kNaming[] = {
        {L"MSysNavPaneObjectIDs", {L"Id"}},
        {L"MSysComplexColumns", {L"ComplexTypeObjectID", L"ConceptualTableID", L"FlatTableID"}}};
    std::vector<size_t> out;
    for (const auto& [table, columns] : kNaming)
        if (OxText::equalsNoCase(def.name, table))
            for (const wchar_t* c : columns)
                if (const int i = def.columnIndex(c); i >= 0)
                    out.push_back(static_cast<size_t>(i));
    return out;
}

// The exact identity of an index's values in a row, for finding the key stored for the same
// values; false when a value is of a kind not compared here.
bool identityOf(const std::vector<OxJetValue>& row, const OxJetIndex& ix, std::wstring& out) {
    out.clear();
    for (const OxJetIndexColumn& k : ix.columns) {
        const OxJetValue& v = row[k.column];
        out += static_cast<wchar_t>(L'a' + v.kind);
        switch (v.kind) {
            case OxJetValue::Null:
                break;
            case OxJetValue::Text:
                out += std::to_wstring(v.text.size()) + L':' + v.text;
                break;
            case OxJetValue::Byte:
                out += std::to_wstring(v.byte) + L';';
                break;
            case OxJetValue::Integer:
                out += std::to_wstring(v.integer) + L';';
                break;
            case OxJetValue::Long:
                out += std::to_wstring(v.longValue) + L';';
                break;
            case OxJetValue::Unsupported:  // a column carried as stored
                if (v.bytes.empty())
                    out += v.boolean ? L'+' : L'-';  // held but empty, or missing
                OxJetValue::appendHex(out, v.bytes.data(), v.bytes.size());
                out += L';';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Per index of a table as it will be written: the text keys the engine stored in the
// file's same index, by row and by the values they were made from. Characters whose order
// is not known here then fail a write only in values the file did not hold.
struct StoredTextKeys {
    std::vector<KeysByRow> byRow;
    std::vector<std::unordered_map<std::wstring, std::vector<uint8_t>>> byValues;
};

void readAll(OxJetRowCursor& cursor, const std::function<void()>& each) {
    while (cursor.next()) each();
    if (cursor.failed())
        throw OxJetError(oxFormat(L"%s cannot be read: %s", cursor.table().name, cursor.error()));
}
StoredTextKeys storedTextKeys(const OxJetDatabase& db,
                              const std::shared_ptr<const OxJetTableDef>& was,
                              const OxJetTableDef& now, const std::vector<int>& sourceColumn) {
    StoredTextKeys out;
    out.byRow.resize(now.indexes.size());
    out.byValues.resize(now.indexes.size());
    if (!was)
        return out;
    std::vector<const OxJetIndex*> from(now.indexes.size(), nullptr);
    bool any = false;
    for (size_t i = 0; i < now.indexes.size(); ++i) {
        const OxJetIndex& ix = now.indexes[i];
        bool text = false;
        for (const OxJetIndexColumn& k : ix.columns) {
            const OxJetColumn& c = now.columns[k.column];
            text = text || c.type == uint8_t(OxJetType::Text) ||
                   c.type == uint8_t(OxJetType::Memo) || c.carriedRaw;
        }
        for (const OxJetIndex& stored : was->indexes) {
            bool same = text && !from[i] && stored.columns.size() == ix.columns.size();
            for (size_t k = 0; same && k < ix.columns.size(); ++k) {
                const int at = sourceColumn[ix.columns[k].column];
                same = at == static_cast<int>(stored.columns[k].column) &&
                       stored.columns[k].descending == ix.columns[k].descending &&
                       was->columns[size_t(at)].sortOrder ==
                           now.columns[ix.columns[k].column].sortOrder &&
                       was->columns[size_t(at)].sortVersion ==
                           now.columns[ix.columns[k].column].sortVersion;
            }
            if (same) {
                out.byRow[i] = OxJetChecker::leafKeys(db, *was, stored);
                from[i] = &stored;
                any = true;
            }
        }
    }
    if (!any)
        return out;
    auto cursor = db.openCursor(was);
    std::wstring identity;
    readAll(*cursor, [&] {
        const uint32_t pointer = cursor->rowPointer();
        for (size_t i = 0; i < from.size(); ++i) {
            if (!from[i])
                continue;
            const auto key = out.byRow[i].find(pointer);
            if (key == out.byRow[i].end())
                continue;
            if (identityOf(cursor->values(), *from[i], identity))
                out.byValues[i].emplace(identity, key->second);
        }
    });
    return out;
}

// Per index, the key the engine stored for the same values, or nullptr.
void keysOfSameValues(const StoredTextKeys& stored, const OxJetTableDef& def,
                      const std::vector<OxJetValue>& values, OxJetWriter::StoredKeys& keys,
                      std::wstring& identity) {
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = nullptr;
        const auto& byValues = stored.byValues[i];
        if (!byValues.empty() && identityOf(values, def.indexes[i], identity))
            if (const auto k = byValues.find(identity); k != byValues.end())
                keys[i] = &k->second;
    }
}
}  // namespace

struct OxJetRewrite::Table {
    std::wstring sourceName;  // empty for a new table
    int32_t sourceId = 0;
    uint32_t flags = 0;
    bool application = false;  // a table of the engine or the application, not the user's
    OxJetAccess access;
    OxJetTableDef def;
    std::vector<int> sourceColumn;  // per column: its place in the file's definition, or -1
    std::unordered_set<uint32_t> deleted;
    std::map<uint32_t, std::vector<OxJetValue>> updated;
    std::vector<std::vector<OxJetValue>> inserted;
    RowSource replacement;
};

// What is written again as the file had it.
struct OxJetRewrite::Carried {
    std::vector<uint8_t> databaseProperties;
    std::vector<OxJetLink> links;
    std::vector<OxJetQuery> queries;
    std::vector<OxJetCatalogObject> objects;
    std::map<std::wstring, OxJetAccess> engineAccess;  // of the entries the writer makes
    // What new entries get: what the file's own of their kind have (see commonAccess).
    OxJetAccess newObjectAccess, newRelationshipAccess;
};

OxJetRewrite::OxJetRewrite(std::shared_ptr<OxJetDatabase> source, std::wstring path)
    : m_source(std::move(source)),
      m_path(std::move(path)),
      m_carried(std::make_unique<Carried>()) {}

OxJetRewrite::~OxJetRewrite() = default;

std::unique_ptr<OxJetRewrite> OxJetRewrite::open(const std::wstring& path, std::wstring& error) {
    auto db = OxJetDatabase::open(path, {}, error);
    if (!db)
        return nullptr;
    std::unique_ptr<OxJetRewrite> rewrite(new OxJetRewrite(std::move(db), path));
    try {
        rewrite->load();
    } catch (const OxJetError& e) {
        error = oxFormat(L"%s cannot be changed: %s", path, e.message());
        return nullptr;
    }
    return rewrite;
}

void OxJetRewrite::load() {
    const OxJetDatabase& db = *m_source;
    if (db.format() != OxJetFormat::Jet4 && db.format() != OxJetFormat::Ace12)
        throw OxJetError(L"only Jet 4 (.mdb) and ACE 12 (.accdb) files are written here");
    if (db.catalogSkipped())
        throw OxJetError(L"its catalog is damaged: " + db.catalogSkipReason());

    // Access rows name their entry by Id, which the writer may give anew: each goes with
    // its entry. Rows of no entry are left behind, as the engine cannot use them either.
    std::unordered_map<int32_t, std::vector<OxJetAccess::Entry>> aces;
    auto aceDef = systemTable(db, L"MSysACEs");
    auto aceRows = db.openCursor(aceDef);
    const CatalogRow arow(*aceDef, *aceRows);
    readAll(*aceRows, [&] {
        const OxJetValue* inheritable = arow.value(L"FInheritable");
        aces[static_cast<int32_t>(arow.number(L"ObjectId"))].push_back(
            {arow.bytes(L"SID"), static_cast<int32_t>(arow.number(L"ACM")),
             inheritable && inheritable->kind == OxJetValue::Boolean && inheritable->boolean});
    });

    std::vector<std::wstring> refused;
    std::map<int32_t, OxJetQuery*> queries;
    std::map<std::wstring, std::pair<std::vector<uint8_t>, OxJetAccess>> relationshipEntries;
    auto objects = systemTable(db, L"MSysObjects");
    auto cursor = db.openCursor(objects);
    const CatalogRow row(*objects, *cursor);
    readAll(*cursor, [&] {
        const auto type = static_cast<int16_t>(row.number(L"Type"));
        const auto id = static_cast<int32_t>(row.number(L"Id"));
        const auto flags = static_cast<uint32_t>(row.number(L"Flags"));
        const std::wstring name = row.text(L"Name");
        OxJetAccess access;
        access.owner = row.bytes(L"Owner");
        if (const auto it = aces.find(id); it != aces.end())
            access.entries = std::move(it->second);
        if (type == OxJetCatalogType::Relationship) {
            relationshipEntries[name] = {row.bytes(L"LvProp"), std::move(access)};
            return;  // made anew from MSysRelationships
        }
        if (writerMakes(type, name)) {
            m_carried->engineAccess[name] = std::move(access);
            return;  // made anew
        }
        // Columns of the catalog the writer does not fill: their contents would be lost.
        for (const wchar_t* other :
             {L"RmtInfoShort", L"RmtInfoLong", L"LvModule", L"Lv", L"LvExtra"})
            if (row.isSet(other) &&
                (type == OxJetCatalogType::Table ||
                 (std::wstring_view(other) != L"Lv" && std::wstring_view(other) != L"LvExtra")))
                refused.push_back(oxFormat(L"%s (it keeps %s)", name, other));
        switch (type) {
            case OxJetCatalogType::Table: {
                auto t = std::make_unique<Table>();
                std::wstring error;
                auto def = db.tableDef(name, error);
                if (!def)
                    throw OxJetError(error);
                for (const OxJetColumn& c : def->columns)
                    if (!c.supported && !c.carriedRaw)
                        refused.push_back(oxFormat(L"table %s (column %s: %s)", name, c.name,
                                                   c.unsupportedReason));
                if (!def->propertyError.empty())
                    throw OxJetError(oxFormat(L"the properties of %s are damaged: %s", name,
                                              def->propertyError));
                t->sourceName = name;
                t->sourceId = id;
                t->flags = flags;
                t->access = std::move(access);
                const OxJetCatalogEntry* entry = db.find(name);
                t->application = !entry || entry->kind != OxJetObjectKind::Table;
                t->def = *def;
                for (OxJetColumn& c : t->def.columns) c.propertiesComplete = true;
                for (size_t i = 0; i < def->columns.size(); ++i)
                    t->sourceColumn.push_back(static_cast<int>(i));
                m_tables.push_back(std::move(t));
                break;
            }
            case OxJetCatalogType::Database:
                m_carried->databaseProperties = row.bytes(L"LvProp");
                m_carried->engineAccess[name] = std::move(access);
                break;
            case OxJetCatalogType::OdbcLink:
            case OxJetCatalogType::Link: {
                OxJetLink l;
                l.name = name;
                l.id = id;
                l.flags = flags;
                l.database = row.text(L"Database");
                l.connect = row.text(L"Connect");
                l.foreignName = row.text(L"ForeignName");
                l.properties = row.bytes(L"LvProp");
                l.lv = row.bytes(L"Lv");
                l.lvExtra = row.bytes(L"LvExtra");
                l.access = std::move(access);
                m_carried->links.push_back(std::move(l));
                break;
            }
            case OxJetCatalogType::Query: {
                OxJetQuery q;
                q.name = name;
                q.id = id;
                q.flags = flags;
                q.properties = row.bytes(L"LvProp");
                q.lv = row.bytes(L"Lv");
                q.lvExtra = row.bytes(L"LvExtra");
                q.access = std::move(access);
                m_carried->queries.push_back(std::move(q));
                break;
            }
            case OxJetCatalogType::Container:
            case OxJetCatalogType::DatabaseDocument: {
                OxJetCatalogObject o;
                o.id = id;
                o.parentId = static_cast<int32_t>(row.number(L"ParentId"));
                o.name = name;
                o.type = type;
                o.flags = flags;
                o.lv = row.bytes(L"Lv");
                o.properties = row.bytes(L"LvProp");
                o.lvExtra = row.bytes(L"LvExtra");
                o.access = std::move(access);
                m_carried->objects.push_back(std::move(o));
                break;
            }
            default:
                refused.push_back(uncarried(type) + L" " + name);
        }
    });
    if (!refused.empty()) {
        std::wstring list;
        for (size_t i = 0; i < refused.size() && i < 10; ++i)
            list += (i ? L", " : L"") + refused[i];
        if (refused.size() > 10)
            list += oxFormat(L" and %u more", refused.size() - 10);
        throw OxJetError(L"it holds what cannot be written again: " + list);
    }

    for (OxJetQuery& q : m_carried->queries) queries[q.id] = &q;
    auto queryDef = systemTable(db, L"MSysQueries");
    auto queryRows = db.openCursor(queryDef);
    const CatalogRow qrow(*queryDef, *queryRows);
    static const wchar_t* const kQueryColumns[] = {L"Attribute",  L"Order", L"Name1",  L"Name2",
                                                   L"Expression", L"Flag",  L"LvExtra"};
    readAll(*queryRows, [&] {
        const auto it = queries.find(static_cast<int32_t>(qrow.number(L"ObjectId")));
        if (it == queries.end())
            return;  // a row of no query: the engine ignores it too
        std::vector<OxJetValue> values;
        for (const wchar_t* c : kQueryColumns) {
            const OxJetValue* v = qrow.value(c);
            values.push_back(v ? *v : OxJetValue());
        }
        it->second->rows.push_back(std::move(values));
    });

    std::wstring error;
    if (!db.relationships(m_relationships, error))
        throw OxJetError(error);
    std::vector<const OxJetAccess*> objectAccess, relationshipAccess;
    for (OxJetRelationship& r : m_relationships) {
        if (const auto it = relationshipEntries.find(r.name); it != relationshipEntries.end())
            std::tie(r.properties, r.access) = std::move(it->second);
        relationshipAccess.push_back(&r.access);
    }
    for (const auto& t : m_tables)
        if (!t->application)
            objectAccess.push_back(&t->access);
    for (const OxJetLink& l : m_carried->links) objectAccess.push_back(&l.access);
    for (const OxJetQuery& q : m_carried->queries) objectAccess.push_back(&q.access);
    m_carried->newObjectAccess = commonAccess(objectAccess);
    m_carried->newRelationshipAccess = commonAccess(relationshipAccess);
}

std::vector<std::wstring> OxJetRewrite::tableNames() const {
    std::vector<std::wstring> out;
    for (const auto& t : m_tables)
        if (!t->application)
            out.push_back(t->def.name);
    return out;
}

OxJetRewrite::Table* OxJetRewrite::find(std::wstring_view name) {
    for (auto& t : m_tables)
        if (!t->application && OxText::equalsNoCase(t->def.name, name))
            return t.get();
    return nullptr;
}

const OxJetTableDef* OxJetRewrite::table(std::wstring_view name) const {
    Table* t = const_cast<OxJetRewrite*>(this)->find(name);
    return t ? &t->def : nullptr;
}

template <class F>
bool OxJetRewrite::change(F&& step) {
    m_error.clear();
    try {
        if (m_spent)
            throw OxJetError(L"the file was written already: open it again");
        step();
        return true;
    } catch (const OxJetError& e) {
        m_error = e.message();
        return false;
    } catch (const std::bad_alloc&) {
        m_error = L"out of memory while changing the database";
        return false;
    }
}

namespace {
OxJetTableDef& tableOrThrow(OxJetTableDef* def, const std::wstring& name) {
    if (!def)
        throw OxJetError(oxFormat(L"the database holds no table %s", name));
    return *def;
}

bool usesColumn(const OxJetRelationship& r, const std::wstring& table, const std::wstring& column) {
    for (const auto& [from, to] : r.columns)
        if ((OxText::equalsNoCase(r.table, table) && OxText::equalsNoCase(from, column)) ||
            (OxText::equalsNoCase(r.referencedTable, table) && OxText::equalsNoCase(to, column)))
            return true;
    return false;
}
}  // namespace

namespace {
// Whether the engine's index of a relationship on the table is that relationship's.
bool keeps(const OxJetRelationship& r, const OxJetTableDef& def, const OxJetIndex& ix) {
    auto over = [&](bool referenced) {
        if (ix.columns.size() != r.columns.size())
            return false;
        for (size_t k = 0; k < ix.columns.size(); ++k) {
            const std::wstring& name = referenced ? r.columns[k].second : r.columns[k].first;
            if (def.columnIndex(name) != static_cast<int>(ix.columns[k].column))
                return false;
        }
        return true;
    };
    return (OxText::equalsNoCase(r.table, def.name) && over(false)) ||
           (OxText::equalsNoCase(r.referencedTable, def.name) && over(true));
}
}  // namespace

bool OxJetRewrite::addTable(const OxJetTableDef& def) {
    return change([&] {
        if (find(def.name))
            throw OxJetError(oxFormat(L"the database already holds a table %s", def.name));
        auto t = std::make_unique<Table>();
        t->def = def;
        t->access = m_carried->newObjectAccess;
        t->sourceColumn.assign(def.columns.size(), -1);
        m_tables.push_back(std::move(t));
    });
}

bool OxJetRewrite::dropTable(const std::wstring& name) {
    return change([&] {
        Table* t = find(name);
        tableOrThrow(t ? &t->def : nullptr, name);
        for (const auto& r : m_relationships)
            if (OxText::equalsNoCase(r.table, name) ||
                OxText::equalsNoCase(r.referencedTable, name))
                throw OxJetError(oxFormat(L"table %s is part of relationship %s", name, r.name));
        m_tables.erase(std::find_if(m_tables.begin(), m_tables.end(),
                                    [&](const auto& x) { return x.get() == t; }));
    });
}

bool OxJetRewrite::renameTable(const std::wstring& name, const std::wstring& newName) {
    return change([&] {
        Table* t = find(name);
        OxJetTableDef& def = tableOrThrow(t ? &t->def : nullptr, name);
        oxJetCheckName(newName, L"table");
        if (find(newName) && find(newName) != t)
            throw OxJetError(oxFormat(L"the database already holds a table %s", newName));
        for (auto& r : m_relationships) {
            if (OxText::equalsNoCase(r.table, def.name))
                r.table = newName;
            if (OxText::equalsNoCase(r.referencedTable, def.name))
                r.referencedTable = newName;
        }
        def.name = newName;
    });
}

bool OxJetRewrite::addColumn(const std::wstring& table, const OxJetColumn& column) {
    return change([&] {
        Table* t = find(table);
        OxJetTableDef& def = tableOrThrow(t ? &t->def : nullptr, table);
        if (def.column(column.name))
            throw OxJetError(oxFormat(L"table %s already has a column %s", table, column.name));
        oxJetCheckName(column.name, L"column");
        def.columns.push_back(column);
        t->sourceColumn.push_back(-1);
        for (auto& [pointer, values] : t->updated) values.emplace_back();
        for (auto& values : t->inserted) values.emplace_back();
    });
}

bool OxJetRewrite::dropColumn(const std::wstring& table, const std::wstring& column) {
    return change([&] {
        Table* t = find(table);
        OxJetTableDef& def = tableOrThrow(t ? &t->def : nullptr, table);
        const int at = def.columnIndex(column);
        if (at < 0)
            throw OxJetError(oxFormat(L"table %s has no column %s", table, column));
        const auto pos = static_cast<size_t>(at);
        // A caller that does not see such a column would drop it unknowingly.
        if (!def.columns[pos].supported)
            throw OxJetError(
                oxFormat(L"column %s of %s holds values this reader cannot decode "
                         L"(%s); it is not dropped here",
                         column, table, def.columns[pos].unsupportedReason));
        for (const OxJetIndex& ix : def.indexes)
            for (const OxJetIndexColumn& k : ix.columns)
                if (k.column == pos)
                    throw OxJetError(
                        oxFormat(L"column %s of %s is part of index %s", column, table, ix.name));
        for (const auto& r : m_relationships)
            if (usesColumn(r, def.name, column))
                throw OxJetError(
                    oxFormat(L"column %s of %s is part of relationship %s", column, table, r.name));
        def.columns.erase(def.columns.begin() + at);
        t->sourceColumn.erase(t->sourceColumn.begin() + at);
        for (OxJetIndex& ix : def.indexes)
            for (OxJetIndexColumn& k : ix.columns)
                if (k.column > pos)
                    --k.column;
        for (auto& [pointer, values] : t->updated) values.erase(values.begin() + at);
        for (auto& values : t->inserted) values.erase(values.begin() + at);
    });
}

bool OxJetRewrite::addIndex(const std::wstring& table, const OxJetIndex& index) {
    return change([&] {
        Table* t = find(table);
        OxJetTableDef& def = tableOrThrow(t ? &t->def : nullptr, table);
        for (const OxJetIndex& ix : def.indexes)
            if (OxText::equalsNoCase(ix.name, index.name))
                throw OxJetError(oxFormat(L"table %s already has an index %s", table, index.name));
        for (const OxJetIndexColumn& k : index.columns)
            if (k.column >= def.columns.size())
                throw OxJetError(oxFormat(L"index %s names no column of %s", index.name, table));
        def.indexes.push_back(index);
    });
}

bool OxJetRewrite::dropIndex(const std::wstring& table, const std::wstring& index) {
    return change([&] {
        Table* t = find(table);
        OxJetTableDef& def = tableOrThrow(t ? &t->def : nullptr, table);
        const auto it = std::find_if(def.indexes.begin(), def.indexes.end(), [&](const auto& ix) {
            return OxText::equalsNoCase(ix.name, index);
        });
        if (it == def.indexes.end())
            throw OxJetError(oxFormat(L"table %s has no index %s", table, index));
        def.indexes.erase(it);
    });
}

bool OxJetRewrite::addRelationship(const OxJetRelationship& relationship) {
    return change([&] {
        for (const auto& r : m_relationships)
            if (OxText::equalsNoCase(r.name, relationship.name))
                throw OxJetError(oxFormat(L"the database already holds a relationship %s", r.name));
        const OxJetTableDef* from = table(relationship.table);
        const OxJetTableDef* to = table(relationship.referencedTable);
        if (!from || !to)
            throw OxJetError(
                oxFormat(L"relationship %s names a table the database lacks", relationship.name));
        m_relationships.push_back(relationship);
        // One taken from this file (moved by a change of its columns) keeps its own.
        OxJetAccess& access = m_relationships.back().access;
        if (access.owner.empty() && access.entries.empty())
            access = m_carried->newRelationshipAccess;
    });
}

bool OxJetRewrite::dropRelationship(const std::wstring& name) {
    return change([&] {
        const auto it =
            std::find_if(m_relationships.begin(), m_relationships.end(),
                         [&](const auto& r) { return OxText::equalsNoCase(r.name, name); });
        if (it == m_relationships.end())
            throw OxJetError(oxFormat(L"the database holds no relationship %s", name));
        m_relationships.erase(it);
    });
}

namespace {
template <class List>
void dropNamed(List& list, const std::wstring& name, const wchar_t* what) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& x) { return OxText::equalsNoCase(x.name, name); });
    if (it == list.end())
        throw OxJetError(oxFormat(L"the database holds no %s %s", what, name));
    list.erase(it);
}
}  // namespace

bool OxJetRewrite::addLink(const OxJetLink& link) {
    return change([&] {
        oxJetCheckName(link.name, L"table");
        const bool taken =
            find(link.name) ||
            std::any_of(m_carried->links.begin(), m_carried->links.end(),
                        [&](const auto& l) { return OxText::equalsNoCase(l.name, link.name); });
        if (taken)
            throw OxJetError(oxFormat(L"the database already holds a table or link %s", link.name));
        OxJetLink added = link;
        added.id = 0;  // a new catalog entry
        added.access = m_carried->newObjectAccess;
        m_carried->links.push_back(std::move(added));
    });
}

bool OxJetRewrite::dropLink(const std::wstring& name) {
    return change([&] { dropNamed(m_carried->links, name, L"link"); });
}

bool OxJetRewrite::addQuery(const OxJetQuery& query) {
    return change([&] {
        oxJetCheckName(query.name, L"query");
        const auto& queries = m_carried->queries;
        if (find(query.name) || std::any_of(queries.begin(), queries.end(), [&](const auto& q) {
                return OxText::equalsNoCase(q.name, query.name);
            }))
            throw OxJetError(oxFormat(L"the database already holds an object %s", query.name));
        OxJetQuery added = query;
        added.id = 0;  // a new catalog entry
        added.access = m_carried->newObjectAccess;
        m_carried->queries.push_back(std::move(added));
    });
}

bool OxJetRewrite::dropQuery(const std::wstring& name) {
    return change([&] { dropNamed(m_carried->queries, name, L"query"); });
}

namespace {
void checkWidth(const OxJetTableDef& def, const std::vector<OxJetValue>& values) {
    if (values.size() != def.columns.size())
        throw OxJetError(oxFormat(L"table %s: a row of %u values for %u columns", def.name,
                                  values.size(), def.columns.size()));
}
}  // namespace

bool OxJetRewrite::insertRow(const std::wstring& table, std::vector<OxJetValue> values) {
    return change([&] {
        Table* t = find(table);
        checkWidth(tableOrThrow(t ? &t->def : nullptr, table), values);
        t->inserted.push_back(std::move(values));
    });
}

bool OxJetRewrite::updateRow(const std::wstring& table, uint32_t rowPointer,
                             std::vector<OxJetValue> values) {
    return change([&] {
        Table* t = find(table);
        checkWidth(tableOrThrow(t ? &t->def : nullptr, table), values);
        if (t->sourceName.empty() || t->deleted.count(rowPointer))
            throw OxJetError(oxFormat(L"table %s has no row %u of page %u", table,
                                      rowPointer & 0xFF, rowPointer >> 8));
        t->updated[rowPointer] = std::move(values);
    });
}

bool OxJetRewrite::deleteRow(const std::wstring& table, uint32_t rowPointer) {
    return change([&] {
        Table* t = find(table);
        tableOrThrow(t ? &t->def : nullptr, table);
        if (t->sourceName.empty() || !t->deleted.insert(rowPointer).second)
            throw OxJetError(oxFormat(L"table %s has no row %u of page %u", table,
                                      rowPointer & 0xFF, rowPointer >> 8));
        t->updated.erase(rowPointer);
    });
}

bool OxJetRewrite::replaceRows(const std::wstring& table, RowSource rows) {
    return change([&] {
        Table* t = find(table);
        tableOrThrow(t ? &t->def : nullptr, table);
        t->replacement = std::move(rows);
    });
}

bool OxJetRewrite::commit() {
    if (!change([&] { write(); }))
        return false;
    m_spent = true;
    return true;
}

void OxJetRewrite::write() {
    const OxJetDatabase& db = *m_source;
    OxJetWriteOptions options;
    options.format = db.format();
    options.password = db.header().password;
    options.created = db.header().created;
    options.databasePropertyBlob = m_carried->databaseProperties;
    options.engineAccess = m_carried->engineAccess;
    std::wstring error;
    auto writer = OxJetWriter::create(m_path, options, error);
    if (!writer)
        throw OxJetError(error);
    auto check = [&](bool ok) {
        if (!ok)
            throw OxJetError(writer->error());
    };
    // The engine's tables are made anew; their rows of unchanged values keep the engine's
    // keys, so a name holding a character of unknown order can stay.
    std::map<std::wstring, StoredTextKeys> engineKeys;
    std::wstring engineIdentity;
    writer->reuseEngineKeys([&](const OxJetTableDef& now, const std::vector<OxJetValue>& values,
                                OxJetWriter::StoredKeys& keys) {
        auto it = engineKeys.find(now.name);
        if (it == engineKeys.end()) {
            const auto was = systemTable(db, now.name.c_str());
            std::vector<int> sourceColumn;
            for (const OxJetColumn& c : now.columns)
                sourceColumn.push_back(was->columnIndex(c.name));
            it = engineKeys.emplace(now.name, storedTextKeys(db, was, now, sourceColumn)).first;
        }
        keysOfSameValues(it->second, now, values, keys, engineIdentity);
    });

    // Tables naming others by catalog Id, which is a table's definition page, go last, their
    // Ids moved with the tables.
    std::unordered_map<int32_t, int32_t> movedIds;
    std::vector<Table*> order;
    for (auto& t : m_tables)
        if (tableIdColumns(t->def).empty())
            order.push_back(t.get());
    for (auto& t : m_tables)
        if (!tableIdColumns(t->def).empty())
            order.push_back(t.get());

    std::vector<OxJetValue> row;
    for (Table* t : order) {
        // The engine's indexes of relationships go with them; the writer makes those of the
        // relationships kept again.
        OxJetTableDef shape = t->def;
        std::erase_if(shape.indexes, [&](const OxJetIndex& ix) {
            return ix.foreignKey && !std::any_of(m_relationships.begin(), m_relationships.end(),
                                                 [&](const OxJetRelationship& r) {
                                                     return r.enforced && keeps(r, shape, ix);
                                                 });
        });
        // The engine's and the application's tables cannot be changed here: they keep
        // their stored layout (some keep fixed-width values among the variable ones).
        check(writer->addTable(shape, t->flags, t->application, t->access));
        if (t->sourceId != 0)
            movedIds[t->sourceId] = writer->tableId();
        const std::vector<size_t> idColumns = tableIdColumns(t->def);
        auto add = [&](std::vector<OxJetValue>& values,
                       const OxJetWriter::StoredKeys* keys = nullptr) {
            for (size_t c : idColumns) {
                OxJetValue& id = values[c];
                if (id.kind == OxJetValue::Long)
                    if (const auto it = movedIds.find(id.longValue); it != movedIds.end())
                        id.longValue = it->second;
            }
            check(writer->addRow(values, keys));
        };
        std::shared_ptr<const OxJetTableDef> was;
        if (!t->sourceName.empty()) {
            std::wstring defError;
            was = db.tableDef(t->sourceName, defError);
            if (!was)
                throw OxJetError(defError);
        }
        const StoredTextKeys stored = storedTextKeys(db, was, shape, t->sourceColumn);
        OxJetWriter::StoredKeys keys(shape.indexes.size(), nullptr);
        std::wstring identity;
        // Rows the file does not hold as they are get the stored key of the same values.
        auto addNew = [&](std::vector<OxJetValue>& values) {
            keysOfSameValues(stored, shape, values, keys, identity);
            add(values, &keys);
        };
        if (t->replacement) {
            while (t->replacement(row)) {
                checkWidth(t->def, row);
                addNew(row);
            }
            continue;
        }
        if (was) {
            auto cursor = db.openCursor(was);
            size_t met = 0;
            readAll(*cursor, [&] {
                const uint32_t pointer = cursor->rowPointer();
                if (t->deleted.count(pointer)) {
                    ++met;
                    return;
                }
                if (const auto it = t->updated.find(pointer); it != t->updated.end()) {
                    ++met;
                    row = it->second;
                    addNew(row);
                    return;
                }
                for (size_t i = 0; i < keys.size(); ++i) {
                    const auto k = stored.byRow[i].find(pointer);
                    keys[i] = k == stored.byRow[i].end() ? nullptr : &k->second;
                }
                row.resize(t->def.columns.size());
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = t->sourceColumn[i] >= 0
                                 ? cursor->value(static_cast<size_t>(t->sourceColumn[i]))
                                 : OxJetValue();
                add(row, &keys);
            });
            if (met != t->deleted.size() + t->updated.size())
                throw OxJetError(oxFormat(L"table %s: a changed or deleted row is not in the file",
                                          t->def.name));
        }
        for (auto& values : t->inserted) addNew(values);
    }
    for (const OxJetLink& l : m_carried->links) check(writer->addLink(l));
    for (const OxJetRelationship& r : m_relationships) check(writer->addRelationship(r));
    for (const OxJetQuery& q : m_carried->queries) check(writer->addQuery(q));
    for (const OxJetCatalogObject& o : m_carried->objects) check(writer->addCatalogObject(o));
    check(writer->commit());
}
