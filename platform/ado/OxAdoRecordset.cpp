/*
 * Runs a recordset cursor over the rows of a provider result: rows are pulled forward into m_rows
 * as needed, and m_view lists, in cursor order after filter and sort, the rows the cursor walks,
 * with m_pos indexing it (-1 before the first, size() past the last). Forward-only cursors hold
 * just the current row and count the rows left in m_passed; other cursors fetch lazily through
 * ensure, or everything at once for client cursors, filters, sorts and last-row moves. Field
 * writes collect in the m_edit buffer until update(): immediate locks write through OxAdoRowWriter
 * at once, batch locks mark rows new, modified or deleted and keep their original values for
 * updateBatch and cancelBatch. A deleted current row stays in the view as a ghost until the cursor
 * moves, which dropGhost settles.
 */
#include "platform/ado/OxAdoRecordset.h"

#include <algorithm>

#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoRowWriter.h"
#include "platform/core/OxText.h"

namespace {
// Raised by every edit entry point when the recordset is not updatable.
[[noreturn]] void notUpdatable() {
    OxAdo::raise(OxAdo::hresultOf(OxAdo::adErrFeatureNotAvailable),
                 L"Current Recordset does not support updating. This may be a limitation of the "
                 L"provider, or of the selected locktype.");
}

// Raised by forward-only cursors for any backward move, backward Find, or start bookmark.
[[noreturn]] void cannotFetchBackwards() {
    OxAdo::raise(OxAdo::Hr::DB_E_CANTFETCHBACKWARDS, L"Rowset does not support fetching backward.");
}

[[noreturn]] void notCapable() {
    OxAdo::raise(OxAdo::adErrFeatureNotAvailable);
}

// The detail names the field and the reason, e.g. "(field Name cannot be written)".
[[noreturn]] void multipleStep(const std::wstring& detail) {
    OxAdo::raise(
        OxAdo::Hr::DB_E_ERRORSOCCURRED,
        L"Multiple-step operation generated errors. Check each status value. (" + detail + L")");
}

// Characters of a string value; any other variant counts as 0, so only strings are checked against
// a text column's size.
size_t textLength(const OxVariant& v) {
    return v.vt() == VT_BSTR ? v.bstr().size() : 0;
}
}  // namespace

// start() calls shared_from_this(), which needs the recordset to be owned by a shared_ptr such as
// this one.
std::shared_ptr<OxAdoRecordset> OxAdoRecordset::create() {
    return std::shared_ptr<OxAdoRecordset>(new OxAdoRecordset());
}

// Every field gets a copy of this shared cell rather than a raw pointer, so the destructor can
// empty it for all of them at once; Update Criteria is read by every OxAdoRowWriter built for
// update() and writeRow().
OxAdoRecordset::OxAdoRecordset() : m_fieldOwner(std::make_shared<OxAdoRecordset*>(this)) {
    m_properties.add(L"Update Criteria", OxVariant(int32_t{OxAdoRowWriter::CriteriaUpdCols}));
    m_filterValue = OxVariant(int32_t{OxAdo::adFilterNone});
}

// Copying and moving are deleted, so `this` is what the fields reached all along; emptying
// the cell turns a field kept past this point into adErrObjectNotSet.
OxAdoRecordset::~OxAdoRecordset() {
    *m_fieldOwner = nullptr;
    // Runs after the cell is emptied, so no field can reach the recordset while its source is
    // released.
    releaseSource();
}

void OxAdoRecordset::setCacheSize(long rows) {
    // Zero and negative sizes are refused.
    if (rows < 1)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_cacheSize = rows;
}

void OxAdoRecordset::setCursorLocation(int location) {
    if (m_open)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    if (location != OxAdo::adUseServer && location != OxAdo::adUseClient &&
        location != OxAdo::adUseNone)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    // adUseNone is stored as a server cursor; m_locationSet keeps open() from replacing the choice
    // with the connection's default.
    m_cursorLocation = location == OxAdo::adUseNone ? OxAdo::adUseServer : location;
    m_locationSet = true;
}

void OxAdoRecordset::setCursorType(int type) {
    if (m_open)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    // The check relies on the cursor types being numbered consecutively from adOpenUnspecified to
    // adOpenStatic; unspecified becomes forward-only.
    if (type < OxAdo::adOpenUnspecified || type > OxAdo::adOpenStatic)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_cursorType = type == OxAdo::adOpenUnspecified ? OxAdo::adOpenForwardOnly : type;
}

void OxAdoRecordset::setLockType(int type) {
    if (m_open)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    // Unspecified passes the range check and is stored as read-only.
    if (type != OxAdo::adLockUnspecified &&
        (type < OxAdo::adLockReadOnly || type > OxAdo::adLockBatchOptimistic))
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_lockType = type == OxAdo::adLockUnspecified ? OxAdo::adLockReadOnly : type;
}

void OxAdoRecordset::requireOpen() const {
    if (!m_open)
        OxAdo::raise(OxAdo::adErrObjectClosed);
}

// ---------------------------------------------------------------- opening and closing

