#pragma once

#include <memory>

#include "OxQelLib/interfaces/OxQelITableLoader.h"
#include "OxQelLib/schema/OxQelTableSchema.h"

class OxQelConnectionODBC;

// Fills a new PostgreSQL table by COPY ... FROM STDIN through the server's own client library,
// on a second session to the server, database and login of an ODBC connection: the driver
// has no bulk path, and batches of inserts wait on the server three times as long as COPY.
// The client library is loaded when first needed, so a host without it still loads ours.
namespace OxQelPostgresCopy {
// A loader for the schema's table, or null (reported) when the client library or the
// session cannot be had, or the session would reach another server or database.
std::unique_ptr<OxQelITableLoader> open(OxQelConnectionODBC& odbc, const OxQelTableSchema& schema);
}  // namespace OxQelPostgresCopy
