/*
 * Default bodies of the connection interface for backends that do not override them. The
 * temporary-table calls answer false and no bulk loader is given, so callers take their other
 * paths. The schema copy is built on the pure virtual calls: getFieldDef and getIndexDef read a
 * table, while createTable, createField and createIndex make one. createTableFromSchema runs
 * before the rows and completeTableFromSchema after them, each adding to notKept what this engine
 * does not keep.
 */
#include "OxQelLib/interfaces/OxQelIConnection.h"

#include <algorithm>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelIConnection, OxObject)

OxObject* OxQelIConnection::clone() const {
    return nullptr;
}

bool OxQelIConnection::formatAndExecute(const std::wstring& statement) {
    return execute(formatBeforeExecute(statement));
}

bool OxQelIConnection::executeIn(const wchar_t*, OxObject2Array&, short, OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::createTemporaryTableFromObjectArray(std::wstring&, OxObject2Array&, short,
                                                           OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::createTemporaryTableFromStringArray(std::wstring&,
                                                           OxArraySimple<StringCompare>&,
                                                           OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::deleteTemporaryTable(const std::wstring&) {
    return false;
}

// One row per generated INSERT unless a backend says more.
long OxQelIConnection::getMaxInsertsAtOnce() {
    return 1;
}

std::wstring OxQelIConnection::quoteIdentifier(const std::wstring& name) {
    return OxText::quoteIdentifier(name, L'"', L'"');
}

std::wstring OxQelIConnection::quoteIdentifierList(const std::wstring& names) {
    std::wstring list;
    size_t start = 0;
    // Testing start <= size lets a trailing empty segment be read, and the loop ends once start
    // passes the end. With " a, ,b" the blank middle name is skipped, giving quoted a, ", " and
    // quoted b. An empty input gives an empty list.
    while (start <= names.size()) {
        size_t comma = names.find(L',', start);
        if (comma == std::wstring::npos)
            comma = names.size();
        const std::wstring name =
            OxText::trim(std::wstring_view(names).substr(start, comma - start));
        if (!name.empty())
            list += (list.empty() ? L"" : L", ") + quoteIdentifier(name);
        start = comma + 1;
    }
    return list;
}

bool OxQelIConnection::getTableSchema(const std::wstring& table, OxQelTableSchema& schema) {
    schema = OxQelTableSchema();
    schema.table.setTableName(table);
    schema.table.setTableType(OxQelTableDef::Table);
    // A table with no columns counts as one that cannot be described.
    if (!getFieldDef(table, L"*", schema.table.getFields()) || schema.table.getFields().empty())
        return false;
    // Indexes are optional: when they cannot be read, the schema stays usable and only gains a
    // note.
    if (!getIndexDef(table, schema.indexes)) {
        schema.indexes.clear();
        schema.otherElements.push_back(L"its indexes (the source does not list them)");
    }
    return true;
}

std::unique_ptr<OxQelITableLoader> OxQelIConnection::createTableLoader(const OxQelTableSchema&) {
    return nullptr;
}

bool OxQelIConnection::createTableFromSchema(const OxQelTableSchema& schema,
                                             std::vector<std::wstring>& notKept) {
    const std::wstring& table = schema.table.getTableName();
    const OxQelFieldDefArray& fields = schema.table.getFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const OxQelFieldDef& f = fields[i];
        const std::wstring column = L"column " + f.getFieldName() + L": ";
        // A zero size is taken as 255. An expression default is kept only when it is a standard
        // time default. A plain default of a string column is wrapped in the neutral literal
        // markers, so it is written as text.
        const int size = f.getFieldSize() == 0 ? 255 : f.getFieldSize();
        std::wstring defaultValue = f.getDefaultValue();
        if (f.getDefaultIsExpression() && !OxQel::Util::isStandardTimeDefault(defaultValue)) {
            notKept.push_back(column + L"its default " + defaultValue);
            defaultValue.clear();
        } else if (!f.getDefaultIsExpression() && OxQel::isStringType(f.getFieldType())) {
            defaultValue = L"]]" + defaultValue + L"[[";
        }
        // The first column makes the table and each later one is added to it. The first failure
        // stops the copy, leaving the columns made so far.
        const bool created = i == 0 ? createTable(table, f.getRefFieldName(), f.getFieldType(),
                                                  size, defaultValue, f.getCanBeNull())
                                    : createField(table, f.getRefFieldName(), f.getFieldType(),
                                                  size, defaultValue, f.getCanBeNull());
        if (!created)
            return false;
        if (f.getAutoIncrement())
            notKept.push_back(column + L"its automatic numbering");
        if (!f.getCollation().empty())
            notKept.push_back(column + L"its collation " + f.getCollation());
    }
    notKept.insert(notKept.end(), schema.otherElements.begin(), schema.otherElements.end());
    // Refreshes the backend's cached schema so later reads see the new table.
    update();
    return true;
}

bool OxQelIConnection::completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                               std::vector<std::wstring>& notKept) {
    const std::wstring& table = schema.table.getTableName();
    std::vector<OxQelIndexDef> existing;
    if (!getIndexDef(table, existing))
        return false;
    // The key is made only on a table this copy created. Its columns are the primary-key columns
    // joined by ",", and it is named PK_ plus the table name.
    if (made) {
        std::wstring keyList;
        for (const OxQelFieldDef* f : schema.table.getFields().getPrimaryKey())
            keyList += (keyList.empty() ? L"" : L",") + f->getFieldName();
        if (!keyList.empty() && !createIndex(L"PK_" + table, true, true, false, table, keyList))
            return false;
    }
    for (const OxQelIndexDef* missing : OxQel::Util::indexesToMake(schema, existing)) {
        const OxQelIndexDef& index = *missing;
        const std::wstring& name = index.getIndexName();
        // An index with a part only its source engine knows is noted and not made.
        if (const std::wstring part = OxQel::Util::engineOnlyIndexPart(index); !part.empty()) {
            notKept.push_back(part);
            continue;
        }
        // Descending order is only reported, as createIndex takes bare column names.
        for (unsigned i = 0; i < index.getFieldCount(); ++i)
            if (index.isDescendingAt(i))
                notKept.push_back(L"index " + name + L": the descending order of " +
                                  index.getFieldNames()[i]);
        if (!createIndex(name, index.isPrimaryKey(), index.isUnique(), false, table,
                         index.getListFieldInString()))
            return false;
    }
    return true;
}
