#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

// Jet's functions, text comparison and LIKE as functions of the embedded engine, with
// Jet's semantics: Null propagation, banker's rounding, text compared without regard to
// case (also for letters beyond ASCII), dates as day serials.
namespace OxJetEngine {
// What the renderer needs to know of a function.
struct FunctionInfo {
    const wchar_t* name;     // as Jet SQL spells it, compared without case
    const char* engineName;  // the engine's function
    int minArgs;
    int maxArgs;
    // The Jet type code of the result (platform/jet's OxJetType values), 0 when it
    // depends on the values, kSameAsFirst for the first argument's type.
    uint8_t resultType;
    bool aggregate;
};
constexpr uint8_t kSameAsFirst = 0xFF;

// The function of that name (a trailing $ as in Left$ is ignored), or null.
const FunctionInfo* findFunction(std::wstring_view name);

// The collation text columns and comparisons use.
constexpr const char* kCollation = "JETTEXT";
// The engine function that marks a value as a date for the functions it reaches
// (CStr and & show dates as dates, not as their serial).
constexpr const char* kDateTag = "jet_dt";
// The engine function that converts a value to a column's type before it is stored:
// jet_cv(value, jet type code, size) raises Jet's errors for values that do not fit.
constexpr const char* kConvert = "jet_cv";

// The engine function that gives a number a key whose byte order is its numeric order,
// exactly, however the engine holds it: Decimal columns keep values a double cannot hold
// as texts of digits, which the engine would order after every number.
constexpr const char* kNumberKey = "jet_nk";
// Min and Max of decimals in that order.
constexpr const char* kNumberMin = "jet_nmin";
constexpr const char* kNumberMax = "jet_nmax";

// Whether a Jet type (platform/jet's OxJetType code) holds numbers (Yes/No included).
bool isNumberType(uint8_t jetType);

// Registers everything on a connection; false when the engine refused.
bool registerAll(sqlite3* db);

// Compares two texts as the collation does: letters without regard to case, accented
// letters after their base letter.
int compareText(std::wstring_view a, std::wstring_view b);
// Jet's LIKE with the ANSI wildcards: % any run, _ one character, [abc], [a-z], [!abc].
bool likeMatch(std::wstring_view text, std::wstring_view pattern);
}  // namespace OxJetEngine
