#pragma once

#include <sql.h>

#include "platform/ado/OxAdoDefs.h"
#include "platform/core/OxVariant.h"
#include "platform/odbc/OxOdbcColumnType.h"

class OxDBVariant;

// How the ODBC provider presents a column: the model's data type of an SQL type, and a
// fetched value as the model's field holds it. How a column is fetched and what variant
// its value becomes is the ODBC type map's (OxOdbcColumnType), shared with the ODBC
// recordset; the model adds only its own form of GUIDs.
namespace OxAdoOdbc {
// Integers take the data type of the width their values have in the map.
int adoTypeOf(SQLSMALLINT sqlType, const OxOdbcColumnType& travel);
// The defined size as the model gives it: characters for texts and bytes for binaries,
// the size of the value's storage for the rest.
long definedSizeOf(int type, SQLULEN columnSize);
OxVariant valueOf(const OxDBVariant& v, const OxOdbcColumnType& travel, int type);
}  // namespace OxAdoOdbc
