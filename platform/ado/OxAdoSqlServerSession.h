#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxAdoOdbcSession.h"
#include "platform/core/OxExport.h"

// The SQL Server providers and drivers of the other platform ("Provider=SQLOLEDB",
// "Driver={SQL Server}", ...) on the SQL Server ODBC driver installed here. The keys of the
// connection string are translated for that driver, names are written in brackets, long
// values are read whole (SET TEXTSIZE), and a result still being read is kept in memory
// when another call needs the connection: without MARS the drivers serve one result at a
// time.
class OX_EXPORT OxAdoSqlServerSession : public OxAdoOdbcSession {
public:
    explicit OxAdoSqlServerSession(std::wstring providerName);
    ~OxAdoSqlServerSession() override;

    std::wstring providerName() const override { return m_providerName; }
    // Refuses LocalDB at once (it does not exist here) and explains a failed connection
    // with the server and the driver.
    void open(const OpenArgs& args) override;
    void close() noexcept override;
    std::unique_ptr<OxAdoRowSource> execute(const std::wstring& text,
                                            const std::vector<OxAdoParamValue>& params,
                                            const OxAdoExecArgs& args, long& rowsAffected) override;
    // [name], "]" doubled: right whatever QUOTED_IDENTIFIER says.
    std::wstring quoteIdentifier(const std::wstring& name) const override;

    // The provider names that mean SQL Server.
    static const std::vector<std::wstring>& providerNames();
    // Whether a driver name is one of SQL Server's ("{SQL Server}", "SQL Native Client",
    // "SQL Server Native Client 11.0", "ODBC Driver 18 for SQL Server").
    static bool isSqlServerDriver(const std::wstring& driver);
    // Whether a string without a provider of its own names a SQL Server driver, of the other
    // platform or FreeTDS.
    static bool takes(const std::wstring& connectionString);

    // The driver SQL Server connections use: the one set here, else the environment
    // variable OXQEL_MSSQL_DRIVER, else Microsoft's newest installed driver, else
    // "FreeTDS". Setting an empty name goes back to that choice.
    static void setDriver(const std::wstring& driver);
    static std::wstring driver();

    // The string a driver receives for a connection string of the model.
    static std::wstring driverConnectionString(const OpenArgs& args, const std::wstring& driver);

private:
    class HeldRows;
    void claimConnection() override;
    void forgetReading() noexcept;

    std::wstring m_providerName;
    HeldRows* m_reading = nullptr;  // the result whose rows the driver still holds
};
