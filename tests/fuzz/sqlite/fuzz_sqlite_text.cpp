// The SQLite backend's text operations on arbitrary text: the statement rewriter, the
// placeholder rewriter and the natural-sort key. None may crash or hang, and the key must
// agree with its definition. (What the rewriting promises is fuzzed with every dialect in
// fuzz_query_text.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"
#include "platform/core/OxText.h"

namespace {
bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The key, rebuilt the slow way from its definition.
std::wstring slowKey(const std::wstring& text) {
    std::wstring key;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        const bool digits = isDigit(text[i]);
        while (j < text.size() && isDigit(text[j]) == digits) ++j;
        if (digits) {
            wchar_t length[16];
            std::swprintf(length, 16, L"%03d", static_cast<int>(j - i));
            key += length;
        }
        key += text.substr(i, j - i);
        i = j;
    }
    return key;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        OxText::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    OxQelConnectionSQLite connection;
    (void)connection.formatBeforeExecute(text);

    if (OxQelConnectionSQLite::_getStringForNaturalSort(text) != slowKey(text))
        std::abort();

    OxQelPreparedQuerySQLite query;
    const std::wstring placeholders = query.formatParametersInQuery(text);
    if (placeholders.size() > text.size())
        std::abort();

    return 0;
}