void OxAdoRecordset::open(const std::wstring& source,
                          const std::shared_ptr<OxAdoConnection>& connection, int cursorType,
                          int lockType, long options) {
    if (m_open)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    if (!connection || connection->state() != OxAdo::adStateOpen)
        OxAdo::raise(OxAdo::adErrInvalidConnection);
    // Only explicit arguments override the types set earlier through the properties.
    if (cursorType != OxAdo::adOpenUnspecified)
        setCursorType(cursorType);
    if (lockType != OxAdo::adLockUnspecified)
        setLockType(lockType);
    // The connection's cursor location applies unless one was set on the recordset.
    if (!m_locationSet)
        m_cursorLocation = connection->cursorLocation();
    const long commandType = OxAdo::commandTypeOf(options);
    m_source = source;
    if (commandType == OxAdo::adCmdTable || commandType == OxAdo::adCmdTableDirect) {
        // Plain names are quoted by the provider; names already holding quotes, brackets,
        // backticks or a dot are used as written, so "Order Details" gets quoted while
        // "dbo.Orders" is kept verbatim.
        const bool plain = source.find_first_of(L"\"`[].") == std::wstring::npos;
        m_commandText =
            L"SELECT * FROM " + (plain ? connection->session().quoteIdentifier(source) : source);
    } else if (commandType == OxAdo::adCmdStoredProc) {
        // Stored procedures cannot be opened as a source here.
        notCapable();
    } else {
        m_commandText = source;
    }
    // open() always runs without parameters; only openRows supplies them for later requeries.
    m_parameters.clear();
    // Set before run(), which reads m_connection, and reset on any failure so a closed recordset
    // holds no connection.
    m_connection = connection;
    std::unique_ptr<OxAdoRowSource> rows;
    try {
        rows = run();
    } catch (...) {
        m_connection.reset();
        throw;
    }
    if (!rows) {
        // A statement without rows leaves the recordset closed, as the model does.
        m_connection.reset();
        return;
    }
    start(std::move(rows));
}

// Adopts rows already produced elsewhere; connection may be null, in which case requery raises
// not-capable and immediate edits raise invalid-connection. Source also becomes the command text,
// so requery runs it again with the same parameters.
void OxAdoRecordset::openRows(std::unique_ptr<OxAdoRowSource> rows,
                              const std::shared_ptr<OxAdoConnection>& connection, int cursorType,
                              int lockType, const std::wstring& source,
                              std::vector<OxAdoParamValue> parameters) {
    if (m_open)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    if (!rows)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    // Called unconditionally, so an invalid type raises and unspecified maps to forward-only or
    // read-only.
    setCursorType(cursorType);
    setLockType(lockType);
    if (!m_locationSet && connection)
        m_cursorLocation = connection->cursorLocation();
    m_connection = connection;
    m_source = source;
    m_commandText = source;
    m_parameters = std::move(parameters);
    start(std::move(rows));
}

// The rows-affected count is required by execute but discarded here.
std::unique_ptr<OxAdoRowSource> OxAdoRecordset::run() {
    if (!m_connection || m_connection->state() != OxAdo::adStateOpen)
        OxAdo::raise(OxAdo::adErrInvalidConnection);
    OxAdoExecArgs args;
    args.timeout = m_connection->commandTimeout();
    long affected = -1;
    return m_connection->call([&] {
        return m_connection->session().execute(m_commandText, m_parameters, args, affected);
    });
}

void OxAdoRecordset::start(std::unique_ptr<OxAdoRowSource> rows) {
    // The adjusted cursor and lock types must be set before buildFields and the fetches below,
    // which read them through forwardOnly(), batch() and updatable().
    if (m_cursorLocation == OxAdo::adUseClient) {
        // The client cursor engine offers one kind of cursor, and no locks on the source.
        m_cursorType = OxAdo::adOpenStatic;
        if (m_lockType == OxAdo::adLockPessimistic)
            m_lockType = OxAdo::adLockOptimistic;
    } else if (forwardOnly() && batch()) {
        // Batch changes wait for UpdateBatch, so the rows holding them must stay: the
        // provider gives the next cursor that keeps rows, as the model lets it.
        m_cursorType = OxAdo::adOpenKeyset;
    }
    // Everything kept from a previous result is cleared, but filter and sort are not, so a requery
    // reapplies them below.
    m_columns = rows->columns();
    m_rowsSource = std::move(rows);
    m_sourceDone = false;
    m_rows.clear();
    m_view.clear();
    m_pos = 0;
    m_passed = 0;
    m_nextId = 1;
    m_currentDeleted = false;
    m_keyCache.clear();
    resetEdit();
    // Any failure past this point goes through reset(), which closes the recordset again and drops
    // the source.
    m_open = true;
    try {
        buildFields();
        // A client cursor reads the whole result now.
        if (m_cursorLocation == OxAdo::adUseClient)
            fetchAll();
        // Forward-only holds the first row only; other cursors fetch row 0 if not yet held, so BOF
        // and EOF are known after opening.
        if (forwardOnly())
            fetchOne();
        else
            ensure(0);
        // A filter or sort can be present here only when carried over by requery; forward-only
        // cursors cannot honour them and drop them, others need every row before the view is
        // rebuilt.
        if (!m_criteria.empty() || m_filterGroup != OxAdo::adFilterNone || !m_sortOrder.empty()) {
            if (forwardOnly()) {
                m_criteria = {};
                m_sortOrder = {};
                m_filterGroup = OxAdo::adFilterNone;
            } else {
                fetchAll();
                rebuildView();
            }
        }
    } catch (...) {
        reset();
        throw;
    }
    // Attached only after a successful start, so the connection only learns of recordsets that
    // opened.
    if (m_connection)
        m_connection->attach(shared_from_this());
}

