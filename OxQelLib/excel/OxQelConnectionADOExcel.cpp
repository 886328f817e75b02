// Opens a workbook file as a database through a file provider and builds its sheets as tables
// through the provider's catalog. openConnection refuses an existing file this process cannot open
// for reading and writing, then opens the quoted path together with the catalog, and records the
// connection settings whether or not the open succeeded. createTable, createField and update all
// work on m_pendingTable, which clone and copyFrom also share; createTableFromSchema then checks
// that update bound that table under the requested name. Schema reads filter the provider's sheet
// entries, and views, indexes and functions answer without touching the workbook.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionADOExcel"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OxClasses/OxPath.h"
#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/excel/OxQelRecordsetADOExcel.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/core/OxFileDescriptor.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelConnectionADOExcel, OxQelConnectionADO)

const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV1[8] = {0x09, 0x08, 0x10, 0x00,
                                                                    0x00, 0x06, 0x05, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV2[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x10, 0x00, 0x00, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV3[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x1F, 0x00, 0x00, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV4[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x22, 0x00, 0x00, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV5[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x23, 0x00, 0x00, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV6[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x28, 0x00, 0x00, 0x00};
const uint8_t OxQelConnectionADOExcel::_mExcelFileSignatureV7[8] = {0xFD, 0xFF, 0xFF, 0xFF,
                                                                    0x29, 0x00, 0x00, 0x00};

namespace {
// The provider name that follows Provider= in every connection string this class opens.
const wchar_t* const kProvider = L"Microsoft.ACE.OLEDB.12.0";

// Compares only when s is at least as long as tail, so size() - tail.size() cannot wrap around; an
// empty tail matches any text.
bool endsWith(const std::wstring& s, const std::wstring& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Why this process may not write the file, or empty when it may.
std::wstring whyNotWritable(const std::wstring& path) {
    // The read-write open is the test itself: a read-only file, or one another process holds,
    // fails here and errno names the reason.
    if (OxFileDescriptor::open(OxText::toUtf8(path), O_RDWR).isOpen())
        return {};
    // errno is read right after the failed open, before any other call can change it.
    return OxText::fromUtf8(std::strerror(errno));
}

// A column of a sheet: any type the model names, always nullable, 255 wide. Integers are 64
// bits here: a 32-bit column would refuse values a cell holds exactly (up to 2^53); the
// write refuses the ones it cannot.
std::shared_ptr<OxAdoxColumn> sheetColumn(const std::wstring& name, OxQel::FieldType type) {
    auto column = OxAdoxColumn::create();
    column->setName(name);
    // Every type other than Integer goes through the shared mapping, which answers 0 for a type it
    // does not map.
    column->setType(type == OxQel::Integer ? OxAdo::adBigInt
                                           : OxQel::QelFieldTypeToADODBType(type));
    column->setDefinedSize(255);
    column->setAttributes(OxAdo::adColNullable);
    return column;
}
}  // namespace

OxQelConnectionADOExcel::OxQelConnectionADOExcel() = default;

OxQelConnectionADOExcel::~OxQelConnectionADOExcel() {
    // Closing writes what is still pending to the workbook.
    if (getConnection())
        closeDatabase();
    // The pending table is released after the close; a connection that took it through copyFrom
    // keeps its own reference.
    m_pendingTable.reset();
}

// The base copy brings the live connection; the pending table is shared only when other is also a
// workbook connection, so createField on either copy adds to the same table.
void OxQelConnectionADOExcel::copyFrom(const OxObject& other) {
    OxQelConnectionADO::copyFrom(other);
    if (const auto* o = OxQelConnectionADOExcel::cast(&other))
        m_pendingTable = o->m_pendingTable;
}

// The caller owns the returned connection, which shares this one's state through copyFrom.
OxObject* OxQelConnectionADOExcel::clone() const {
    auto* copy = new OxQelConnectionADOExcel();
    copy->copyFrom(*this);
    return copy;
}

// Statements for a workbook are built in the access dialect.
const OxQel::Dialect& OxQelConnectionADOExcel::dialect() const {
    return OxQel::Dialect::access();
}

// ---------------------------------------------------------------- opening

bool OxQelConnectionADOExcel::openConnection(const std::wstring& database, const std::wstring& host,
                                             const std::wstring& userId,
                                             const std::wstring& password) {
    // The path is quoted where it needs it, so that a ";" in it stays part of the path.
    const std::wstring dataSource =
        oxFormat(L"%s;Extended Properties=Excel 8.0;", OxAdoConnectionString::quoted(database));
    // The extended properties travel inside the Data Source value built above, so the string
    // reads: provider, then the quoted path, then the extended properties.
    const std::wstring connectionString =
        oxFormat(L"Provider=%s;Data Source=%s", kProvider, dataSource);
    bool opened = false;
    // A path with no file yet skips the test: there is nothing to open for writing, so why stays
    // empty and the open goes ahead.
    const std::wstring why = OxPath::pathFileExists(database) ? whyNotWritable(database) : L"";
    if (why.empty())
        opened = openAccessConn(connectionString, userId, password);
    else
        OXQEL_REPORT(L"The workbook cannot be opened for writing: " + why,
                     L"OxQelConnectionADOExcel::openConnection", database);
    // The parameters are cleared and recorded whether or not the open succeeded, so nothing from
    // an earlier open remains.
    m_connectionParameter.clear();
    m_connectionParameter.setDatabase(database);
    m_connectionParameter.setHost(host);  // and the driver name it names
    m_connectionParameter.setUserId(userId);
    m_connectionParameter.setPassword(password);
    return opened;
}

bool OxQelConnectionADOExcel::openAccessConn(const std::wstring& connectionString,
                                             const std::wstring& userId,
                                             const std::wstring& password) {
    // Goes through openWithCatalog with this method's own report site, so its failures are
    // reported under this name.
    return openWithCatalog(OXQEL_SITE(L"OxQelConnectionADOExcel::openAccessConn"), connectionString,
                           userId, password, false);
}

// Only the file's existence counts; host, user and password play no part.
bool OxQelConnectionADOExcel::findDatabase(const std::wstring& database, const std::wstring&,
                                           const std::wstring&, const std::wstring&) {
    return OxPath::pathFileExists(database);
}

bool OxQelConnectionADOExcel::createDatabase(const std::wstring&, const std::wstring&,
                                             const std::wstring&, const std::wstring&) {
    return true;
}

bool OxQelConnectionADOExcel::dropDatabase(const std::wstring& database, const std::wstring&,
                                           const std::wstring&, const std::wstring&) {
    // On failure errno becomes the reported reason.
    if (OxPath::deleteFile(database))
        return true;
    OXQEL_REPORT(L"The workbook cannot be deleted: " + OxText::fromUtf8(std::strerror(errno)),
                 L"OxQelConnectionADOExcel::dropDatabase", database);
    return false;
}

// ---------------------------------------------------------------- building a sheet

bool OxQelConnectionADOExcel::createTable(const std::wstring& table, const std::wstring& field,
                                          OxQel::FieldType type, int, const std::wstring&, bool) {
    // deleteTable's answer is ignored: it is false even when a sheet was dropped, and a missing
    // sheet is no error here.
    deleteTable(table);
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOExcel::createTable", table, [&] {
        const auto catalog = getCatalogPtr();
        // A connection without a catalog throws before the pending table is replaced, so an
        // earlier pending table survives the failure.
        if (!catalog)
            throw OxComError(OxHr::E_POINTER);
        // Any earlier pending table is replaced here, whether or not update appended it; the new
        // one is not in the workbook until update appends it.
        m_pendingTable = OxAdoxTable::create();
        m_pendingTable->setName(table);
        m_pendingTable->setParentCatalog(catalog);
        m_pendingTable->columns().append(sheetColumn(field, type));
        m_pendingTable->columns().refresh();
        catalog->tables().refresh();
        return true;
    });
}

bool OxQelConnectionADOExcel::createField(const std::wstring& table, const std::wstring& field,
                                          OxQel::FieldType type, int, const std::wstring&, bool) {
    // The guard's answer is discarded and the table argument is not used: the column goes to
    // whatever table is pending, and without one it is built and dropped.
    OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOExcel::createField", table, [&] {
        auto column = sheetColumn(field, type);
        if (m_pendingTable)
            m_pendingTable->columns().append(column);
        return true;
    });
    return true;
}

bool OxQelConnectionADOExcel::update() {
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOExcel::update", L"", [&] {
        const auto catalog = getCatalogPtr();
        // With no catalog or nothing pending the block throws, and the guard answers false.
        if (!catalog || !m_pendingTable)
            throw OxComError(OxHr::E_POINTER);
        // m_pendingTable stays set after the append, so createTableFromSchema can check that it is
        // bound and carries the right name.
        catalog->tables().append(m_pendingTable);
        catalog->tables().refresh();
        return true;
    });
}

