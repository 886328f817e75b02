// The neutral-dialect renderer of every engine, the parameter rewriting and the two text
// rewriters take any text a host writes: they must end and never crash, and what the
// dialect promises must hold for any input: a literal or a name arrives whole, the
// in-place renderings keep the text's length, and engine-quoted text is never touched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxText.h"

namespace {
using OxQel::Dialect;

struct InPlace {
    Dialect dialect;
    std::wstring open;  // what "]]" becomes
};

const std::vector<InPlace>& inPlaceDialects() {
    static const std::vector<InPlace> dialects = {
        {Dialect::sqlite(), L" '"},          {Dialect::sqlServer(), L"N'"},
        {Dialect::access(), L" '"},          {Dialect::odbc(true, L'"'), L"N'"},
        {Dialect::odbc(false, L'`'), L" '"}, {Dialect::odbc(true, 0), L"N'"}};
    return dialects;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool hasNoneOf(const std::wstring& text, std::initializer_list<const wchar_t*> needles) {
    return std::none_of(needles.begin(), needles.end(),
                        [&](const wchar_t* n) { return text.find(n) != std::wstring::npos; });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        OxText::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t apostrophes = static_cast<size_t>(std::count(text.begin(), text.end(), L'\''));
    const std::wstring doubled = OxQel::Util::doubleApostrophes(text);
    // Text that holds nothing the dialect reads stays as it is.
    const bool plain = hasNoneOf(text, {L"[", L"]", L"'", L"\"", L"`", L"--", L"/*"});

    for (const InPlace& d : inPlaceDialects()) {
        const std::wstring rendered = d.dialect.render(text);
        if (!d.dialect.topToLimit) {
            // Markers are overwritten in place; only doubled apostrophes add to the length.
            check(rendered.size() >= text.size() && rendered.size() <= text.size() + apostrophes);
            if (plain)
                check(rendered == text);
        }
        // Any text without the closing marker arrives as exactly one literal of itself.
        if ((text + L"[[").find(L"[[") == text.size())
            check(d.dialect.render(L"SELECT [c] FROM [t] WHERE [c] = ]]" + text + L"[[") ==
                  L"SELECT [c] FROM [t] WHERE [c] = " + d.open + doubled + L"' ");
        // Any name without a closing bracket stays as written.
        if (text.find(L']') == std::wstring::npos)
            check(d.dialect.render(L"SELECT [" + text + L"] FROM t") ==
                  L"SELECT [" + text + L"] FROM t");
    }
    if (plain && OxText::findNoCase(text, L"top") == std::wstring::npos &&
        (text.empty() || text.back() != L';'))
        check(Dialect::sqlite().render(text) == text);
    if (text.find(L']') == std::wstring::npos)
        check(Dialect::postgreSql().render(L"[" + text + L"]") ==
              OxText::quoteIdentifier(text, L'"', L'"'));

    // Parameters: only the markers change, and text in the engine's quotes never does.
    std::vector<int> numbers;
    const std::wstring numbered = OxQel::renderParameters(text, OxQel::Placeholders::Numbered);
    check(numbered.size() <= text.size());
    if (text.find(L"]]]") == std::wstring::npos)
        check(numbered == text);
    check(OxQel::renderParameters(L"VALUES ('" + doubled + L"', ]]]7[[[)",
                                  OxQel::Placeholders::Positional,
                                  &numbers) == L"VALUES ('" + doubled + L"', ?)");
    check(numbers == std::vector<int>{7});

    (void)OxQel::formatExprForMySQL(text);
    (void)OxQel::formatExprForPostGre(text);
    for (size_t i = 0; i < text.size() && i < 64; ++i)
        (void)OxQel::Util::haveTripleBrace(text, static_cast<int>(i));
    return 0;
}
