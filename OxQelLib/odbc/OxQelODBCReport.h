#pragma once

#include <string>

#include "OxQelLib/foundation/OxQelGuard.h"

// Reporting of a failure caught inside an ODBC operation. Not a public header.
namespace OxQel::ODBC {
// The text of the exception being handled (call inside a catch block): an ODBC error's
// text, nothing for "no data" (return code 100), the exception's own text otherwise.
std::wstring caughtText();
}  // namespace OxQel::ODBC

#define OXQEL_ODBC_GUARDED(function, param, ...)                                          \
    ::OxQel::guarded(OXQEL_SITE(function), OXQEL_PARAM(param), ::OxQel::ODBC::caughtText, \
                     __VA_ARGS__)
