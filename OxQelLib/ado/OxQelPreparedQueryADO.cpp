#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelPreparedQueryADO"
#include "OxQelLib/ado/OxQelPreparedQueryADO.h"

#include <cstdint>
#include <limits>

#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/ado/OxQelConnectionADO.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "platform/ado/OxAdoCommand.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/core/OxFormat.h"

OX_IMPLEMENT_DYNAMIC(OxQelPreparedQueryADO, OxQelIPreparedQuery)

namespace {
bool fitsInt32(long long value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}
}  // namespace

OxQelPreparedQueryADO::OxQelPreparedQueryADO() = default;

OxQelPreparedQueryADO::~OxQelPreparedQueryADO() {
    deletePreparedQuery();
}

void OxQelPreparedQueryADO::getProviderError(std::wstring& message) {
    message.clear();
    if (auto* ado = OxQelConnectionADO::cast(m_connection))
        ado->getProviderError(message);
}

void OxQelPreparedQueryADO::getComError(std::wstring& message, const OxComError& error) {
    OxQelConnectionADO::getComError(message, error);
}

bool OxQelPreparedQueryADO::setConnection(OxQelIConnection* connection) {
    if (!connection || !connection->isOpen() || !OxQelConnectionADO::cast(connection))
        return false;
    m_connection = connection;
    return true;
}

bool OxQelPreparedQueryADO::isValid() {
    return m_connection && m_connection->isOpen() && m_command;
}

std::wstring OxQelPreparedQueryADO::formatParametersInQuery(const std::wstring& statement) {
    return OxQel::renderParameters(statement, OxQel::Placeholders::Positional);
}

bool OxQelPreparedQueryADO::prepareQuery(const std::wstring& statement) {
    if (!m_connection || !m_connection->isOpen())
        return false;
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelPreparedQueryADO::prepareQuery", statement, [&] {
        m_parameters.clear();
        m_repeats.clear();
        m_taken.clear();
        m_markers.clear();
        m_command.reset();
        m_command = OxAdoCommand::create();
        m_command->setActiveConnection(OxQelConnectionADO::cast(m_connection)->getConnection());
        m_command->setCommandText(
            OxQel::renderParameters(statement, OxQel::Placeholders::Positional, &m_markers));
        m_command->setCommandType(OxAdo::adCmdText);
        m_command->setPrepared(true);
        m_notPrepared = false;
        return true;
    });
}

namespace {
// Text bound for a date column, read with its fractions of a second (the provider's change
// of text to a date would round them away). A date out of the years 100-9999 fails the
// bind rather than becoming another date; text that is no date goes as it is.
OxVariant exactDate(const OxVariant& value) {
    double serial = 0;
    const OxHResult hr = OxDateTime::parse(value.bstr(), serial, OxDateTime::Fraction::Keep);
    if (hr == OxHr::DISP_E_OVERFLOW)
        throw OxComError(hr);
    return OxHr::failed(hr) ? value : OxVariant::fromDate(serial);
}

// A bound value as a report names it.
std::wstring parameterText(int index, const OxVariant& value) {
    std::wstring text;
    OxQel::Util::tryVariantToString(value, text);
    return oxFormat(L"Index: %d Value: %s", index, text);
}
}  // namespace

bool OxQelPreparedQueryADO::bindParameter(int index, const OxVariant& value, int adoType) {
    if (index < 1)
        return false;
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelPreparedQueryADO::bindParameter", parameterText(index, value), [&] {
            if (!m_command)
                throw OxComError(OxHr::E_POINTER);
            const auto* ado = OxQelConnectionADO::cast(m_connection);
            const bool dateText = value.vt() == VT_BSTR &&
                                  (adoType == OxAdo::adDate || adoType == OxAdo::adDBTimeStamp) &&
                                  ado && ado->readsDateTextBeforeBinding();
            const OxVariant bound = dateText ? exactDate(value) : value;
            if (m_parametersPending) {
                m_parameters[index] = m_command->createParameter(oxFormat(L"@P%d", index), adoType,
                                                                 OxAdo::adParamInput, -1, bound);
            } else {
                // Found by number, not by its name in the collection: once per value of every
                // row. A number the command never took fails as the collection fails it.
                const auto taken = m_taken.find(index);
                const auto parameter = taken != m_taken.end()
                                           ? taken->second
                                           : m_command->parameters().item(oxFormat(L"@P%d", index));
                // A whole number beyond 32 bits after smaller ones widens the parameter
                // rather than failing to convert.
                const bool widen =
                    adoType == OxAdo::adBigInt && parameter->type() == OxAdo::adInteger;
                if (widen)
                    parameter->setType(adoType);
                parameter->setValue(bound);
                auto it = m_repeats.find(index);
                if (it != m_repeats.end())
                    for (const auto& p : it->second) {
                        if (widen)
                            p->setType(adoType);
                        p->setValue(bound);
                    }
            }
            return true;
        });
}

