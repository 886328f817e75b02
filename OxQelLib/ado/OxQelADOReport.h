#pragma once

#include "OxQelLib/ado/OxQelConnectionADO.h"
#include "OxQelLib/foundation/OxQelGuard.h"

// Reporting of a failure caught inside an operation on the data-access object model. Not a
// public header. The provider's errors describe a failure where they caused it.
#define OXQEL_ADO_DESCRIBE(connection) \
    ([&] { return OxQelConnectionADO::currentErrorMessage(connection); })

#define OXQEL_ADO_GUARDED(connection, function, param, ...)                                    \
    ::OxQel::guarded(OXQEL_SITE(function), OXQEL_PARAM(param), OXQEL_ADO_DESCRIBE(connection), \
                     __VA_ARGS__)
