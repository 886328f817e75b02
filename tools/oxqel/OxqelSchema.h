#pragma once

#include <string>

#include "OxQelLib/interfaces/OxQelIConnection.h"

// The rows of a table, counted by the engine; -1 when they cannot be counted (the failure
// is not reported: a count is only ever shown beside other facts).
long oxqelCountRows(OxQelIConnection& connection, const std::wstring& table);