void OxAdoRecordset::buildFields() {
    m_fields.clear();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const OxAdoColumnInfo& c = m_columns[i];
        long a = 0;
        if (OxAdo::isFixedLengthType(c.type))
            a |= OxAdo::adFldFixed;
        if (OxAdo::isLongType(c.type))
            a |= OxAdo::adFldLong | OxAdo::adFldMayDefer;
        if (c.mayBeNull)
            a |= OxAdo::adFldMayBeNull;
        if (c.nullable)
            a |= OxAdo::adFldIsNullable;
        if (c.autoIncrement)
            a |= OxAdo::adFldRowID;
        if (c.rowVersion)
            a |= OxAdo::adFldRowVersion;
        // Read-only recordsets mark no field as updatable; on updatable ones, columns the writer
        // cannot write are marked as of unknown updatability.
        if (updatable())
            a |= OxAdoRowWriter::isWritable(c) ? OxAdo::adFldUpdatable
                                               : OxAdo::adFldUnknownUpdatable;
        m_fields.add(std::make_shared<OxAdoField>(m_fieldOwner, static_cast<int>(i), c, a));
    }
    // Finding key columns reads the catalog, so it needs a connection.
    if (updatable() && m_connection)
        markKeyColumns();
}

// For every column that comes from a base table, asks the writer for that table's key and marks
// the field when it is one of the key's columns; expression columns are skipped. m_keyCache is
// handed to every writer this class builds and cleared whenever a new result starts.
void OxAdoRecordset::markKeyColumns() {
    OxAdoRowWriter writer(*m_connection, m_columns, m_keyCache, 0);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].baseTable.empty())
            continue;
        for (int k : writer.keyColumns(writer.tableKey(static_cast<int>(i)), true))
            if (k == static_cast<int>(i))
                m_fields.item(static_cast<long>(i))->setKeyColumn(true);
    }
}

void OxAdoRecordset::close() {
    requireOpen();
    reset();
}

// noexcept because it also runs while an exception from start() is propagating; unlike start it
// clears filter and sort, so they do not carry over to the next open.
void OxAdoRecordset::reset() noexcept {
    releaseSource();
    resetEdit();
    m_rows.clear();
    m_spareRow.reset();
    m_view.clear();
    m_fields.clear();
    m_columns.clear();
    m_keyCache.clear();
    m_pos = -1;
    m_passed = 0;
    m_currentDeleted = false;
    m_open = false;
    m_connection.reset();
    m_filterValue = OxVariant(int32_t{OxAdo::adFilterNone});
    m_criteria = {};
    m_filterGroup = OxAdo::adFilterNone;
    m_sortText.clear();
    m_sortOrder = {};
}

void OxAdoRecordset::releaseSource() noexcept {
    m_rowsSource.reset();
    // Marks the source finished so fetchOne returns false without touching it.
    m_sourceDone = true;
}

void OxAdoRecordset::requery() {
    requireOpen();
    // Recordsets opened from rows with no connection cannot run their statement again.
    if (!m_connection)
        notCapable();
    resetEdit();
    releaseSource();
    std::unique_ptr<OxAdoRowSource> rows = run();
    // A result without rows leaves the recordset closed, as open() does.
    if (!rows) {
        reset();
        return;
    }
    start(std::move(rows));
}

// ---------------------------------------------------------------- fetching

// A fresh row, or the forward-only row just left: its vectors keep their storage, and the
// source overwrites the values in place.
std::unique_ptr<OxAdoRecordset::Row> OxAdoRecordset::takeRow() {
    // Reused rows keep the values and changed vectors for fetch and assign to overwrite; the rest
    // is reset to a fetched, unchanged row.
    if (!m_spareRow)
        return std::make_unique<Row>();
    std::unique_ptr<Row> row = std::move(m_spareRow);
    row->original.clear();
    row->status = OxAdo::adRecUnmodified;
    row->affected = false;
    return row;
}

// Forward-only keeps no row behind the cursor; one is kept for its storage.
void OxAdoRecordset::leaveForwardRow() noexcept {
    // The front row is the only one a forward-only cursor holds.
    if (!m_rows.empty())
        m_spareRow = std::move(m_rows.front());
    m_rows.clear();
    m_view.clear();
}

bool OxAdoRecordset::fetchOne() {
    if (m_sourceDone || !m_rowsSource)
        return false;
    std::unique_ptr<Row> row = takeRow();
    std::vector<OxVariant>& values = row->values;
    bool got = false;
    // Without a connection, provider errors are turned into OxComError carrying the provider's
    // HRESULT and description.
    if (m_connection) {
        got = m_connection->call([&] { return m_rowsSource->fetch(values); });
    } else {
        try {
            got = m_rowsSource->fetch(values);
        } catch (const OxAdoProviderError& e) {
            throw OxComError(e.hresult(), e.description());
        }
    }
    if (!got) {
        // The source is dropped at the end so later calls return at once.
        releaseSource();
        return false;
    }
    // Sets the row to exactly one value per column, filling any missing ones with NULL.
    values.resize(m_columns.size(), OxVariant::null());
    row->changed.assign(m_columns.size(), false);
    // Ids count up from 1 and serve as bookmarks; only start() resets the counter, so an id is
    // never reused within one result, and 0 never names a row.
    row->id = m_nextId++;
    // Forward-only moves the previous row to the spare before appending, so m_rows and m_view end
    // up holding only the new row.
    if (forwardOnly())
        leaveForwardRow();
    m_view.push_back(row.get());
    m_rows.push_back(std::move(row));
    return true;
}

void OxAdoRecordset::fetchAll() {
    while (fetchOne()) {
    }
}

bool OxAdoRecordset::ensure(long position) {
    if (position < 0)
        return false;
    // Forward-only never fetches here; only the rows already held count.
    if (forwardOnly())
        return position < static_cast<long>(m_view.size());
    // Stops at the first position held or at the end of the source.
    while (position >= static_cast<long>(m_view.size()) && fetchOne()) {
    }
    return position < static_cast<long>(m_view.size());
}

OxAdoRecordset::Row* OxAdoRecordset::current() const {
    if (m_pos < 0 || m_pos >= static_cast<long>(m_view.size()))
        return nullptr;
    return m_view[static_cast<size_t>(m_pos)];
}