bool OxQelConnectionADOExcel::deleteTable(const std::wstring& table) {
    // Callers take the answer as it always was: false, also after the table went.
    OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOExcel::deleteTable", table, [&] {
        const auto catalog = getCatalogPtr();
        if (!catalog)
            throw OxComError(OxHr::E_POINTER);
        OxAdoxTables& tables = catalog->tables();
        // Names are compared exactly, case included; the loop stops at the first match because a
        // removal shifts the later indexes down.
        for (long i = 0; i < tables.count(); ++i)
            if (tables.item(i)->name() == table) {
                tables.remove(OxVariant::fromInteger(i));
                break;
            }
        return true;
    });
    return false;
}

bool OxQelConnectionADOExcel::createTableFromSchema(const OxQelTableSchema& schema,
                                                    std::vector<std::wstring>& notKept) {
    const std::wstring& table = schema.table.getTableName();
    std::vector<std::wstring> lost;
    // lost collects what the base call reported as not kept; when that call fails, notKept is left
    // untouched.
    if (!OxQelIConnection::createTableFromSchema(schema, lost))
        return false;
    // The sheet is there only when update appended it: a sheet the workbook refused fails
    // the table here, not at its first row.
    if (!m_pendingTable || !m_pendingTable->isBound() || m_pendingTable->name() != table)
        return false;
    // sheetColumn drops every default and every NOT NULL, so each is listed, and a default the
    // base already listed with the same text is not added twice. For example, column id with
    // default 0 that cannot be null adds "column id: its default 0" and "column id: its NOT NULL".
    for (const OxQelFieldDef& f : schema.table.getFields()) {
        const std::wstring column = L"column " + f.getFieldName() + L": ";
        const std::wstring defaultLost = column + L"its default " + f.getDefaultValue();
        if (!f.getDefaultValue().empty() &&
            std::find(lost.begin(), lost.end(), defaultLost) == lost.end())
            lost.push_back(defaultLost);
        if (!f.getCanBeNull())
            lost.push_back(column + L"its NOT NULL");
    }
    notKept.insert(notKept.end(), lost.begin(), lost.end());
    return true;
}

