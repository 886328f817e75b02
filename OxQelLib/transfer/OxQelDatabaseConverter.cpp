#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelDatabaseConverter"

#include "OxQelLib/transfer/OxQelDatabaseConverter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "OxClasses/OxPath.h"
#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "platform/ado/OxAdoConnectionString.h"
#include "platform/core/OxFileDescriptor.h"
#include "platform/core/OxFileReplace.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxQel::SQLError;

namespace {
// Beside the pending file's hidden name, the engine writes one that ends in the output's
// extension (the Access and workbook engines choose the format by it).
constexpr const char* kWorkSuffix = ".oxqel-work";

enum class Engine { SQLite, Access, Excel };

// The input's and the output's engine of each mode, in the modes' order.
constexpr Engine kEngines[][2] = {
    {Engine::SQLite, Engine::Access}, {Engine::SQLite, Engine::Excel},
    {Engine::Access, Engine::SQLite}, {Engine::Access, Engine::Excel},
    {Engine::Excel, Engine::SQLite},  {Engine::Excel, Engine::Access}};

bool knownMode(OxQelDatabaseConverter::ConversionMode mode) {
    return mode >= OxQelDatabaseConverter::SQLiteToAccess &&
           mode <= OxQelDatabaseConverter::ExcelToAccess;
}

// Only for a known mode.
Engine inputEngine(OxQelDatabaseConverter::ConversionMode mode) {
    return kEngines[mode][0];
}
Engine outputEngine(OxQelDatabaseConverter::ConversionMode mode) {
    return kEngines[mode][1];
}

std::unique_ptr<OxQelIConnection> makeConnection(Engine engine) {
    switch (engine) {
        case Engine::SQLite:
            return std::make_unique<OxQelConnectionSQLite>();
        case Engine::Access:
            return std::make_unique<OxQelConnectionADOAccess>();
        case Engine::Excel:
            return std::make_unique<OxQelConnectionADOExcel>();
    }
    return {};
}

// The extension the work file takes: the output's own where its engine knows it (.accdb,
// .xlsx), else the mode's.
std::wstring workExtension(OxQelDatabaseConverter::ConversionMode mode,
                           const std::wstring& output) {
    const std::wstring ext = std::filesystem::path(output).extension().wstring();
    const Engine engine = outputEngine(mode);
    if ((engine == Engine::Access && OxText::equalsNoCase(ext, L".accdb")) ||
        (engine == Engine::Excel && OxText::equalsNoCase(ext, L".xlsx")))
        return ext;
    return OxQelDatabaseConverter::outputExtension(mode);
}

// True when anything is at the path: a file, a folder, a link even to nothing.
bool somethingAt(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}
}  // namespace

OxQelDatabaseConverter::OxQelDatabaseConverter() = default;

OxQelDatabaseConverter::OxQelDatabaseConverter(ConversionMode mode,
                                               std::set<ConversionOption> options)
    : m_mode(mode), m_options(std::move(options)) {}

OxQelDatabaseConverter::~OxQelDatabaseConverter() {
    close();
}

std::wstring OxQelDatabaseConverter::outputExtension(ConversionMode mode) {
    if (!knownMode(mode))
        return {};
    switch (outputEngine(mode)) {
        case Engine::SQLite:
            return L".sqlite";
        case Engine::Access:
            return L".mdb";
        case Engine::Excel:
            return L".xls";
    }
    return {};
}

bool OxQelDatabaseConverter::init(const std::wstring& inputPath) {
    return init(inputPath, L"");
}

bool OxQelDatabaseConverter::init(const std::wstring& inputPath, const std::wstring& outputPath) {
    m_inputPath = inputPath;
    m_outputPath = outputPath;
    if (!OxPath::pathFileExists(m_inputPath))
        return false;
    if (m_outputPath.empty()) {
        if (!knownMode(m_mode))
            return false;
        m_outputPath = OxPath::changeFileExt(m_inputPath, outputExtension(m_mode));
    }
    // Never overwritten, whatever is there.
    if (somethingAt(m_outputPath))
        return false;
    return initializeConnexion();
}

bool OxQelDatabaseConverter::initializeConnexion() {
    if (!knownMode(m_mode))
        return false;
    close();
    m_input = makeConnection(inputEngine(m_mode));
    m_output = makeConnection(outputEngine(m_mode));
    return isValid();
}

bool OxQelDatabaseConverter::isValid() const {
    return m_input && m_output;
}

void OxQelDatabaseConverter::close() {
    for (std::unique_ptr<OxQelIConnection>* connection : {&m_input, &m_output}) {
        if (*connection && (*connection)->isOpen())
            (*connection)->closeDatabase();
        connection->reset();
    }
    m_tables.clear();
    // After the output's connection: the engine has let go of the unfinished file.
    m_pending.reset();
    m_workPath.clear();
}

bool OxQelDatabaseConverter::fail(SQLError error, const std::wstring& what) {
    m_lastError = error;
    m_failure = what;
    OXQEL_REPORT(what, L"OxQelDatabaseConverter::convert", m_outputPath);
    return false;
}

bool OxQelDatabaseConverter::convert() {
    m_failure.clear();
    m_notKept.clear();
    if (!isValid())
        return false;
    if (!createOutputDatabaseFile()) {
        m_pending.reset();
        return false;
    }
    const bool converted = OXQEL_GUARDED(L"OxQelDatabaseConverter::convert", m_outputPath, [&] {
        m_lastError = openInOutDatabases();
        if (m_lastError != OxQel::NoError)
            return fail(m_lastError, L"the input or the output could not be opened");
        return convertTables() && putOutputInPlace();
    });
    if (converted)
        return true;
    if (m_failure.empty())  // the guard caught what was thrown
        fail(OxQel::ErrorUnknown, L"the conversion failed: " + m_outputPath + L" was not made");
    // The unfinished file goes with the pending one.
    close();
    return false;
}

