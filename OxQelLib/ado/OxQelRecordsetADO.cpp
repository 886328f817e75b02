// Puts one Recordset of the data-access object model behind the library's editable-recordset
// interface: opening SQL text on an ADO connection, moving the cursor, reading and writing fields,
// describing columns, searching, filtering and batch updates. Most methods run their work inside
// OXQEL_ADO_GUARDED, which reports a thrown COM error against m_connection and returns a failure
// result instead: false, or the default given, such as -1 or Unknown. Calls on the recordset go
// through recordset(), which throws when the object has been released, so those calls fail instead
// of dereferencing null. The constructor creates the recordset object, and openSQL must run before
// any read; it also sets the connection that later reports and default-value lookups use. Moves
// and EOF checks feed a sticky read-failure flag that openSQL clears.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelRecordsetADO"
#include "OxQelLib/ado/OxQelRecordsetADO.h"

#include <optional>

#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/ado/OxQelConnectionADO.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/core/OxFormat.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetADO, OxQelIEditRecordset)

long OxQelRecordsetADO::_mlMaxCountedRows = 100000000;

namespace {
// The text of a column reference for a report (never throws).
std::wstring columnText(const OxVariant& column) {
    std::wstring s;
    OxQel::Util::tryVariantToString(column, s);
    return s;
}
}  // namespace

OxQelRecordsetADO::OxQelRecordsetADO() {
    createInstance();
}

OxQelRecordsetADO::~OxQelRecordsetADO() {
    releaseInstance();
}

OxObject::CompareResult OxQelRecordsetADO::compareTo(const OxObject* other, int,
                                                     bool descending) const {
    // Two recordsets of this class have no order. Another object of this kind still gets
    // NotComparable, passed through descendingCompareResult with the descending flag.
    if (!other || !other->IsKindOf(GetRuntimeClass()))
        return NotComparable;
    return descendingCompareResult(NotComparable, descending);
}

void OxQelRecordsetADO::copyFrom(const OxObject& other) {
    OxQelIEditRecordset::copyFrom(other);
    if (const auto* o = OxQelRecordsetADO::cast(&other)) {
        // The recordset handle is assigned, not recreated, so after the copy both objects work on
        // the recordset the source held, with its cursor position and open state.
        m_recordset = o->m_recordset;
        m_connection = o->m_connection;
        m_cursorType = o->m_cursorType;
        m_lockType = o->m_lockType;
        m_serverSide = o->m_serverSide;
        m_forwardOnly = o->m_forwardOnly;
    }
}

OxObject* OxQelRecordsetADO::clone() const {
    // The constructor's createInstance makes a fresh recordset, and copyFrom then replaces it with
    // the source's.
    auto* copy = new OxQelRecordsetADO();
    copy->copyFrom(*this);
    return copy;
}

OxAdoRecordset& OxQelRecordsetADO::recordset() const {
    // Inside a guarded call this throw becomes a reported failure. This happens after
    // releaseInstance, or after createInstance failed before it could create the object.
    if (!m_recordset)
        throw OxComError(OxHr::E_POINTER);
    return *m_recordset;
}

bool OxQelRecordsetADO::createInstance() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::createInstance", L"", [&] {
        // An open recordset is closed before its handle is dropped, so the old cursor is not left
        // open on the provider.
        if (m_recordset && m_recordset->state() == OxAdo::adStateOpen)
            m_recordset->close();
        m_recordset.reset();
        m_recordset = OxAdoRecordset::create();
        m_recordset->setCacheSize(100);
        return true;
    });
}

void OxQelRecordsetADO::releaseInstance() {
    // The site names releaseInstance, so a failure while closing is reported under the method that
    // caused it and not under closeRecordset.
    closeRecordset(OXQEL_SITE(L"OxQelRecordsetADO::releaseInstance"));
    m_recordset.reset();
}

void OxQelRecordsetADO::closeRecordset(const OxQel::ReportSite& site) {
    // The site comes from the caller, so the report names the public method (close or
    // releaseInstance). Closing a recordset that was never opened does nothing.
    OxQel::guarded(site, L"", OXQEL_ADO_DESCRIBE(m_connection), [&] {
        if (m_recordset && m_recordset->state() == OxAdo::adStateOpen)
            m_recordset->close();
        return true;
    });
}

void OxQelRecordsetADO::getProviderError(std::wstring& message) {
    message.clear();
    if (auto* ado = OxQelConnectionADO::cast(m_connection))
        ado->getProviderError(message);
}

void OxQelRecordsetADO::getComError(std::wstring& message, const OxComError& error) {
    OxQelConnectionADO::getComError(message, error);
}