void OxAdoRecordset::requireCurrent() const {
    requireOpen();
    // A deleted row that is still current counts as no current record.
    if (!current() || m_currentDeleted)
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
}

// ---------------------------------------------------------------- position

bool OxAdoRecordset::bof() const {
    requireOpen();
    if (m_pos < 0)
        return true;
    // An empty view is BOF only if no row has been passed; a forward-only cursor that has passed 3
    // rows and hit the end is EOF but not BOF.
    return m_view.empty() && (!forwardOnly() || m_passed == 0);
}

bool OxAdoRecordset::eof() const {
    requireOpen();
    // An empty view at position 0 is both BOF and EOF.
    return m_pos >= static_cast<long>(m_view.size());
}

// Leaves a deleted current row behind: it stays current until the cursor moves.
void OxAdoRecordset::dropGhost() {
    if (!m_currentDeleted)
        return;
    m_currentDeleted = false;
    Row* r = current();
    if (!r)
        return;
    // Removing the ghost shifts the rows after it down one, so m_pos now names the row that
    // followed it.
    m_view.erase(m_view.begin() + m_pos);
    // A deletion still to be sent keeps its row; any other deleted row is gone.
    const bool pendingDelete = batch() && !(r->status & (OxAdo::adRecNew | OxAdo::adRecDBDeleted));
    if (!pendingDelete)
        std::erase_if(m_rows, [r](const std::unique_ptr<Row>& p) { return p.get() == r; });
}

void OxAdoRecordset::moveTo(long position) {
    if (position < 0) {
        m_pos = -1;
        return;
    }
    // A position past the end of the result leaves the cursor at EOF.
    m_pos = ensure(position) ? position : static_cast<long>(m_view.size());
}

// Moving off a record commits its pending edit, as the model does.
void OxAdoRecordset::commitPendingEdit() {
    // If update() fails the exception stops the move, and the cursor stays on the edited row.
    if (m_editMode != OxAdo::adEditNone)
        update();
}

void OxAdoRecordset::moveNext() {
    requireOpen();
    commitPendingEdit();
    if (eof())
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
    // Forward-only keeps m_pos at 0 and replaces the one held row with the next; m_passed counts
    // each row left behind.
    if (forwardOnly()) {
        m_currentDeleted = false;
        if (!m_view.empty())
            ++m_passed;
        leaveForwardRow();
        m_pos = 0;
        fetchOne();
        return;
    }
    long target = m_pos + 1;
    // The ghost's successor has slid into its place, so it is the target; with view [A,B,C] and B
    // deleted at 1, dropping B gives [A,C] and position 1 lands on C.
    if (m_currentDeleted) {
        dropGhost();
        target = m_pos;
    }
    moveTo(target);
}

void OxAdoRecordset::movePrevious() {
    requireOpen();
    if (forwardOnly())
        cannotFetchBackwards();
    commitPendingEdit();
    if (bof())
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
    dropGhost();
    // From EOF the min gives size-1, the last row; after a ghost is dropped m_pos holds its
    // successor, so one less is the row before it.
    moveTo(std::min<long>(m_pos, static_cast<long>(m_view.size())) - 1);
}

void OxAdoRecordset::moveFirst() {
    requireOpen();
    commitPendingEdit();
    if (bof() && eof())
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
    if (forwardOnly()) {
        // Back to the first row means running the query again.
        if (m_passed == 0 && m_pos == 0 && !m_currentDeleted)
            return;
        requery();
        return;
    }
    dropGhost();
    moveTo(0);
}

void OxAdoRecordset::moveLast() {
    requireOpen();
    if (forwardOnly())
        cannotFetchBackwards();
    commitPendingEdit();
    if (bof() && eof())
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
    dropGhost();
    // The last row is only known once the source is exhausted.
    fetchAll();
    moveTo(static_cast<long>(m_view.size()) - 1);
}

void OxAdoRecordset::move(long rows, const OxVariant& start) {
    requireOpen();
    commitPendingEdit();
    if (forwardOnly()) {
        // Forward-only moves only forward, a row at a time through moveNext, stopping early at
        // EOF.
        if (rows < 0 || !start.isEmpty())
            cannotFetchBackwards();
        if (rows > 0 && eof())
            OxAdo::raise(OxAdo::adErrNoCurrentRecord);
        for (long i = 0; i < rows && !eof(); ++i) moveNext();
        return;
    }
    long base = m_pos;
    if (!start.isEmpty()) {
        dropGhost();
        // A start bookmark makes the move relative to that row; a bookmark for a row not in the
        // view raises.
        base = positionOf(rowById(static_cast<long>(start.changedType(VT_I8).llVal())));
        if (base < 0)
            OxAdo::raise(OxAdo::adErrInvalidArgument);
    } else {
        if ((rows > 0 && eof()) || (rows < 0 && bof()) || (rows == 0 && !current()))
            OxAdo::raise(OxAdo::adErrNoCurrentRecord);
        // The ghost's successor already sits at m_pos, so one step forward is used up; with
        // [A,B,C,D] and B deleted, Move 2 lands on D.
        if (m_currentDeleted) {
            dropGhost();
            if (rows > 0)
                --rows;
            base = m_pos;
        }
    }
    // Moving backward from EOF needs the true end, so the rest of the source is read first.
    if (base >= static_cast<long>(m_view.size()) && rows < 0) {
        fetchAll();
        base = static_cast<long>(m_view.size());
    }
    // Results below 0 become BOF and past the end become EOF through moveTo.
    moveTo(base + rows);
}