bool OxQelConnectionADOExcel::completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                                      std::vector<std::wstring>& notKept) {
    // A sheet has no keys and no indexes.
    if (made) {
        // Keys are listed only for a sheet made now; keys id and code give "its primary key (id,
        // code)". Every index is listed, because createIndex creates nothing.
        std::wstring keyList;
        for (const OxQelFieldDef* f : schema.table.getFields().getPrimaryKey())
            keyList += (keyList.empty() ? L"" : L", ") + f->getFieldName();
        if (!keyList.empty())
            notKept.push_back(L"its primary key (" + keyList + L")");
    }
    for (const OxQelIndexDef& index : schema.indexes)
        notKept.push_back(L"index " + index.getIndexName());
    // Answers true on every path.
    return true;
}

// ---------------------------------------------------------------- schema

bool OxQelConnectionADOExcel::getTableDef(std::vector<OxQelTableDef>& tables,
                                          OxQelTableDef::TableType mask) {
    // The base listing comes first; if it fails, this answers false and tables is left untouched.
    std::vector<OxQelTableDef> all;
    if (!OxQelConnectionADO::getTableDef(all, mask))
        return false;
    auto listed = [&](const std::wstring& name) {
        return std::any_of(all.begin(), all.end(), [&](const OxQelTableDef& d) {
            return OxText::equalsNoCase(d.getTableName(), name);
        });
    };
    // Trace: the provider lists Data$ and a defined name Total. Total has no $ ending, so it is
    // kept. Data$ becomes Data when no entry named Data (case ignored) is listed, and is dropped
    // otherwise. A name ending in $_ is dropped every time.
    for (OxQelTableDef& def : all) {
        const std::wstring name = def.getTableName();
        // Names shorter than two characters are kept as they are, so "$" alone is never cut down
        // to an empty name.
        if (name.size() < 2 || (!endsWith(name, L"$") && !endsWith(name, L"$_"))) {
            tables.push_back(std::move(def));
            continue;
        }
        // A sheet a person made has no defined name over it: it is listed by its own name,
        // which the provider reads as the sheet.
        const std::wstring sheet = name.substr(0, name.size() - 1);
        if (endsWith(name, L"$") && !listed(sheet)) {
            def.setTableName(sheet);
            tables.push_back(std::move(def));
        }
    }
    return true;
}

