/*
 * Turns the exception being handled into the text reported for a failed ODBC operation, rethrowing
 * it to tell ODBC errors apart from others.
 */
#include "OxQelLib/odbc/OxQelODBCReport.h"

#include <sqlext.h>

#include "OxQelLib/foundation/OxQelLog.h"
#include "platform/odbc/OxDBException.h"

namespace OxQel::ODBC {
std::wstring caughtText() {
    try {
        throw;
    } catch (const OxDBException& e) {
        return e.retCode() == SQL_NO_DATA ? std::wstring() : e.errorText();
    } catch (...) {
        return Util::currentExceptionText();
    }
}
}  // namespace OxQel::ODBC