long OxAdoRecordset::absolutePosition() const {
    requireOpen();
    if (m_pos < 0)
        return OxAdo::adPosBOF;
    if (m_pos >= static_cast<long>(m_view.size()))
        return bof() ? OxAdo::adPosUnknown : OxAdo::adPosEOF;
    // One-based; forward-only adds the rows already passed, so with 4 passed and the held row
    // current the result is 5.
    return (forwardOnly() ? m_passed : 0) + m_pos + 1;
}

void OxAdoRecordset::setAbsolutePosition(long position) {
    requireOpen();
    if (forwardOnly())
        notCapable();
    if (position < 1)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    commitPendingEdit();
    dropGhost();
    // Positions are one-based, so 1 moves to view index 0.
    moveTo(position - 1);
}

OxVariant OxAdoRecordset::bookmark() const {
    requireCurrent();
    if (forwardOnly())
        notCapable();
    // The row id as a double; ids, not positions, so a bookmark still finds its row after a sort
    // or filter.
    return OxVariant(static_cast<double>(current()->id));
}

void OxAdoRecordset::setBookmark(const OxVariant& bookmark) {
    requireOpen();
    if (forwardOnly())
        notCapable();
    OxVariant id;
    if (OxHr::failed(bookmark.tryChangeType(VT_I8, id)))
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    commitPendingEdit();
    dropGhost();
    // A bookmark whose row is filtered out or gone raises invalid argument.
    const long p = positionOf(rowById(static_cast<long>(id.llVal())));
    if (p < 0)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_pos = p;
}

// Linear search over every held row, including rows hidden by the filter; id 0 finds nothing.
OxAdoRecordset::Row* OxAdoRecordset::rowById(long id) const {
    for (const auto& r : m_rows)
        if (r->id == id)
            return r.get();
    return nullptr;
}

long OxAdoRecordset::positionOf(const Row* row) const {
    if (!row)
        return -1;
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_view[i] == row)
            return static_cast<long>(i);
    return -1;
}

long OxAdoRecordset::recordCount() {
    requireOpen();
    // Forward-only and server dynamic cursors do not report a count.
    if (forwardOnly() ||
        (m_cursorLocation == OxAdo::adUseServer && m_cursorType == OxAdo::adOpenDynamic))
        return -1;
    fetchAll();
    // Counting reads the whole result; a ghost still in the view is not counted.
    return static_cast<long>(m_view.size()) - (m_currentDeleted ? 1 : 0);
}

bool OxAdoRecordset::supports(long options) const {
    long mask = OxAdo::adFind | OxAdo::adHoldRecords;
    if (!forwardOnly())
        mask |= OxAdo::adMovePrevious | OxAdo::adBookmark | OxAdo::adApproxPosition;
    if (updatable()) {
        mask |= OxAdo::adAddNew | OxAdo::adDelete | OxAdo::adUpdate;
        if (batch())
            mask |= OxAdo::adUpdateBatch;
    }
    // True only if every asked bit is in the mask, so adMovePrevious|adUpdateBatch on a read-only
    // static cursor is false.
    return (mask & options) == options;
}

// ---------------------------------------------------------------- find, filter, sort

int OxAdoRecordset::columnOf(const std::wstring& name) const {
    return static_cast<int>(m_fields.indexOf(name));
}

void OxAdoRecordset::find(const std::wstring& criteria, long skipRecords, int direction,
                          const OxVariant& start) {
    requireOpen();
    OxAdoCriteria c = OxAdoCriteria::parse(criteria);
    // Find takes exactly one comparison, bound to column indexes and types by name.
    if (!c.isSingleComparison())
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    c.bind([this](const std::wstring& n) { return columnOf(n); },
           [this](int i) { return m_columns[static_cast<size_t>(i)].type; });
    if (skipRecords < 0)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    const bool backward = direction == OxAdo::adSearchBackward;
    commitPendingEdit();
    auto matches = [&](const Row* r) {
        return c.matches(
            [r](int i) -> const OxVariant& { return r->values[static_cast<size_t>(i)]; });
    };
    // Forward-only skips and then scans by moving the cursor itself, stopping at the first match
    // or at EOF.
    if (forwardOnly()) {
        if (backward || !start.isEmpty())
            cannotFetchBackwards();
        for (long i = 0; i < skipRecords && !eof(); ++i) moveNext();
        while (!eof()) {
            if (!m_currentDeleted && current() && matches(current()))
                return;
            moveNext();
        }
        return;
    }
    long p = m_pos;
    if (!start.isEmpty()) {
        dropGhost();
        OxVariant id;
        if (OxHr::failed(start.tryChangeType(VT_I8, id)))
            OxAdo::raise(OxAdo::adErrInvalidArgument);
        p = positionOf(rowById(static_cast<long>(id.llVal())));
        if (p < 0)
            OxAdo::raise(OxAdo::adErrInvalidArgument);
    } else if (m_currentDeleted) {
        dropGhost();
        p = m_pos;
        if (backward)
            --p;
    }
    if (!backward) {
        // The search includes the starting row, so skip 1 begins at the next one; BOF starts at
        // row 0, and ensure fetches rows only as the search reaches them.
        for (long i = std::max<long>(p, 0) + skipRecords; ensure(i); ++i)
            if (matches(m_view[static_cast<size_t>(i)])) {
                m_pos = i;
                return;
            }
        // No match leaves the cursor at EOF.
        m_pos = static_cast<long>(m_view.size());
        return;
    }
    // Searching backward from EOF needs the real last row, so the rest of the source is read.
    if (p >= static_cast<long>(m_view.size())) {
        fetchAll();
        p = static_cast<long>(m_view.size()) - 1;
    }
    for (long i = p - skipRecords; i >= 0; --i)
        if (matches(m_view[static_cast<size_t>(i)])) {
            m_pos = i;
            return;
        }
    // No match backward leaves the cursor at BOF.
    m_pos = -1;
}

