// Builds the LocalDB connection: Windows-authenticated type-1 strings, and databases whose data
// and log files the caller places, made by one CREATE DATABASE statement on a second connection
// opened on the server alone.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionADOSqlServerLocalDB"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServerLocalDB.h"

#include "OxQelLib/sqlserver/OxQelSqlServerText.h"
#include "platform/core/OxFormat.h"

using OxQel::SQLServer::literal;

OX_IMPLEMENT_DYNAMIC(OxQelConnectionADOSqlServerLocalDB, OxQelConnectionADOSqlServer)

OxQelConnectionADOSqlServerLocalDB::OxQelConnectionADOSqlServerLocalDB() {
    // Type 1 takes only the server, so any user and password given to an open go unused.
    setConnectionStringType(IntegratedNativeClient11);
}

OxQelConnectionADOSqlServer* OxQelConnectionADOSqlServerLocalDB::getNewConnection() const {
    // The second connections used for database creation are LocalDB ones too, with the type this
    // constructor sets.
    return new OxQelConnectionADOSqlServerLocalDB();
}

bool OxQelConnectionADOSqlServerLocalDB::createDatabase(const std::wstring& database,
                                                        const std::wstring& server,
                                                        const std::wstring& filePath,
                                                        const std::wstring& logicalName) {
    // The database name is bracket-quoted, and paths and logical names are N'' literals: path
    // d/app gives N'd/app.mdf' and N'd/app_log.ldf'.
    const std::wstring statement = oxFormat(
        L"create database %s\n ON  PRIMARY\n (NAME = %s, FILENAME = %s, SIZE = 10MB, "
        L"FILEGROWTH = 5MB)\n LOG ON\n(NAME = %s, FILENAME = %s, SIZE = 10MB, FILEGROWTH = "
        L"5MB)\n",
        OxQel::SQLServer::quoteName(database), literal(logicalName), literal(filePath + L".mdf"),
        literal(logicalName + L"_log"), literal(filePath + L"_log.ldf"));
    // The type-1 string takes the server alone; the two texts only ride along.
    return onSecondConnection(server, filePath, logicalName,
                              [&](OxQelConnectionADOSqlServer& c) { return c.execute(statement); });
}