// ---------------------------------------------------------------- opening and moving

bool OxQelRecordsetADO::openSQL(OxQelIConnection* connection, const std::wstring& statement) {
    // The connection is stored before the guarded call so that a failure report can describe it. A
    // new open also clears any read failure left from the previous rows.
    m_connection = connection;
    m_readFailed = false;
    const bool opened =
        OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::openSQL", statement, [&] {
            auto* ado = OxQelConnectionADO::cast(connection);
            if (!ado)
                throw OxComError(OxHr::E_INVALIDARG,
                                 L"The connection is not one of the data-access object model.");
            OxAdoRecordset& rs = recordset();
            // A client cursor reads every row at open: a forward read stays on the server.
            rs.setCursorLocation(m_serverSide || m_forwardOnly ? OxAdo::adUseServer
                                                               : OxAdo::adUseClient);
            // Forward-only mode overrides m_cursorType and m_lockType with a forward-only cursor
            // and a read-only lock. Otherwise the configured cursor and lock types apply.
            rs.open(statement, ado->getConnection(),
                    m_forwardOnly ? OxAdo::adOpenForwardOnly : m_cursorType,
                    m_forwardOnly ? OxAdo::adLockReadOnly : m_lockType, OxAdo::adCmdText);
            return true;
        });
    if (!opened)
        close();
    return opened;
}

void OxQelRecordsetADO::close() {
    closeRecordset(OXQEL_SITE(L"OxQelRecordsetADO::close"));
    m_connection = nullptr;
}

bool OxQelRecordsetADO::getEOF() {
    // A failure answers true, so that reading loops end, and is a read that broke off.
    const std::optional<bool> eof =
        OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getEOF", L"",
                          [&]() -> std::optional<bool> { return recordset().eof(); });
    // Only an EOF check that threw marks the rows as failed. A normal end of rows is true but
    // leaves hasFailed false.
    noteRead(eof.has_value());
    return eof.value_or(true);
}

bool OxQelRecordsetADO::setForwardOnly(bool forwardOnly) {
    // This takes effect only at the next openSQL, which chooses cursor location, type and lock
    // from it.
    m_forwardOnly = forwardOnly;
    return true;
}

bool OxQelRecordsetADO::hasFailed() {
    return m_readFailed;
}

bool OxQelRecordsetADO::noteRead(bool succeeded) {
    // The flag is sticky: one failed move or EOF check keeps hasFailed true for the rest of these
    // rows, whatever later calls return.
    m_readFailed = m_readFailed || !succeeded;
    return succeeded;
}

bool OxQelRecordsetADO::getBOF() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getBOF", L"",
                             [&] { return recordset().bof(); });
}

long OxQelRecordsetADO::getRecordCount() {
    bool walked = false;
    long position = OxAdo::adPosUnknown;
    const long count = OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getRecordCount", L"",
        [&]() -> long {
            OxAdoRecordset& rs = recordset();
            // The provider answers -1 when it cannot count, for example on a forward-only server
            // cursor. Only then are the rows walked.
            const long known = rs.recordCount();
            if (known != -1)
                return known;
            // When both BOF and EOF are set, the recordset has no rows, so the count is 0 and the
            // cursor is not moved.
            if (rs.bof() && rs.eof())
                return 0;
            // The current position is saved first because the walk below leaves the cursor at the
            // end of the rows.
            position = rs.absolutePosition();
            walked = true;
            long n = 0;
            rs.moveFirst();
            while (!rs.eof()) {
                // The walk is capped at _mlMaxCountedRows rows. Past the cap it throws, and the
                // guarded call returns -1 in place of a partial count.
                if (n >= _mlMaxCountedRows)
                    throw OxComError(OxHr::E_FAIL,
                                     oxFormat(L"The rows did not end after %ld rows.", n));
                ++n;
                rs.moveNext();
            }
            // Back where the caller stood (the end of the rows is where the walk ends).
            if (position == OxAdo::adPosBOF) {
                // Before the first row there is no position to move to directly, so the cursor
                // goes to row 1 and then steps back one.
                rs.moveFirst();
                rs.movePrevious();
            } else if (position != OxAdo::adPosEOF) {
                rs.moveFirst();
                // Positions are 1-based: for a saved position of 3, moveFirst lands on row 1 and
                // move(2) lands on row 3.
                if (position > 1)
                    rs.move(position - 1);
            }
            return n;
        },
        -1L);
    // Returning -1 alone does not mean the cursor moved. Only a walk that started can have left it
    // elsewhere, so only then is the restore tried.
    if (count == -1 && walked) {
        try {
            OxAdoRecordset& rs = recordset();
            rs.moveFirst();
            // The same 1-based arithmetic as above. A saved BOF or EOF marker is not greater than
            // 1, so those cases end on the first row.
            if (position > 1)
                rs.move(position - 1);
        } catch (...) {
            // The cursor stays where the failure left it; the failure is reported already.
        }
    }
    return count;
}