void OxAdoRecordset::setFilter(const OxVariant& filter) {
    requireOpen();
    if (forwardOnly())
        notCapable();
    OxAdoCriteria criteria;
    int group = OxAdo::adFilterNone;
    OxVariant stored = OxVariant(int32_t{OxAdo::adFilterNone});
    // A string is parsed as criteria; one that parses to nothing stores adFilterNone, so Filter
    // then reads back as the number.
    if (filter.vt() == VT_BSTR) {
        criteria = OxAdoCriteria::parse(filter.str());
        criteria.bind([this](const std::wstring& n) { return columnOf(n); },
                      [this](int i) { return m_columns[static_cast<size_t>(i)].type; });
        if (!criteria.empty())
            stored = filter;
    } else if (!filter.isEmpty() && !filter.isNull()) {
        OxVariant n;
        if (OxHr::failed(filter.tryChangeType(VT_I4, n)))
            OxAdo::raise(OxAdo::adErrInvalidArgument);
        group = n.lVal();
        // adFilterFetchedRecords is accepted and, having no case in rebuildView, shows every row
        // that is not deleted.
        if (group != OxAdo::adFilterNone && group != OxAdo::adFilterPendingRecords &&
            group != OxAdo::adFilterAffectedRecords && group != OxAdo::adFilterFetchedRecords &&
            group != OxAdo::adFilterConflictingRecords)
            OxAdo::raise(OxAdo::adErrInvalidArgument);
        stored = n;
    }
    // Validation comes first, so a bad filter raises before the pending edit is committed; the
    // view is then rebuilt from m_rows, which must hold every row.
    commitPendingEdit();
    fetchAll();
    dropGhost();
    m_criteria = std::move(criteria);
    m_filterGroup = group;
    m_filterValue = stored;
    rebuildView();
    moveTo(0);
}

void OxAdoRecordset::setSort(const std::wstring& sort) {
    requireOpen();
    if (forwardOnly())
        notCapable();
    OxAdoSortOrder order = OxAdoSortOrder::parse(sort);
    order.bind([this](const std::wstring& n) { return columnOf(n); });
    commitPendingEdit();
    fetchAll();
    dropGhost();
    m_sortOrder = std::move(order);
    // Sort reads back as empty when the text parses to no keys.
    m_sortText = m_sortOrder.empty() ? std::wstring() : sort;
    rebuildView();
    moveTo(0);
}

void OxAdoRecordset::rebuildView() {
    m_view.clear();
    for (const auto& p : m_rows) {
        Row* r = p.get();
        // Deleted rows never show, whatever the filter.
        if (r->status & OxAdo::adRecDeleted)
            continue;
        switch (m_filterGroup) {
            case OxAdo::adFilterPendingRecords:
                if (!(r->status & (OxAdo::adRecNew | OxAdo::adRecModified)))
                    continue;
                break;
            case OxAdo::adFilterAffectedRecords:
                if (!r->affected)
                    continue;
                break;
            case OxAdo::adFilterConflictingRecords:
                if (!(r->status &
                      (OxAdo::adRecConcurrencyViolation | OxAdo::adRecIntegrityViolation)))
                    continue;
                break;
            default:
                break;
        }
        if (!m_criteria.empty() && !m_criteria.matches([r](int i) -> const OxVariant& {
                return r->values[static_cast<size_t>(i)];
            }))
            continue;
        m_view.push_back(r);
    }
    // stable_sort keeps fetch order among rows with equal keys.
    if (!m_sortOrder.empty())
        std::stable_sort(m_view.begin(), m_view.end(), [this](const Row* a, const Row* b) {
            return m_sortOrder.compare(
                       [a](int i) -> const OxVariant& { return a->values[static_cast<size_t>(i)]; },
                       [b](int i) -> const OxVariant& {
                           return b->values[static_cast<size_t>(i)];
                       }) < 0;
        });
}

// ---------------------------------------------------------------- values

const OxVariant& OxAdoRecordset::valueAt(int column) const {
    requireCurrent();
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        OxAdo::raise(OxAdo::adErrItemNotFound);
    const Row* r = current();
    // While the current row is being edited, its fields read from the edit buffer.
    if (m_editMode != OxAdo::adEditNone && m_editRow == r)
        return m_edit[static_cast<size_t>(column)];
    return r->values[static_cast<size_t>(column)];
}

OxVariant OxAdoRecordset::originalValueAt(int column) const {
    requireCurrent();
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        OxAdo::raise(OxAdo::adErrItemNotFound);
    const Row* r = current();
    // A new row has no original values.
    if (r->status & OxAdo::adRecNew)
        return OxVariant::null();
    // Originals are kept only once a batch edit changes a row; until then the current values are
    // its originals.
    return r->original.empty() ? r->values[static_cast<size_t>(column)]
                               : r->original[static_cast<size_t>(column)];
}

