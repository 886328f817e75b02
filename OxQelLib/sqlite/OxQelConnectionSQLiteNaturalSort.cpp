#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionSQLite"

// The natural-sort key and the SQL function that gives it.
#include <sqlite3.h>

#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"

namespace {
// Natural-sort key over any code unit type: the digits are ASCII in every encoding, so
// UTF-8, UTF-16 and UTF-32 text give the same key in their own units.
template <class C>
bool isDigit(C c) {
    return c >= C('0') && c <= C('9');
}

// The most units a key of n units can take: every digit run gains at least three.
size_t naturalKeyBound(size_t n) {
    return n + 3 * ((n + 1) / 2) + 10 * (n / 1000 + 1) + 8;
}

template <class C>
size_t naturalKey(const C* text, size_t n, C* out) {
    C* o = out;
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        if (isDigit(text[i])) {
            while (j < n && isDigit(text[j])) ++j;
            // "%03d" of the run's length.
            char digits[24];
            size_t len = j - i;
            int k = 0;
            do {
                digits[k++] = static_cast<char>('0' + len % 10);
                len /= 10;
            } while (len);
            while (k < 3) digits[k++] = '0';
            while (k) *o++ = C(digits[--k]);
        } else {
            while (j < n && !isDigit(text[j])) ++j;
        }
        for (size_t m = i; m < j; ++m) *o++ = text[m];
        i = j;
    }
    return static_cast<size_t>(o - out);
}

template <class C>
void setNaturalKeyResult(sqlite3_context* context, const C* text, size_t n) {
    auto* key = static_cast<C*>(sqlite3_malloc64(naturalKeyBound(n) * sizeof(C)));
    if (!key) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const size_t len = naturalKey(text ? text : reinterpret_cast<const C*>(L""), n, key);
    if constexpr (sizeof(C) == 2)
        sqlite3_result_text16(context, key, static_cast<int>(len * 2), sqlite3_free);
    else
        sqlite3_result_text(context, reinterpret_cast<const char*>(key), static_cast<int>(len),
                            sqlite3_free);
}

// The SQL function over text in units of C: UTF-8 for databases kept in UTF-8, so that
// their texts need no detour through UTF-16.
template <class C>
void naturalSortFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    if (count < 1) {
        sqlite3_result_null(context);
        return;
    }
    switch (sqlite3_value_type(values[0])) {
        case SQLITE_INTEGER:
            sqlite3_result_int64(context, sqlite3_value_int64(values[0]));
            return;
        case SQLITE_TEXT:
            if constexpr (sizeof(C) == 2)
                setNaturalKeyResult(context, static_cast<const C*>(sqlite3_value_text16(values[0])),
                                    static_cast<size_t>(sqlite3_value_bytes16(values[0])) / 2);
            else
                setNaturalKeyResult(context,
                                    reinterpret_cast<const C*>(sqlite3_value_text(values[0])),
                                    static_cast<size_t>(sqlite3_value_bytes(values[0])));
            return;
        default:
            sqlite3_result_null(context);
            return;
    }
}
}  // namespace

void OxQelConnectionSQLite::registerFunctions() {
    int rc = sqlite3_create_function(m_handle, "fn_OxNaturalSort", 1, SQLITE_UTF16, nullptr,
                                     _fn_OxNaturalSort, nullptr, nullptr);
    // The engine picks the form that matches the database's encoding.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(m_handle, "fn_OxNaturalSort", 1, SQLITE_UTF8, nullptr,
                                     naturalSortFunction<char>, nullptr, nullptr);
    if (rc != SQLITE_OK)
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelConnectionSQLite::openConnection",
                     m_parameters.getDatabase());
}

void OxQelConnectionSQLite::_fn_OxNaturalSort(sqlite3_context* context, int count,
                                              sqlite3_value** values) {
    naturalSortFunction<char16_t>(context, count, values);
}

std::wstring OxQelConnectionSQLite::_getStringForNaturalSort(const std::wstring& text) {
    std::wstring key(naturalKeyBound(text.size()), L'\0');
    key.resize(naturalKey(text.data(), text.size(), key.data()));
    return key;
}
