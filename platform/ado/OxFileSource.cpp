/*
 * Exposes each OxFileSource to the SQLite engine as an eponymous virtual table, so statements read
 * a file's rows only when they scan them, and holds the type conversions between Jet codes, the
 * object model's data types and the engine. xConnect declares the columns. Each scan starts in
 * xFilter, which opens a fresh OxFileSourceCursor. xNext, xEof, xColumn and xRowid then walk that
 * cursor. registerModule ties a source to the name moduleName gives it.
 */
#include "platform/ado/OxFileSource.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoProvider.h"
#include "platform/ado/OxFileEngine.h"
#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/core/OxText.h"
#include "platform/core/OxVariant.h"
#include "platform/jet/OxJetSchema.h"

namespace {
// The engine's table object together with the source it reads, taken from the module's client data
// in xConnect and freed in xDisconnect.
struct Table : sqlite3_vtab {
    OxFileSource* source = nullptr;
};

// Owns the source cursor of one scan; row counts the rows already passed, and eof stays true until
// xFilter fetches a first row.
struct Cursor : sqlite3_vtab_cursor {
    std::unique_ptr<OxFileSourceCursor> rows;
    sqlite3_int64 row = 0;
    bool eof = true;
};

// A failure inside the engine's callbacks becomes the table's error message.
template <class F>
int guarded(sqlite3_vtab* table, F&& f) {
    // The callbacks return into C code in the engine, so no exception may leave them; an earlier
    // message is freed before it is replaced, and an allocation failure returns SQLITE_NOMEM
    // without building a message.
    try {
        return f();
    } catch (const OxAdoProviderError& e) {
        sqlite3_free(table->zErrMsg);
        table->zErrMsg = sqlite3_mprintf("%s", OxText::toUtf8(e.description()).c_str());
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& e) {
        sqlite3_free(table->zErrMsg);
        table->zErrMsg = sqlite3_mprintf("%s", e.what());
    }
    return SQLITE_ERROR;
}

int xConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char** error) {
    auto* source = static_cast<OxFileSource*>(aux);
    try {
        // Only the column list matters to the engine, not the table name. Columns Name (Text) and
        // Qty (Long) give CREATE TABLE x(<quoted Name> TEXT COLLATE <collation>, <quoted Qty>
        // INTEGER).
        std::string decl = "CREATE TABLE x(";
        const auto& columns = source->columns();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i)
                decl += ", ";
            decl +=
                OxFileEngine::quote(columns[i].name) + " " + OxFileSources::engineType(columns[i]);
        }
        // A declaration needs at least one column, so a source that reports none still gets one.
        if (columns.empty())
            decl += "\"F1\" TEXT";
        decl += ")";
        const int rc = sqlite3_declare_vtab(db, decl.c_str());
        if (rc != SQLITE_OK) {
            *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
        // Value-initialized, so zErrMsg starts null and guarded's first sqlite3_free of it does
        // nothing.
        auto* t = new Table();
        t->source = source;
        *out = t;
        return SQLITE_OK;
    } catch (const OxAdoProviderError& e) {
        *error = sqlite3_mprintf("%s", OxText::toUtf8(e.description()).c_str());
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& e) {
        *error = sqlite3_mprintf("%s", e.what());
    }
    return SQLITE_ERROR;
}

int xDisconnect(sqlite3_vtab* table) {
    delete static_cast<Table*>(table);
    return SQLITE_OK;
}

// No constraint is marked as used, so xFilter gets no arguments and the engine tests every row
// itself. A source reporting 250 rows gets estimatedRows 250 and cost 2500; an unknown count gives
// 100000 and 1000000.
int xBestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
    // Every read is a scan of the file's rows in its order.
    const int64_t hint = static_cast<Table*>(table)->source->rowCountHint();
    info->estimatedRows = hint >= 0 ? hint : 100000;
    info->estimatedCost = static_cast<double>(info->estimatedRows) * 10.0;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = new Cursor();
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cursor) {
    delete static_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

// Each call opens a new source cursor and reads the file from its first row again, as a rescan
// such as a join's inner side needs; the assignment releases the previous cursor. The first row is
// fetched at once, so xEof is right before any xNext.
int xFilter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
    auto* c = static_cast<Cursor*>(base);
    return guarded(base->pVtab, [&] {
        c->rows = static_cast<Table*>(base->pVtab)->source->cursor();
        c->row = 0;
        c->eof = !c->rows->next();
        return SQLITE_OK;
    });
}

int xNext(sqlite3_vtab_cursor* base) {
    auto* c = static_cast<Cursor*>(base);
    return guarded(base->pVtab, [&] {
        ++c->row;
        c->eof = !c->rows->next();
        return SQLITE_OK;
    });
}