bool OxQelConnectionADOExcel::getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                                          OxQelFieldDefArray& fields) {
    // The definitions come from the columns of the opened recordset, so one row is enough.
    OxQelRecordsetADOExcel rs;
    // "*" passes through as it is; any other list is quoted name by name.
    const std::wstring columns =
        OxText::trim(fieldList) == L"*" ? std::wstring(L"*") : quoteIdentifierList(fieldList);
    if (!rs.openSQL(this, oxFormat(L"select TOP 1 %s from %s ", columns, quoteIdentifier(table))))
        return false;
    // getFieldDef's own answer is not checked: once the select has opened, this answers true.
    rs.getFieldDef(fields);
    rs.close();
    return true;
}

// ---------------------------------------------------------------- what a workbook has not

bool OxQelConnectionADOExcel::createView(std::wstring, std::wstring) {
    // A workbook has no views: both view operations answer false.
    return false;
}

bool OxQelConnectionADOExcel::deleteView(std::wstring) {
    return false;
}

// Index and function requests answer true, or an empty name, without touching the workbook.
bool OxQelConnectionADOExcel::createIndex(const std::wstring&, bool, bool, bool,
                                          const std::wstring&, const std::wstring&) {
    return true;
}

bool OxQelConnectionADOExcel::deleteIndex(const std::wstring&, bool, const std::wstring&) {
    return true;
}

bool OxQelConnectionADOExcel::createFunctionNaturalSort() {
    return true;
}

std::wstring OxQelConnectionADOExcel::getNameFunctionNaturalSort() {
    return {};
}

bool OxQelConnectionADOExcel::existFunction(const std::wstring&) {
    return false;
}

// Both thread queries answer false, telling callers not to read or write from several threads.
bool OxQelConnectionADOExcel::canReadMultithread() {
    return false;
}

bool OxQelConnectionADOExcel::canWriteMultiThread() {
    return false;
}

// ---------------------------------------------------------------- factories

OxQelIConnection* OxQelConnectionADOExcel::createNewConnection() {
    // A fresh workbook connection goes through openedLikeThis before it is returned.
    return openedLikeThis(new OxQelConnectionADOExcel());
}

OxQelIRecordset* OxQelConnectionADOExcel::createOxQelIRecordset() {
    // Returns the workbook recordset, so the cursor and lock settings of its constructor apply;
    // the caller owns it.
    return new OxQelRecordsetADOExcel();
}
