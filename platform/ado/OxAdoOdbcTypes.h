#pragma once

#include <sql.h>

#include "platform/ado/OxAdoDefs.h"
#include "platform/core/OxVariant.h"

class OxDBVariant;

// How the ODBC provider sees a column: the model's data type of an SQL type, the C type it
// is fetched as, and the variant a fetched value becomes.
namespace OxAdoOdbc {
int adoTypeOf(SQLSMALLINT sqlType);
// The defined size as the model gives it: characters for texts and bytes for binaries,
// the size of the value's storage for the rest.
long definedSizeOf(int type, SQLULEN columnSize);
SQLSMALLINT cTypeOf(int type);
OxVariant valueOf(const OxDBVariant& v, int type);
}  // namespace OxAdoOdbc