int xEof(sqlite3_vtab_cursor* base) {
    return static_cast<Cursor*>(base)->eof ? 1 : 0;
}

// The column number is the position in xConnect's declaration, passed to the source cursor
// unchanged.
int xColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    auto* c = static_cast<Cursor*>(base);
    return guarded(base->pVtab, [&] {
        c->rows->result(context, column);
        return SQLITE_OK;
    });
}

// One-based position within the current scan: the first row is 1, and xFilter restarts the count.
int xRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = static_cast<Cursor*>(base)->row + 1;
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists on every connection that registered the
// module, without a schema entry, so reading it never writes to the engine.
const sqlite3_module kModule = {
    0,       nullptr, xConnect, xBestIndex, xDisconnect, nullptr, xOpen,   xClose,
    xFilter, xNext,   xEof,     xColumn,    xRowid,      nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,  nullptr,    nullptr,     nullptr, nullptr, nullptr,
};
}  // namespace

namespace OxFileSources {
// Both date kinds show as adDate; a code the switch does not know shows as adVariant.
int adoType(uint8_t jetType) {
    using namespace OxAdo;
    switch (static_cast<OxJetType>(jetType)) {
        case OxJetType::Boolean:
            return adBoolean;
        case OxJetType::Byte:
            return adUnsignedTinyInt;
        case OxJetType::Integer:
            return adSmallInt;
        case OxJetType::Long:
            return adInteger;
        case OxJetType::BigInt:
            return adBigInt;
        case OxJetType::Currency:
            return adCurrency;
        case OxJetType::Single:
            return adSingle;
        case OxJetType::Double:
            return adDouble;
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            return adDate;
        case OxJetType::Text:
            return adVarWChar;
        case OxJetType::Memo:
            return adLongVarWChar;
        case OxJetType::ReplicationId:
            return adGUID;
        case OxJetType::Numeric:
            return adNumeric;
        case OxJetType::Binary:
            return adVarBinary;
        case OxJetType::OleObject:
            return adLongVarBinary;
        default:
            return adVariant;
    }
}

// Precision is reported only for Numeric, while the scale passes through for any type; base table
// and column stay empty for expressions.
OxAdoColumnInfo columnInfo(const OxFileColumn& column, const std::wstring& baseTable) {
    OxAdoColumnInfo info;
    info.name = column.name;
    info.type = adoType(column.type);
    info.definedSize = fieldSize(column);
    info.precision = column.type == static_cast<uint8_t>(OxJetType::Numeric) ? column.precision : 0;
    info.numericScale = column.scale;
    info.nullable = column.nullable;
    info.autoIncrement = column.counter;
    if (!baseTable.empty()) {
        info.baseTable = baseTable;
        info.baseColumn = column.name;
    }
    return info;
}

// Fixed types report their width in bytes. Text and Binary report their size, or 255 when none is
// set: size 50 gives 50, size 0 gives 255. An unknown type gives 0.
long fieldSize(const OxFileColumn& c) {
    switch (static_cast<OxJetType>(c.type)) {
        case OxJetType::Boolean:
        case OxJetType::Integer:
            return 2;
        case OxJetType::Byte:
            return 1;
        case OxJetType::Long:
        case OxJetType::Single:
            return 4;
        case OxJetType::BigInt:
        case OxJetType::Currency:
        case OxJetType::Double:
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            return 8;
        case OxJetType::ReplicationId:
            return 16;
        case OxJetType::Numeric:
            return 19;
        case OxJetType::Memo:
            return 536870910;
        case OxJetType::OleObject:
            return 1073741823;
        case OxJetType::Text:
        case OxJetType::Binary:
            return c.size > 0 ? c.size : 255;
        default:
            return 0;
    }
}

// Signed and unsigned kinds of one width map to the same Jet type. Character types above 255
// become Memo (adVarWChar 300 gives Memo, 100 gives Text); binaries above 510 or without a
// positive size become OleObject; anything unlisted becomes Memo.
uint8_t jetTypeOf(int adoType, long definedSize) {
    using namespace OxAdo;
    auto t = [](OxJetType j) { return static_cast<uint8_t>(j); };
    switch (adoType) {
        case adBoolean:
            return t(OxJetType::Boolean);
        case adTinyInt:
        case adUnsignedTinyInt:
            return t(OxJetType::Byte);
        case adSmallInt:
        case adUnsignedSmallInt:
            return t(OxJetType::Integer);
        case adInteger:
        case adUnsignedInt:
            return t(OxJetType::Long);
        case adBigInt:
        case adUnsignedBigInt:
            return t(OxJetType::BigInt);
        case adSingle:
            return t(OxJetType::Single);
        case adDouble:
            return t(OxJetType::Double);
        case adCurrency:
            return t(OxJetType::Currency);
        case adDecimal:
        case adNumeric:
        case adVarNumeric:
            return t(OxJetType::Numeric);
        case adDate:
        case adDBDate:
        case adDBTime:
        case adDBTimeStamp:
        case adFileTime:
            return t(OxJetType::DateTime);
        case adGUID:
            return t(OxJetType::ReplicationId);
        case adBSTR:
        case adChar:
        case adVarChar:
        case adWChar:
        case adVarWChar:
            return definedSize > 255 ? t(OxJetType::Memo) : t(OxJetType::Text);
        case adBinary:
        case adVarBinary:
            return definedSize > 510 || definedSize <= 0 ? t(OxJetType::OleObject)
                                                         : t(OxJetType::Binary);
        case adLongVarBinary:
            return t(OxJetType::OleObject);
        default:
            return t(OxJetType::Memo);
    }
}

// The declared type sets the engine's affinity: whole numbers and booleans INTEGER, Currency,
// floats and dates REAL, binaries BLOB, and Text, Memo, ReplicationId and unknown codes text
// compared with the Jet collation.
std::string engineType(const OxFileColumn& column) {
    const std::string text = std::string("TEXT COLLATE ") + OxJetEngine::kCollation;
    switch (static_cast<OxJetType>(column.type)) {
        case OxJetType::Boolean:
        case OxJetType::Byte:
        case OxJetType::Integer:
        case OxJetType::Long:
        case OxJetType::BigInt:
            return "INTEGER";
        case OxJetType::Currency:
        case OxJetType::Single:
        case OxJetType::Double:
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            return "REAL";
        case OxJetType::Numeric:
            return "";  // no affinity: a decimal keeps the digits it was given
        case OxJetType::Binary:
        case OxJetType::OleObject:
            return "BLOB";
        default:
            return text;
    }
}

// The decimal goes to a double and back, and the double is kept only when that round trip gives
// the same decimal; a 23-digit integer, for one, fails and is passed on as its text.
bool decimalAsNumber(const OxVariant& decimal, double& number, std::string& digits) {
    number = decimal.changedType(VT_R8).dblVal();
    if (OxVariant(number).changedType(VT_DECIMAL) == decimal)
        return true;
    digits = OxText::toUtf8(decimal.changedType(VT_BSTR).bstr());
    return false;
}

// Booleans follow Jet's true of -1, dates stay serial numbers, and empty and null both become the
// engine's null.
void resultVariant(sqlite3_context* c, const OxVariant& v) {
    switch (v.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            sqlite3_result_null(c);
            return;
        case VT_BOOL:
            sqlite3_result_int(c, v.boolVal() ? -1 : 0);
            return;
        case VT_R4:
            sqlite3_result_double(c, static_cast<double>(v.fltVal()));
            return;
        case VT_R8:
        case VT_DATE:
            sqlite3_result_double(c, v.dblVal());
            return;
        case VT_CY:
            // Currency is an integer count of ten-thousandths: 123450 becomes 12.345.
            sqlite3_result_double(c, static_cast<double>(v.cyVal()) / 10000.0);
            return;
        case VT_BSTR: {
            const std::string u = OxText::toUtf8(v.bstr());
            sqlite3_result_text64(c, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        case VT_DECIMAL: {
            double number = 0;
            std::string digits;
            if (decimalAsNumber(v, number, digits))
                sqlite3_result_double(c, number);
            else
                sqlite3_result_text64(c, digits.data(), digits.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8);
            return;
        }
        default:
            // Other types are tried as bytes, then a 64-bit integer, then text; a value converting
            // to none becomes null.
            if (v.isByteArray()) {
                sqlite3_result_blob64(c, v.bytesData(), v.bytesSize(), SQLITE_TRANSIENT);
                return;
            }
            OxVariant i;
            if (!OxHr::failed(v.tryChangeType(VT_I8, i))) {
                sqlite3_result_int64(c, i.llVal());
                return;
            }
            OxVariant t;
            if (!OxHr::failed(v.tryChangeType(VT_BSTR, t))) {
                const std::string u = OxText::toUtf8(t.bstr());
                sqlite3_result_text64(c, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                return;
            }
            sqlite3_result_null(c);
    }
}

// Source 3 reads as oxsrc_3; OxFileStore::isSourceModule parses the number back out.
std::string moduleName(size_t source) {
    return "oxsrc_" + std::to_string(source);
}

// The connection keeps the raw source pointer with no destructor, so the caller still owns the
// source and it has to outlive the connection's use of the module.
void registerModule(sqlite3* db, size_t number, OxFileSource* source) {
    OxFileEngine::check(
        db, sqlite3_create_module_v2(db, moduleName(number).c_str(), &kModule, source, nullptr));
}
}  // namespace OxFileSources