bool OxQelDatabaseConverter::createOutputDatabaseFile() {
    if (!isValid())
        return false;
    m_pending = std::make_unique<OxFileReplace>();
    const std::string work = kWorkSuffix + OxText::toUtf8(workExtension(m_mode, m_outputPath));
    if (!m_pending->create(m_outputPath, {work, work + "-journal", work + "-wal", work + "-shm"})) {
        m_failure = m_pending->error();
        return false;
    }
    m_workPath = OxText::fromUtf8(m_pending->temporaryPath() + work);
    if (!m_output->createDatabase(m_workPath, L"", L"", L"")) {
        m_failure = L"the output file could not be created beside " + m_outputPath;
        return false;
    }
    return true;
}

SQLError OxQelDatabaseConverter::openAccessDatabase(OxQelIConnection* connection,
                                                    const std::wstring& path) {
    auto* access = OxQelConnectionADOAccess::cast(connection);
    if (!access)
        return OxQel::ErrorUnknown;
    if (access->openConnection(path, L"", L"", L""))
        return OxQel::NoError;
    // Quoted, or a ";" in the path would end it and name another file or add options.
    const std::wstring connect = oxFormat(L"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s",
                                          OxAdoConnectionString::quoted(path));
    return access->openAccessConn(connect, L"", L"") ? OxQel::NoError : OxQel::ErrorUnspecified;
}

SQLError OxQelDatabaseConverter::openInOutDatabases() {
    if (accessInput()) {
        if (const SQLError opened = openAccessDatabase(m_input.get(), m_inputPath);
            opened != OxQel::NoError)
            return opened;
    } else if (!m_input->openConnection(m_inputPath, L"", L"", L"")) {
        return m_input->getLastError();
    }
    if (accessOutput())
        return openAccessDatabase(m_output.get(), m_workPath);
    if (!m_output->openConnection(m_workPath, L"", L"", L""))
        return m_output->getLastError();
    return OxQel::NoError;
}

void OxQelDatabaseConverter::forceFieldStringTypeToDate(OxQelFieldDef& field) const {
    if (!sqliteInput() || !m_options.count(ForceDateTypeByName))
        return;
    switch (field.getFieldType()) {
        case OxQel::String:
        case OxQel::WString:
        case OxQel::Date:
        case OxQel::Char:
        case OxQel::WChar:
            break;
        default:
            return;
    }
    if (OxText::toLower(field.getRefFieldName()).find(L"date") != std::wstring::npos)
        field.setFieldType(OxQel::Date);
}

bool OxQelDatabaseConverter::convertTables() {
    m_tables.clear();
    // An input that cannot list its tables has not got none.
    if (!m_input->getTableDef(m_tables, OxQelTableDef::Table))
        return fail(OxQel::ErrorStatement, L"the input could not list its tables");
    if (m_reactor)
        m_reactor->setStepCount(static_cast<int>(m_tables.size()));
    for (OxQelTableDef& table : m_tables) {
        // The copy then takes the input's full description of the table.
        table.getFields().clear();
        OxQelImportExportTable copier(*m_input, *m_output, table);
        copier.setSchemaChange([this](OxQelTableSchema& schema) {
            for (OxQelFieldDef& field : schema.table.getFields()) forceFieldStringTypeToDate(field);
        });
        copier.setProgressReactor(m_reactor);
        copier.setAcceptLosses(m_options.count(AcceptLosses) != 0);
        if (const SQLError copied = copier.run(); copied != OxQel::NoError)
            return fail(OxQel::ErrorStatement, L"table " + table.getTableName() + L": " +
                                                   copier.getFailure() + refusal(copied));
        m_notKept.insert(m_notKept.end(), copier.getNotKept().begin(), copier.getNotKept().end());
        if (m_reactor)
            m_reactor->advance(1);
    }
    return true;
}

std::wstring OxQelDatabaseConverter::refusal(SQLError copied) const {
    // The output's provider says which column and value it refused, at the insert or, for
    // a workbook, when the commit writes it out; the copy names the row.
    const auto* ado = OxQelConnectionADO::cast(m_output.get());
    const bool refused = copied == OxQel::ErrorExecute || copied == OxQel::ErrorTransaction;
    if (!refused || !ado || ado->getLastFailureMessage().empty())
        return {};
    return L" (" + ado->getLastFailureMessage() + L")";
}

bool OxQelDatabaseConverter::putOutputInPlace() {
    // A workbook is written when it closes at the latest: that write must succeed.
    if (!m_output->closeDatabase())
        return fail(OxQel::ErrorUnknown, L"the output could not be written completely");
    const std::string work = OxText::toUtf8(m_workPath);
    const std::string pending = m_pending->temporaryPath();
    if (!somethingAt(m_workPath))
        return fail(OxQel::ErrorStatement,
                    L"the input has no table, and a workbook without a sheet cannot be written");
    // The engine's file takes the pending one's place, synced first: the rename that puts
    // it in place makes it last only once its content is on the disk.
    const OxFileDescriptor written = OxFileDescriptor::open(work, O_RDONLY);
    if (!written.isOpen() || ::fsync(written.get()) != 0 ||
        ::rename(work.c_str(), pending.c_str()) != 0)
        return fail(OxQel::ErrorUnknown,
                    oxFormat(L"cannot write %s: %s", m_outputPath, std::strerror(errno)));
    // A file that appeared at the output path meanwhile is kept.
    if (!m_pending->commit(false))
        return fail(OxQel::ErrorUnknown, m_pending->error());
    m_pending.reset();
    m_workPath.clear();
    return true;
}