void OxAdoRecordset::setValueAt(int column, const OxVariant& value) {
    requireOpen();
    if (!updatable())
        notUpdatable();
    requireCurrent();
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        OxAdo::raise(OxAdo::adErrItemNotFound);
    const OxAdoColumnInfo& c = m_columns[static_cast<size_t>(column)];
    if (!OxAdoRowWriter::isWritable(c))
        multipleStep(L"field " + c.name + L" cannot be written");
    OxVariant typed;
    try {
        typed = OxAdo::coerceToType(value, c.type);
    } catch (const OxComError&) {
        multipleStep(L"the value does not convert to the type of field " + c.name);
    }
    // Only non-long text and fixed or variable binary columns with a positive size are checked;
    // with size 10 an 11-character string raises.
    if ((OxAdo::isTextType(c.type) && !OxAdo::isLongType(c.type) && c.definedSize > 0 &&
         textLength(typed) > static_cast<size_t>(c.definedSize)) ||
        ((c.type == OxAdo::adBinary || c.type == OxAdo::adVarBinary) && c.definedSize > 0 &&
         typed.bytesSize() > static_cast<size_t>(c.definedSize)))
        multipleStep(L"the value is longer than field " + c.name);
    Row* r = current();
    // The first write to a row starts an edit on a copy of its values; addNew has already started
    // one for a new row.
    if (m_editMode == OxAdo::adEditNone) {
        m_editMode = OxAdo::adEditInProgress;
        m_editRow = r;
        m_edit = r->values;
        m_editChanged.assign(m_columns.size(), false);
    }
    m_edit[static_cast<size_t>(column)] = std::move(typed);
    m_editChanged[static_cast<size_t>(column)] = true;
}

long OxAdoRecordset::status() const {
    requireOpen();
    const Row* r = current();
    if (!r)
        OxAdo::raise(OxAdo::adErrNoCurrentRecord);
    return r->status;
}

// ---------------------------------------------------------------- edits

void OxAdoRecordset::resetEdit() {
    m_editMode = OxAdo::adEditNone;
    m_editRow = nullptr;
    m_edit.clear();
    m_editChanged.clear();
}

void OxAdoRecordset::addNew() {
    requireOpen();
    if (!updatable())
        notUpdatable();
    commitPendingEdit();
    // Non-forward cursors read the whole result so the new row goes after the real last row.
    if (!forwardOnly())
        fetchAll();
    dropGhost();
    const Row* before = current();
    // Saved so cancelUpdate can return to the row that was current, or to its position if that row
    // is gone.
    m_idBeforeAdd = before ? before->id : 0;
    m_posBeforeAdd = m_pos;
    auto row = std::make_unique<Row>();
    row->values.assign(m_columns.size(), OxVariant::null());
    row->changed.assign(m_columns.size(), false);
    row->status = OxAdo::adRecNew;
    row->id = m_nextId++;
    Row* r = row.get();
    m_rows.push_back(std::move(row));
    // The new row goes at the end of the view regardless of any sort.
    m_view.push_back(r);
    m_pos = static_cast<long>(m_view.size()) - 1;
    m_editMode = OxAdo::adEditAdd;
    m_editRow = r;
    m_edit = r->values;
    m_editChanged.assign(m_columns.size(), false);
}

void OxAdoRecordset::update() {
    requireOpen();
    // Nothing pending means nothing to do, so moves can call this freely.
    if (m_editMode == OxAdo::adEditNone)
        return;
    Row& r = *m_editRow;
    if (batch()) {
        // The first batch change of a fetched row saves its originals for writing and cancelling;
        // a new row stays new.
        if (m_editMode == OxAdo::adEditInProgress && !(r.status & OxAdo::adRecNew)) {
            if (r.original.empty())
                r.original = r.values;
            r.status = OxAdo::adRecModified;
        }
        // Changed flags accumulate over successive edits until the batch is sent.
        for (size_t i = 0; i < m_editChanged.size(); ++i)
            if (m_editChanged[i])
                r.changed[i] = true;
        r.values = std::move(m_edit);
    } else {
        if (!m_connection)
            OxAdo::raise(OxAdo::adErrInvalidConnection);
        OxAdoRowWriter writer(
            *m_connection, m_columns, m_keyCache,
            static_cast<int>(m_properties.valueOf(L"Update Criteria").changedType(VT_I4).lVal()));
        // The writer works on a copy; if it throws, the row is untouched and the edit stays
        // pending.
        std::vector<OxVariant> values = m_edit;
        if (m_editMode == OxAdo::adEditAdd)
            writer.insert(values, m_editChanged);
        else
            writer.update(r.values, values, m_editChanged);
        // The values as the writer leaves them in the copy become the row's values.
        r.values = std::move(values);
        r.status = OxAdo::adRecUnmodified;
    }
    resetEdit();
}

void OxAdoRecordset::cancelUpdate() {
    requireOpen();
    // Cancelling an add removes the new row entirely.
    if (m_editMode == OxAdo::adEditAdd) {
        Row* r = m_editRow;
        resetEdit();
        std::erase(m_view, r);
        std::erase_if(m_rows, [r](const std::unique_ptr<Row>& p) { return p.get() == r; });
        const long p = positionOf(rowById(m_idBeforeAdd));
        // Back to the row current before addNew, or to its old position clamped to the view's end.
        m_pos = p >= 0 ? p : std::min<long>(m_posBeforeAdd, static_cast<long>(m_view.size()));
        return;
    }
    resetEdit();
}

void OxAdoRecordset::remove(int affect) {
    requireOpen();
    if (!updatable())
        notUpdatable();
    // Any affect other than current deletes every row in the view, one at a time through the
    // current-row path, on a snapshot since deletions change the view.
    if (affect != OxAdo::adAffectCurrent) {
        if (forwardOnly())
            notCapable();
        commitPendingEdit();
        dropGhost();
        const std::vector<Row*> rows = m_view;
        for (size_t i = 0; i < rows.size(); ++i) {
            m_pos = positionOf(rows[i]);
            remove(OxAdo::adAffectCurrent);
            // Dropping each ghost keeps the positions the next positionOf finds valid.
            dropGhost();
        }
        moveTo(0);
        return;
    }
    // Deleting during addNew just cancels the add.
    if (m_editMode == OxAdo::adEditAdd) {
        cancelUpdate();
        return;
    }
    resetEdit();
    requireCurrent();
    Row* r = current();
    // Immediate mode deletes at the source by key, using originals where kept; batch mode, and
    // rows never sent, are only marked.
    if (!batch() && !(r->status & OxAdo::adRecNew)) {
        if (!m_connection)
            OxAdo::raise(OxAdo::adErrInvalidConnection);
        OxAdoRowWriter writer(*m_connection, m_columns, m_keyCache, OxAdoRowWriter::CriteriaKey);
        writer.remove(r->original.empty() ? r->values : r->original);
        r->status |= OxAdo::adRecDBDeleted;
    }
    r->status |= OxAdo::adRecDeleted;
    // The row stays current as a ghost until the cursor moves.
    m_currentDeleted = true;
}