bool OxQelPreparedQueryADO::bindParameter(int index, bool value) {
    return bindParameter(index, OxVariant(value), OxAdo::adBoolean);
}

// A long keeps its 64 bits: it binds as a big integer when it does not fit in 32.
bool OxQelPreparedQueryADO::bindParameter(int index, long value) {
    if (fitsInt32(value))
        return bindParameter(index, OxVariant(static_cast<int32_t>(value)), OxAdo::adInteger);
    return bindParameter(index, OxVariant(static_cast<long long>(value)), OxAdo::adBigInt);
}

bool OxQelPreparedQueryADO::bindParameter(int index, double value) {
    return bindParameter(index, OxVariant(value), OxAdo::adDouble);
}

// A date binds with its time of day (a date-only type would drop it), and a date that is
// not valid binds as NULL rather than as the day zero of the calendar.
bool OxQelPreparedQueryADO::bindParameter(int index, const OxDateTime& value) {
    const OxVariant v =
        value.getStatus() == OxDateTime::valid ? OxVariant(value.serial()) : OxVariant::null();
    return bindParameter(index, v, OxAdo::adDBTimeStamp);
}

bool OxQelPreparedQueryADO::bindParameter(int index, const std::wstring& value) {
    return bindParameter(index, OxVariant(value), OxAdo::adBSTR);
}

bool OxQelPreparedQueryADO::bindParameterVariant(int index, const OxVariant& value,
                                                 OxQel::FieldType type) {
    int adoType = OxQel::QelFieldTypeToADODBType(type);
    // Bytes bind as bytes (the type map gives binary columns the GUID type), and whole
    // numbers beyond 32 bits as big integers.
    if (value.isByteArray())
        adoType = OxAdo::adLongVarBinary;
    else if (adoType == OxAdo::adInteger &&
             (value.vt() == VT_I8 || value.vt() == VT_UI8 || value.vt() == VT_UI4))
        adoType = OxAdo::adBigInt;
    return bindParameter(index, value, adoType);
}

bool OxQelPreparedQueryADO::executePreparedQuery() {
    if (!isValid())
        return false;
    return OXQEL_ADO_GUARDED(
        m_connection, L"OxQelPreparedQueryADO::executePreparedQuery",
        m_command ? m_command->commandText() : std::wstring(), [&] {
            if (m_parametersPending) {
                OxAdoParameters& parameters = m_command->parameters();
                // A first execution that failed is tried again from scratch.
                parameters.clear();
                m_repeats.clear();
                m_taken.clear();
                if (!m_markers.empty()) {
                    // The n-th placeholder takes the value bound to the n-th marker's number; a
                    // marker that was never bound ends the walk.
                    std::map<int, int> uses;
                    for (int number : m_markers) {
                        auto it = m_parameters.find(number);
                        if (it == m_parameters.end())
                            break;
                        if (++uses[number] == 1) {
                            parameters.append(it->second);
                            m_taken[number] = it->second;
                            continue;
                        }
                        const auto& p = it->second;
                        auto again = m_command->createParameter(
                            oxFormat(L"@P%d#%d", number, uses[number]), p->type(), p->direction(),
                            p->size(), p->value());
                        parameters.append(again);
                        m_repeats[number].push_back(again);
                    }
                } else {
                    for (int i = 1; i <= static_cast<int>(m_parameters.size()); ++i) {
                        auto it = m_parameters.find(i);
                        if (it != m_parameters.end()) {
                            parameters.append(it->second);
                            m_taken[i] = it->second;
                        }
                    }
                }
            }
            m_command->execute(nullptr, long{OxAdo::adCmdText} | OxAdo::adExecuteNoRecords);
            m_parametersPending = false;
            return true;
        });
}

bool OxQelPreparedQueryADO::deletePreparedQuery() {
    if (m_notPrepared)
        return true;
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelPreparedQueryADO::deletePreparedQuery", L"", [&] {
        m_parameters.clear();
        m_repeats.clear();
        m_taken.clear();
        m_markers.clear();
        m_command.reset();
        m_notPrepared = true;
        m_parametersPending = true;
        return true;
    });
}
