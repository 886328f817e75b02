#pragma once

#include <string>
#include <vector>

#include "platform/core/OxExport.h"

// An index or primary key: its table, name, uniqueness and columns in key order, each
// ascending or descending; for copies also its condition (a partial index), whether a key
// is an expression, and the engine's own statement that makes it.
class OX_EXPORT OxQelIndexDef {
public:
    const std::wstring& getTableName() const { return m_tableName; }
    void setTableName(const std::wstring& name) { m_tableName = name; }
    const std::wstring& getIndexName() const { return m_indexName; }
    void setIndexName(const std::wstring& name) { m_indexName = name; }
    bool isUnique() const { return m_isUnique; }
    void setIsUnique(bool unique) { m_isUnique = unique; }
    bool isPrimaryKey() const { return m_isPrimaryKey; }
    void setIsPrimaryKey(bool primaryKey) { m_isPrimaryKey = primaryKey; }

    void addFieldName(const std::wstring& name) { addFieldName(name, false); }
    void addFieldName(const std::wstring& name, bool descending) {
        m_fieldNames.push_back(name);
        m_descending.push_back(descending);
    }
    bool isDescendingAt(unsigned index) const {
        return index < m_descending.size() && m_descending[index];
    }
    unsigned getFieldCount() const { return static_cast<unsigned>(m_fieldNames.size()); }
    // False (out unchanged) when index is not below the field count.
    bool getFieldNameAt(unsigned index, std::wstring& name) const;
    const std::vector<std::wstring>& getFieldNames() const { return m_fieldNames; }
    // The columns joined by "," ("a,b,c").
    std::wstring getListFieldInString() const;

    // The condition of a partial index, as the engine's SQL; empty for a whole index.
    const std::wstring& getFilter() const { return m_filter; }
    void setFilter(const std::wstring& filter) { m_filter = filter; }
    // A key is an expression, not a column: its field name is empty.
    bool hasExpression() const { return m_hasExpression; }
    void setHasExpression(bool expression) { m_hasExpression = expression; }
    // The statement that makes the index on an engine of the kind that read it; empty when
    // the engine makes it itself (a constraint's index) or gives none.
    const std::wstring& getStatement() const { return m_statement; }
    void setStatement(const std::wstring& statement) { m_statement = statement; }

private:
    bool m_isUnique = false;
    bool m_isPrimaryKey = false;
    std::wstring m_tableName;
    std::wstring m_indexName;
    std::vector<std::wstring> m_fieldNames;
    std::vector<bool> m_descending;
    bool m_hasExpression = false;
    std::wstring m_filter;
    std::wstring m_statement;
};