bool OxQelRecordsetADO::move(long rows) {
    // Each move records its outcome in the read-failure flag and then returns that outcome.
    return noteRead(OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::move", L"", [&] {
        recordset().move(rows);
        return true;
    }));
}

bool OxQelRecordsetADO::moveFirst() {
    return noteRead(OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::moveFirst", L"", [&] {
        recordset().moveFirst();
        return true;
    }));
}

bool OxQelRecordsetADO::movePrevious() {
    return noteRead(OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::movePrevious", L"", [&] {
        recordset().movePrevious();
        return true;
    }));
}

bool OxQelRecordsetADO::moveNext() {
    return noteRead(OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::moveNext", L"", [&] {
        recordset().moveNext();
        return true;
    }));
}

bool OxQelRecordsetADO::moveLast() {
    return noteRead(OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::moveLast", L"", [&] {
        recordset().moveLast();
        return true;
    }));
}

// ---------------------------------------------------------------- reading

OxAdoFields* OxQelRecordsetADO::getFields() {
    // Not guarded and never throws: with no recordset object this returns null, which the caller
    // must check.
    return m_recordset ? &m_recordset->fields() : nullptr;
}

std::shared_ptr<OxAdoField> OxQelRecordsetADO::getFieldPtr(const std::wstring& name) {
    // An unknown name throws inside the guard, so the caller gets the guarded failure result and a
    // report naming the field.
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldPtr", name,
                             [&] { return recordset().fields().item(name); });
}

OxVariant OxQelRecordsetADO::getlFieldValue(long index) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getlFieldValue",
                             std::to_wstring(index),
                             [&] { return recordset().fields().item(index)->value(); });
}

OxVariant OxQelRecordsetADO::getszFieldValue(const std::wstring& name) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getszFieldValue", name,
                             [&] { return recordset().fields().item(name)->value(); });
}

OxVariant OxQelRecordsetADO::getvarFieldValue(const OxVariant& column) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getvarFieldValue",
                             columnText(column),
                             [&] { return recordset().fields().item(column)->value(); });
}

long OxQelRecordsetADO::getFieldCount() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldCount", L"",
                             [&] { return recordset().fields().count(); });
}

std::wstring OxQelRecordsetADO::getFieldName(long index) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldName",
                             std::to_wstring(index),
                             [&] { return recordset().fields().item(index)->name(); });
}

OxQel::FieldType OxQelRecordsetADO::getFieldType(const OxAdoField& field) {
    // The ADO type code is mapped by the library's conversion table. Overloads that look a column
    // up fall back to Unknown when the lookup fails.
    return static_cast<OxQel::FieldType>(OxQel::ADODBTypeToQelFieldType(field.type()));
}

OxQel::FieldType OxQelRecordsetADO::getFieldType(long index) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldType", std::to_wstring(index),
        [&] { return getFieldType(*recordset().fields().item(index)); }, OxQel::Unknown);
}

OxQel::FieldType OxQelRecordsetADO::getFieldType(const std::wstring& name) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldType", name,
        [&] { return getFieldType(*recordset().fields().item(name)); }, OxQel::Unknown);
}

OxQel::FieldType OxQelRecordsetADO::getFieldType(const OxVariant& column) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldType", columnText(column),
        [&] { return getFieldType(*recordset().fields().item(column)); }, OxQel::Unknown);
}

int OxQelRecordsetADO::getFieldSize(long index) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldSize", std::to_wstring(index),
        [&] { return static_cast<int>(recordset().fields().item(index)->definedSize()); });
}

int OxQelRecordsetADO::getFieldSize(const std::wstring& name) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldSize", name, [&] {
        return static_cast<int>(recordset().fields().item(name)->definedSize());
    });
}

int OxQelRecordsetADO::getFieldSize(const OxVariant& column) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldSize", columnText(column),
        [&] { return static_cast<int>(recordset().fields().item(column)->definedSize()); });
}

bool OxQelRecordsetADO::isFieldNull(long index) {
    // This reads the whole value to test it for NULL, so a failed read also gets a report under
    // getlFieldValue.
    return getlFieldValue(index).isNull();
}

bool OxQelRecordsetADO::isFieldNull(const std::wstring& name) {
    return getszFieldValue(name).isNull();
}

