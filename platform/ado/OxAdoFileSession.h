#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxAdoProvider.h"
#include "platform/ado/OxFileEngine.h"
#include "platform/ado/OxFileStore.h"
#include "platform/core/OxExport.h"

class OxFileSchema;
struct OxJetStatement;
struct OxJetSqlPlan;

// The file provider: Access files and workbooks as databases, answering Jet SQL. Registered
// under the names of the system's file providers. Each connection has its own engine
// connection to the store of its file (shared by the connections of the process), so
// transactions are its own and commits are seen by the others.
class OX_EXPORT OxAdoFileSession : public OxAdoSession {
public:
    // What a connection string asks for.
    struct Target {
        std::wstring path;
        OxFileStoreSettings settings;
    };
    // Reads the connection string and, for an existing file, its content (the Extended
    // Properties name a workbook; otherwise the file's first bytes decide). Throws
    // OxAdoProviderError for a string without a file, a missing or foreign file.
    static Target targetOf(const OpenArgs& args);

    // The provider names this session answers to (the registry registers them).
    static const std::vector<std::wstring>& providerNames();

    explicit OxAdoFileSession(std::wstring providerName);
    ~OxAdoFileSession() override;

    std::wstring providerName() const override { return m_providerName; }
    void open(const OpenArgs& args) override;
    void close() noexcept override;
    // Writes pending changes to the file; throws when that fails (the connection stays open).
    void flush() override;

    std::unique_ptr<OxAdoRowSource> execute(const std::wstring& text,
                                            const std::vector<OxAdoParamValue>& params,
                                            const OxAdoExecArgs& args, long& rowsAffected) override;

    void beginTrans() override;
    void commitTrans() override;
    void rollbackTrans() override;

    std::vector<OxAdoTableInfo> tables(const std::wstring& tableName,
                                       const std::wstring& tableType) override;
    std::vector<OxAdoColumnDesc> columns(const std::wstring& tableName) override;
    std::vector<OxAdoIndexInfo> indexes(const std::wstring& tableName) override;
    std::vector<std::wstring> primaryKey(const std::wstring& tableName) override;
    std::vector<OxAdoProcedureInfo> procedures() override;
    std::wstring viewDefinition(const std::wstring& viewName) override;

    void createTable(const OxAdoTableDesc& table) override;
    void dropTable(const std::wstring& tableName) override;
    void renameTable(const std::wstring& oldName, const std::wstring& newName) override;
    void addColumn(const std::wstring& tableName, const OxAdoColumnDesc& column) override;
    void dropColumn(const std::wstring& tableName, const std::wstring& columnName) override;
    void renameColumn(const std::wstring& tableName, const std::wstring& oldName,
                      const std::wstring& newName) override;
    void setColumnProperty(const std::wstring& tableName, const std::wstring& columnName,
                           const std::wstring& property, const OxVariant& value) override;
    std::vector<std::pair<std::wstring, OxVariant>> columnProperties() const override;
    std::vector<std::pair<std::wstring, OxVariant>> tableProperties() const override;
    void createDatabase(const OpenArgs& args) override;

    std::wstring quoteIdentifier(const std::wstring& name) const override;
    OxVariant lastInsertedValue(const std::wstring& tableName,
                                const std::wstring& columnName) override;

private:
    struct Cached;
    OxFileSchema& schema();
    // A catalog change: in a transaction it waits for the commit, else the file is due.
    template <class F>
    void change(F&& f);
    void noteChange(bool schemaChanged);
    void runDdl(const OxJetStatement& statement);
    // The rows of a plain read of a table still in its file, or null.
    std::unique_ptr<OxAdoRowSource> directRead(const OxJetSqlPlan& plan);
    std::unique_ptr<OxAdoRowSource> runQuery(Cached& cached,
                                             const std::vector<OxAdoParamValue>& params);
    long runChange(Cached& cached, const std::vector<OxAdoParamValue>& params);
    long runMakeTable(Cached& cached, const std::vector<OxAdoParamValue>& params);
    Cached& prepare(const std::wstring& text, bool& isDdl, std::unique_ptr<OxJetStatement>& ddl);
    void bindAll(OxFileEngine::Statement& s, const OxJetSqlPlan& plan,
                 const std::vector<OxAdoParamValue>& params);
    void requireOpen() const;

    std::wstring m_providerName;
    std::shared_ptr<OxFileStore> m_store;
    OxFileEngine::Connection m_db;
    std::unique_ptr<OxFileSchema> m_schema;
    size_t m_sourcesRegistered = 0;
    bool m_readOnly = false;
    bool m_txChanged = false;
    bool m_txSchema = false;
    bool m_pending = false;  // changes outside transactions not yet written to the file
    std::list<std::unique_ptr<Cached>> m_cache;
};
