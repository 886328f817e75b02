#pragma once

#include <string>

#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServer.h"

// The SQL Server connection for a LocalDB instance: Windows authentication (the type-1
// string) and databases whose files the caller places. LocalDB exists only on the other
// platform: opening "(localdb)\..." here fails at once with a message that says so.
class OX_EXPORT OxQelConnectionADOSqlServerLocalDB : public OxQelConnectionADOSqlServer {
    OX_DECLARE_DYNAMIC(OxQelConnectionADOSqlServerLocalDB)
public:
    OxQelConnectionADOSqlServerLocalDB();

    // In the places of the login: the data file's path without extension, then the logical
    // file name. The files are path.mdf and path_log.ldf, 10 MB growing by 5 MB.
    bool createDatabase(const std::wstring& database, const std::wstring& server,
                        const std::wstring& filePath, const std::wstring& logicalName) override;

protected:
    OxQelConnectionADOSqlServer* getNewConnection() const override;
};