// Callers must have checked m_connection first.
void OxAdoRecordset::writeRow(Row& r) {
    OxAdoRowWriter writer(
        *m_connection, m_columns, m_keyCache,
        static_cast<int>(m_properties.valueOf(L"Update Criteria").changedType(VT_I4).lVal()));
    const std::vector<OxVariant>& original = r.original.empty() ? r.values : r.original;
    if (r.status & OxAdo::adRecDeleted) {
        // A new row deleted before being sent never reached the source, so nothing is written.
        if (!(r.status & OxAdo::adRecNew))
            writer.remove(original);
    } else if (r.status & OxAdo::adRecNew) {
        writer.insert(r.values, r.changed);
    } else if (r.status & OxAdo::adRecModified) {
        writer.update(original, r.values, r.changed);
    }
}

std::vector<OxAdoRecordset::Row*> OxAdoRecordset::rowsFor(int affect) const {
    std::vector<Row*> rows;
    if (affect == OxAdo::adAffectCurrent) {
        if (Row* r = current())
            rows.push_back(r);
    } else if (affect == OxAdo::adAffectGroup) {
        rows = m_view;
    } else {
        // Every held row, including ones the filter hides and pending deletions no longer in the
        // view.
        for (const auto& p : m_rows) rows.push_back(p.get());
    }
    return rows;
}

void OxAdoRecordset::updateBatch(int affect) {
    requireOpen();
    if (!updatable())
        notUpdatable();
    commitPendingEdit();
    // Without batch locks, update() has already written every change.
    if (!batch())
        return;  // immediate updates leave nothing pending
    if (!m_connection)
        OxAdo::raise(OxAdo::adErrInvalidConnection);
    const long keepId = current() ? current()->id : 0;
    const bool ghost = m_currentDeleted;
    std::vector<Row*> rows = rowsFor(affect);
    // Cleared on all rows so adFilterAffectedRecords shows only this call's rows.
    for (const auto& p : m_rows) p->affected = false;
    std::exception_ptr first;
    for (Row* r : rows) {
        // Unchanged rows are skipped, so the affected flag marks only rows actually written.
        const bool pending =
            (r->status & (OxAdo::adRecNew | OxAdo::adRecModified | OxAdo::adRecDeleted)) != 0;
        if (!pending)
            continue;
        // Every pending row is tried even after a failure; the first error is rethrown once all
        // are done.
        try {
            writeRow(*r);
            r->affected = true;
            // Deleted rows become deleted at the source and are removed below.
            r->status = (r->status & OxAdo::adRecDeleted)
                            ? OxAdo::adRecDeleted | OxAdo::adRecDBDeleted
                            : OxAdo::adRecUnmodified;
            r->original.clear();
            r->changed.assign(m_columns.size(), false);
        } catch (const OxComError& e) {
            // Concurrency violations are marked as such; any other failure is marked as an
            // integrity violation.
            r->status |= e.Error() == OxAdo::Hr::DB_E_CONCURRENCYVIOLATION
                             ? OxAdo::adRecConcurrencyViolation
                             : OxAdo::adRecIntegrityViolation;
            if (!first)
                first = std::current_exception();
        }
    }
    // Rows whose deletion reached the source are gone.
    Row* cur = current();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        Row* r = it->get();
        // The current ghost is kept so it stays current until the cursor moves.
        if ((r->status & OxAdo::adRecDBDeleted) && !(ghost && r == cur)) {
            std::erase(m_view, r);
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // The cursor returns to the row it was on by id; if that row is gone, a position past the end
    // is pulled back to EOF.
    const long p = positionOf(rowById(keepId));
    if (p >= 0)
        m_pos = p;
    else if (m_pos > static_cast<long>(m_view.size()))
        m_pos = static_cast<long>(m_view.size());
    if (first)
        std::rethrow_exception(first);
}

void OxAdoRecordset::cancelBatch(int affect) {
    requireOpen();
    if (m_editMode != OxAdo::adEditNone)
        cancelUpdate();
    const long keepId = current() ? current()->id : 0;
    const std::vector<Row*> rows = rowsFor(affect);
    std::vector<Row*> gone;
    for (Row* r : rows) {
        // New rows and rows already deleted at the source cannot be restored and are dropped; all
        // others get their original values back.
        if (r->status & (OxAdo::adRecNew | OxAdo::adRecDBDeleted)) {
            gone.push_back(r);
            continue;
        }
        if (!r->original.empty())
            r->values = r->original;
        r->original.clear();
        r->changed.assign(m_columns.size(), false);
        r->status = OxAdo::adRecUnmodified;
    }
    // Restored statuses bring a pending deleted row back, so no ghost remains and the view is
    // rebuilt.
    m_currentDeleted = false;
    for (Row* r : gone)
        std::erase_if(m_rows, [r](const std::unique_ptr<Row>& p) { return p.get() == r; });
    rebuildView();
    const long p = positionOf(rowById(keepId));
    // Back to the row that was current, or to the first row if it was dropped.
    moveTo(p >= 0 ? p : 0);
}
