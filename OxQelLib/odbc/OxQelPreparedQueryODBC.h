#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/schema/OxQelFieldDef.h"

class OxQelConnectionODBC;

// The prepared statement of the ODBC backend. The markers "]]]n[[[" become "?", each
// taking the value bound to its own number. Rows added with executeBatched go to the
// driver many at a time (parameter arrays) where it takes them, one at a time where not;
// a value the engine cannot hold in the column's type is refused when it is bound.
class OX_EXPORT OxQelPreparedQueryODBC : public OxQelIPreparedQuery {
    OX_DECLARE_DYNAMIC(OxQelPreparedQueryODBC)
public:
    explicit OxQelPreparedQueryODBC(OxQelConnectionODBC* connection = nullptr);
    ~OxQelPreparedQueryODBC() override;

    using OxQelIPreparedQuery::bindParameter;

    bool setConnection(OxQelIConnection* connection) override;
    bool prepareQuery(const std::wstring& statement) override;
    bool bindParameter(int index, bool value) override;
    bool bindParameter(int index, long value) override;
    bool bindParameter(int index, double value) override;
    bool bindParameter(int index, const OxDateTime& value) override;
    bool bindParameter(int index, const std::wstring& value) override;
    bool bindParameterVariant(int index, const OxVariant& value, OxQel::FieldType type) override;
    // A date goes as the source column's part (day, time of day or both), a decimal as
    // the source column's digits: the destination's when the copy made its table.
    bool bindParameterFromRecordset(int index, OxQelIRecordset& source, long column,
                                    OxQel::FieldType type) override;
    // Runs the rows added before, then this one.
    bool executePreparedQuery() override;
    bool executeBatched() override;
    bool flushBatch() override;
    long refusedRow() const override;
    // Rows added and not yet sent are dropped.
    bool deletePreparedQuery() override;
    // Every "]]]n[[[" replaced by "?"; nothing else changes.
    std::wstring formatParametersInQuery(const std::wstring& statement) override;

    // How many rows go to the driver in one call (1 when it takes no arrays).
    size_t rowsPerCall() const;

private:
    struct Prepared;
    bool bind(int index, const OxVariant& value, OxQel::FieldType type,
              const OxQelFieldDef* column);
    bool addRow();
    bool runWithoutParameters();
    size_t findRefusedRow();

    OxQelConnectionODBC* m_connection = nullptr;
    std::unique_ptr<Prepared> m_prepared;
};