bool OxQelRecordsetADO::isFieldNull(const OxVariant& column) {
    return getvarFieldValue(column).isNull();
}

// ---------------------------------------------------------------- definitions

std::wstring OxQelRecordsetADO::stripDefaultText(const std::wstring& s) {
    // Only text wrapped in one pair of parentheses is changed. Empty text, or text like "5" with
    // no parentheses, comes back unchanged.
    if (s.size() < 2 || s.front() != L'(' || s.back() != L')')
        return s;
    // Too short a text for its quotes keeps them: (N') and (') have no literal inside.
    if (s.size() >= 5 && s.compare(1, 2, L"N'") == 0)
        return s.substr(3, s.size() - 5);
    if (s.size() >= 4 && s[1] == L'\'')
        return s.substr(2, s.size() - 4);
    // Only one layer comes off: ((0)) becomes (0), and (5) becomes 5.
    return s.substr(1, s.size() - 2);
}

bool OxQelRecordsetADO::initQelFieldFrom(OxQelFieldDef& definition, OxAdoField& field) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::initQelFieldFrom", field.name(), [&] {
            definition.setFieldName(field.name());
            // Each property is filled only when the definition asks for it, so callers can skip
            // the costlier lookups, such as default values.
            if (definition.getIsPropertyToGet(OxQelFieldDef::Type)) {
                definition.setFieldType(getFieldType(field));
                const bool decimal = field.type() == OxAdo::adNumeric ||
                                     field.type() == OxAdo::adDecimal ||
                                     field.type() == OxAdo::adVarNumeric;
                // Precision is kept only for exact decimal types and is 0 for every other type.
                // The numeric scale is passed for all types.
                definition.setNumeric(decimal ? field.precision() : 0, field.numericScale());
            }
            if (definition.getIsPropertyToGet(OxQelFieldDef::Size))
                definition.setFieldSize(static_cast<int>(field.definedSize()));
            if (definition.getIsPropertyToGet(OxQelFieldDef::CanBeNull)) {
                const long attributes = field.attributes();
                definition.setCanBeNull((attributes & OxAdo::adFldMayBeNull) != 0);
                // The ADO readers keep the row-identity attribute in the no-auto flag, which
                // modifyTable reads back as auto-increment.
                definition.setNoAuto((attributes & OxAdo::adFldRowID) != 0);
            }
            if (definition.getIsPropertyToGet(OxQelFieldDef::DefaultValue)) {
                std::wstring base;
                // The default is looked up by base table and column. The base table name comes
                // from the field's provider property, not from the statement text.
                OxQel::Util::tryVariantToString(field.properties().item(L"BASETABLENAME")->value(),
                                                base);
                std::wstring text;
                // A connection of another kind leaves the text empty, and stripDefaultText returns
                // empty text unchanged.
                if (auto* ado = OxQelConnectionADO::cast(m_connection))
                    text = ado->getStrDefaultValue(base, field.name());
                definition.setDefaultValue(stripDefaultText(text));
            }
            return true;
        });
}

bool OxQelRecordsetADO::getFieldDef(const OxVariant& column, OxQelFieldDef& definition) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldDef", columnText(column),
        [&] { return initQelFieldFrom(definition, *recordset().fields().item(column)); });
}

bool OxQelRecordsetADO::getFieldDef(const std::wstring& name, OxQelFieldDef& definition) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldDef", name, [&] {
        return initQelFieldFrom(definition, *recordset().fields().item(name));
    });
}

bool OxQelRecordsetADO::getFieldDef(long index, OxQelFieldDef& definition) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::getFieldDef", std::to_wstring(index),
        [&] { return initQelFieldFrom(definition, *recordset().fields().item(index)); });
}

bool OxQelRecordsetADO::getFieldDef(OxQelFieldDefArray& definitions) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::getFieldDef", L"", [&] {
        definitions.clear();
        OxAdoFields& fields = recordset().fields();
        // The array is sized to the field count first, so each definition lines up with the field
        // at the same 0-based index.
        definitions.resize(static_cast<size_t>(fields.count()));
        bool ok = true;
        for (long i = 0; i < fields.count(); ++i) {
            OxQelFieldDef& d = definitions[static_cast<size_t>(i)];
            // Every element shares the array's list of properties to get, so one setting on the
            // array controls all columns.
            d.setIsPropertiesToGetPtr(definitions.getIsPropertiesToGetPtr());
            // The call comes before && ok so that each field is still described after an earlier
            // one failed. The result is false if any field failed.
            ok = initQelFieldFrom(d, *fields.item(i)) && ok;
        }
        return ok;
    });
}

