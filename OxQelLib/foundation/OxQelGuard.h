#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "OxQelLib/foundation/OxQelLog.h"

// The one failure guard of the public operations: no exception leaves them, and a caught
// one is reported from the operation's own source line.
namespace OxQel {
// Where a report comes from: the operation as its class names it, the report name of its
// source file (OXQEL_SOURCE_FILE) and the line of the call.
struct ReportSite {
    const wchar_t* function;
    const wchar_t* file;
    int line;
};

namespace Util {
// The parameter of a report: a text, or something that makes one, so that the text is
// made only when there is a failure to report.
template <class Param>
std::wstring reportParam(const Param& param) {
    if constexpr (std::is_invocable_v<const Param&>)
        return std::wstring(param());
    else
        return std::wstring(param);
}

// Reports the exception being handled (call inside a catch block) from site, with the text
// describe gives for it; an empty text is a failure not worth a report. Never throws.
template <class Param, class Describe>
void reportCaught(const ReportSite& site, const Param& param, Describe&& describe) noexcept {
    try {
        const std::wstring message = describe();
        if (!message.empty())
            showDebugErrorMsg(message, LogLevelError, site.function, site.file, site.line,
                              reportParam(param));
    } catch (...) {
        // Reporting never changes the answer of the operation that reports.
    }
}
}  // namespace Util

// Runs body so that no exception leaves it: one caught is reported from site with the text
// describe gives, and the operation answers failure.
template <class Param, class Describe, class Body, class R = std::invoke_result_t<Body&>>
R guarded(const ReportSite& site, const Param& param, Describe&& describe, Body&& body,
          std::type_identity_t<R> failure) noexcept {
    try {
        return body();
    } catch (...) {
        Util::reportCaught(site, param, describe);
        return failure;
    }
}

// The same for an operation that answers its empty value (false, 0, empty, null).
template <class Param, class Describe, class Body, class R = std::invoke_result_t<Body&>>
R guarded(const ReportSite& site, const Param& param, Describe&& describe, Body&& body) noexcept {
    return guarded(site, param, describe, body, R());
}
}  // namespace OxQel

// The site of the calling line, in a source file that defines OXQEL_SOURCE_FILE.
#define OXQEL_SITE(function) (::OxQel::ReportSite{(function), OXQEL_SOURCE_FILE, __LINE__})
// The parameter of a report, made only when there is one to make.
#define OXQEL_PARAM(param) ([&]() -> std::wstring { return (param); })

// Guards an operation whose failures are described by the exception's own text. The body
// comes last, so commas inside it need no parentheses.
#define OXQEL_GUARDED(function, param, ...)                    \
    ::OxQel::guarded(OXQEL_SITE(function), OXQEL_PARAM(param), \
                     ::OxQel::Util::currentExceptionText, __VA_ARGS__)
