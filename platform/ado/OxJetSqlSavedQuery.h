#pragma once

#include <string>
#include <vector>

#include "platform/ado/OxJetSqlAst.h"

// Saved SELECT queries as an Access file's catalog keeps them: one MSysQueries row per
// part of the statement (its kind, tables, columns, joins, conditions, order).
namespace OxJetSqlSavedQuery {
struct Row {
    int attribute = 0;
    std::wstring name1, name2, expression;
    int flag = 0;
    bool hasFlag = false;  // the engine leaves Flag NULL in some rows
};

// The SQL of a saved SELECT query, or empty when it is another kind (isSelect false) or a
// shape this rebuild does not follow.
std::wstring rebuild(const std::vector<Row>& rows, bool& isSelect);

// The rows of a new SELECT query, in the form the engine writes, such that rebuild() gives
// the same statement back; throws OxJetSqlError naming what cannot be kept so.
std::vector<Row> rowsOf(const OxJetSelect& select);
}  // namespace OxJetSqlSavedQuery
