#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "OxQelLib/schema/OxQelTableDef.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "OxQelLib/transfer/OxQelProgressReactor.h"

class OxFileReplace;

// Converts a SQLite, Access or workbook file into a new file of another of the three
// engines: every ordinary table with its columns, indexes and rows, by the table copy
// engine. The new file is written beside the output path under a hidden name and put in
// place only when every table is complete; an existing file is never overwritten.
class OX_EXPORT OxQelDatabaseConverter {
public:
    enum ConversionMode {
        SQLiteToAccess = 0,
        SQLiteToExcel = 1,
        AccessToSQLite = 2,
        AccessToExcel = 3,
        ExcelToSQLite = 4,
        ExcelToAccess = 5,
    };
    enum ConversionOption {
        // A text column of a SQLite input whose name holds "date" becomes a date column.
        ForceDateTypeByName = 1,
        // A value the output cannot hold is written as NULL and listed in getNotKept,
        // instead of failing the conversion.
        AcceptLosses = 2,
    };

    OxQelDatabaseConverter();
    OxQelDatabaseConverter(ConversionMode mode, std::set<ConversionOption> options);
    ~OxQelDatabaseConverter();
    OxQelDatabaseConverter(const OxQelDatabaseConverter&) = delete;
    OxQelDatabaseConverter& operator=(const OxQelDatabaseConverter&) = delete;

    // False when the input is missing, the output exists or the mode is unknown. An empty
    // output path is the input's with the mode's extension.
    bool init(const std::wstring& inputPath, const std::wstring& outputPath);
    bool init(const std::wstring& inputPath);
    bool convert();
    void close();
    OxQel::SQLError getLastError() const { return m_lastError; }

    // The mode's output extension (".mdb", ".xls", ".sqlite"); empty for an unknown mode.
    static std::wstring outputExtension(ConversionMode mode);
    const std::wstring& getOutputPath() const { return m_outputPath; }
    // After a failed convert: what failed, in words (the table first when a table failed).
    const std::wstring& getFailure() const { return m_failure; }
    // After a convert: what of the input's tables the output engine could not hold.
    const std::vector<OxQelNotKept>& getNotKept() const { return m_notKept; }
    // Told the tables (steps) and the rows of each, on the calling thread; not owned.
    void setProgressReactor(OxQelProgressReactor* reactor) { m_reactor = reactor; }

private:
    bool isValid() const;
    bool initializeConnexion();
    OxQel::SQLError openAccessDatabase(OxQelIConnection* connection, const std::wstring& path);
    OxQel::SQLError openInOutDatabases();
    bool createOutputDatabaseFile();
    bool convertTables();
    // What the output said when it refused a row, in parentheses; empty for other failures.
    std::wstring refusal(OxQel::SQLError copied) const;
    bool putOutputInPlace();
    void forceFieldStringTypeToDate(OxQelFieldDef& field) const;
    bool fail(OxQel::SQLError error, const std::wstring& what);

    bool sqliteInput() const { return m_mode == SQLiteToAccess || m_mode == SQLiteToExcel; }
    bool accessInput() const { return m_mode == AccessToSQLite || m_mode == AccessToExcel; }
    bool accessOutput() const { return m_mode == SQLiteToAccess || m_mode == ExcelToAccess; }

    std::wstring m_inputPath;
    std::wstring m_outputPath;
    std::unique_ptr<OxQelIConnection> m_input;
    std::unique_ptr<OxQelIConnection> m_output;
    std::vector<OxQelTableDef> m_tables;
    ConversionMode m_mode = AccessToSQLite;
    std::set<ConversionOption> m_options;
    OxQel::SQLError m_lastError = OxQel::NoError;
    // The new file, pending beside the output path until complete.
    std::unique_ptr<OxFileReplace> m_pending;
    std::wstring m_workPath;
    OxQelProgressReactor* m_reactor = nullptr;
    std::wstring m_failure;
    std::vector<OxQelNotKept> m_notKept;
};
