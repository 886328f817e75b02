#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OxQelLib/schema/OxQelTableSchema.h"

class OxQelConnectionSQLite;

// The schema of a SQLite table for copies: read as fully as the engine tells it, with its
// own statements, and made again, either from those statements (a SQLite source) or from
// another engine's description, keeping what SQLite can hold of it.
class OxQelSQLiteSchema {
public:
    // The name under which the backend's statements travel in a schema.
    static constexpr const wchar_t* kEngine = L"SQLite";

    explicit OxQelSQLiteSchema(OxQelConnectionSQLite& connection) : m_connection(connection) {}

    bool read(const std::wstring& table, OxQelTableSchema& schema);
    bool create(const OxQelTableSchema& schema, std::vector<std::wstring>& notKept);
    bool complete(const OxQelTableSchema& schema, bool made, std::vector<std::wstring>& notKept);

    // What the catalogue does not give apart, read from the engine's own statements: the
    // CHECK constraints of a CREATE TABLE, whether it is WITHOUT ROWID, the condition of a
    // partial CREATE INDEX.
    static std::vector<std::wstring> checkConstraints(std::wstring_view createTable);
    static bool isWithoutRowid(std::wstring_view createTable);
    static std::wstring indexFilter(std::wstring_view createIndex);
    // A column default as the catalogue gives it is SQL to evaluate, not a literal.
    static bool isExpressionDefault(std::wstring_view value);
    // The length of a declared type such as VARCHAR(40); 0 without one.
    static int declaredSize(std::wstring_view type);
    // Of a declared date type: DATE holds a day, TIME a time of day, the others both.
    static OxQelFieldDef::DatePart datePart(std::wstring_view type);
    // Of NUMERIC(p,s) and DECIMAL(p,s) (the scale 0 when left out): sets the definition's
    // precision and scale; other declared types leave it no fixed-point decimal.
    static void readNumeric(std::wstring_view type, OxQelFieldDef& definition);

private:
    bool sameEngine(const OxQelTableSchema& schema) const { return schema.engine == kEngine; }
    // Runs a statement read from a database or built here, refusing a text that holds
    // more than one.
    bool runOne(const std::wstring& statement);
    std::wstring columnDefinition(const OxQelFieldDef& field, bool inlineKey,
                                  std::vector<std::wstring>& notKept) const;
    std::wstring defaultClause(const OxQelFieldDef& field,
                               std::vector<std::wstring>& notKept) const;
    // An object of the database (any table's index, a trigger, a table) has the name.
    bool nameTaken(const std::wstring& name);
    std::wstring indexStatement(const OxQelTableSchema& schema, const OxQelIndexDef& index) const;
    void readOtherElements(const std::wstring& table, const std::wstring& createTable,
                           OxQelTableSchema& schema);

    OxQelConnectionSQLite& m_connection;
};