// ---------------------------------------------------------------- searching

int OxQelRecordsetADO::find(const std::wstring& criteria) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::find", criteria, [&] {
        OxAdoRecordset& rs = recordset();
        // At EOF there is no current row to search from, so the search is skipped and reports not
        // found.
        if (rs.eof())
            return 0;
        // With skip 0, the search starts at the current row, so a row that already matches is
        // found again.
        rs.find(criteria, 0, OxAdo::adSearchForward);
        // The provider leaves the cursor at EOF when nothing matches, which is read here as 0. A
        // match is 1.
        return rs.eof() ? 0 : 1;
    });
}

int OxQelRecordsetADO::findFirst(const std::wstring& criteria) {
    const bool atFirst =
        OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::findFirst", criteria, [&] {
            recordset().moveFirst();
            return true;
        });
    // If the move to the first row fails, the search is skipped and returns 0.
    return atFirst ? find(criteria) : 0;
}

int OxQelRecordsetADO::findNext(const std::wstring& criteria) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::findNext", criteria, [&] {
        OxAdoRecordset& rs = recordset();
        if (rs.eof())
            return 0;
        // The search steps past the current row first. Otherwise the match found last time would
        // be returned again.
        rs.moveNext();
        if (rs.eof())
            return 0;
        rs.find(criteria, 0, OxAdo::adSearchForward);
        return rs.eof() ? 0 : 1;
    });
}

bool OxQelRecordsetADO::setFilter(const OxVariant& filter) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::setFilter", columnText(filter),
                             [&] {
                                 recordset().setFilter(filter);
                                 return true;
                             });
}

int OxQelRecordsetADO::setFilter(const std::wstring& filter) {
    // The int result is 1 when the filter was set and 0 when it failed.
    return setFilter(OxVariant(filter)) ? 1 : 0;
}

bool OxQelRecordsetADO::setSort(const std::wstring& sort) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::setSort", sort, [&] {
        recordset().setSort(sort);
        return true;
    });
}

bool OxQelRecordsetADO::setOptimize(const OxVariant& column, bool optimize) {
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelRecordsetADO::setOptimize", columnText(column), [&] {
            const auto property = recordset().fields().item(column)->properties().item(L"Optimize");
            bool current = false;
            // The property is written only when its value can't be read or is false. So a column
            // that is already optimized stays optimized even when optimize is false.
            if (!OxQel::Util::tryVariantToBool(property->value(), current) || !current)
                property->setValue(OxVariant(optimize));
            return true;
        });
}

// ---------------------------------------------------------------- writing

bool OxQelRecordsetADO::setlFieldValue(long index, const OxVariant& value) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::setlFieldValue",
                             std::to_wstring(index), [&] {
                                 // The value goes to the current row's edit buffer. It reaches the
                                 // data source only at update, or at updateBatch with a batch
                                 // lock.
                                 recordset().fields().item(index)->setValue(value);
                                 return true;
                             });
}

bool OxQelRecordsetADO::setszFieldValue(const std::wstring& name, const OxVariant& value) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::setszFieldValue", name, [&] {
        recordset().fields().item(name)->setValue(value);
        return true;
    });
}

bool OxQelRecordsetADO::setvarFieldValue(const OxVariant& column, const OxVariant& value) {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::setvarFieldValue",
                             columnText(column), [&] {
                                 recordset().fields().item(column)->setValue(value);
                                 return true;
                             });
}

bool OxQelRecordsetADO::addNew() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::addNew", L"", [&] {
        // This starts a new row in the edit buffer. Field setters then fill it, and update or
        // cancelUpdate ends it.
        recordset().addNew();
        return true;
    });
}

bool OxQelRecordsetADO::remove() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::remove", L"", [&] {
        // Only the current row is deleted. The cursor is not moved off it here.
        recordset().remove(OxAdo::adAffectCurrent);
        return true;
    });
}

bool OxQelRecordsetADO::update() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::update", L"", [&] {
        recordset().update();
        return true;
    });
}

bool OxQelRecordsetADO::cancelUpdate() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::cancelUpdate", L"", [&] {
        recordset().cancelUpdate();
        return true;
    });
}

bool OxQelRecordsetADO::updateBatch() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::updateBatch", L"", [&] {
        // Every pending change in the recordset is sent, not just the current row's.
        recordset().updateBatch(OxAdo::adAffectAll);
        return true;
    });
}

bool OxQelRecordsetADO::cancelBatch() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADO::cancelBatch", L"", [&] {
        recordset().cancelBatch(OxAdo::adAffectAll);
        return true;
    });
}
