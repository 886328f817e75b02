#pragma once

#include <string>

#include "OxQelLib/foundation/OxQelGlobal.h"

// A column: name, type, size, default value (as SQL text), nullability and whether the
// engine fills it itself; for copies also its place in the primary key, whether the engine
// numbers it by a counter that never gives a value twice, its collation and whether its
// default is an expression. The mask says which properties a schema reader must fetch.
class OX_EXPORT OxQelFieldDef {
public:
    enum PropertyType { Name = 0, Type = 1, Size = 2, DefaultValue = 3, NoAuto = 4, CanBeNull = 5 };
    using PropertyMask = bool[6];

    static const PropertyMask IsPropertiesToGetAll;
    static const PropertyMask IsPropertiesToGetNothing;

    OxQelFieldDef() = default;
    OxQelFieldDef(const OxQelFieldDef&) = default;
    OxQelFieldDef& operator=(const OxQelFieldDef&) = default;
    virtual ~OxQelFieldDef() = default;

    std::wstring getFieldName() const { return m_fieldName; }
    const std::wstring& getRefFieldName() const { return m_fieldName; }
    void setFieldName(const std::wstring& name) { m_fieldName = name; }
    int getFieldSize() const { return m_fieldSize; }
    void setFieldSize(int size) { m_fieldSize = size; }
    OxQel::FieldType getFieldType() const { return m_fieldType; }
    void setFieldType(OxQel::FieldType type) { m_fieldType = type; }
    const std::wstring& getDefaultValue() const { return m_defaultValue; }
    void setDefaultValue(const std::wstring& value) { m_defaultValue = value; }
    bool getCanBeNull() const { return m_canBeNull; }
    void setCanBeNull(bool canBeNull) { m_canBeNull = canBeNull; }
    bool getNoAuto() const { return m_noAuto; }
    void setNoAuto(bool noAuto) { m_noAuto = noAuto; }
    // 1 for the first column of the primary key, 2 for the second...; 0 outside it.
    int getPrimaryKeyPosition() const { return m_primaryKeyPosition; }
    void setPrimaryKeyPosition(int position) { m_primaryKeyPosition = position; }
    // Numbered by the engine from a counter that never goes back (AUTOINCREMENT, IDENTITY).
    bool getAutoIncrement() const { return m_autoIncrement; }
    void setAutoIncrement(bool autoIncrement) { m_autoIncrement = autoIncrement; }
    // The engine's name of the column's collation; empty for the engine's default.
    const std::wstring& getCollation() const { return m_collation; }
    void setCollation(const std::wstring& collation) { m_collation = collation; }
    // The default value is SQL the engine evaluates (CURRENT_TIMESTAMP, (random())), not a
    // value: it is never put between quotes.
    bool getDefaultIsExpression() const { return m_defaultIsExpression; }
    void setDefaultIsExpression(bool expression) { m_defaultIsExpression = expression; }

    // What a date column holds, where its engine says: a day, a time of day, or both. A
    // destination that has types for each keeps a time from gaining the day zero.
    enum class DatePart { DayAndTime, Day, TimeOfDay };
    DatePart getDatePart() const { return m_datePart; }
    void setDatePart(DatePart part) { m_datePart = part; }

    // A fixed-point decimal, NUMERIC(precision, scale): its digits in all and after the
    // point. Precision 0: no such decimal. The field type stays the one the engine's type map
    // gives (a number or Unknown); destinations that have decimals look here first.
    int getNumericPrecision() const { return m_numericPrecision; }
    int getNumericScale() const { return m_numericScale; }
    void setNumeric(int precision, int scale) {
        const bool valid = precision > 0 && scale >= 0 && scale <= precision;
        m_numericPrecision = valid ? precision : 0;
        m_numericScale = valid ? scale : 0;
    }

    // The mask is not owned: it is one of the two constants or an array that outlives
    // the definition.
    void setIsPropertiesToGetPtr(const bool* mask) { m_propertiesToGet = mask; }
    const bool* getIsPropertiesToGetPtr() const { return m_propertiesToGet; }
    // True when no mask is set, else the mask's entry.
    bool getIsPropertyToGet(PropertyType property) const {
        return !m_propertiesToGet || m_propertiesToGet[property];
    }

private:
    int m_fieldSize = 0;
    std::wstring m_fieldName;
    std::wstring m_defaultValue;
    OxQel::FieldType m_fieldType = OxQel::Unknown;
    bool m_noAuto = false;
    bool m_canBeNull = false;
    const bool* m_propertiesToGet = nullptr;
    int m_primaryKeyPosition = 0;
    bool m_autoIncrement = false;
    bool m_defaultIsExpression = false;
    std::wstring m_collation;
    DatePart m_datePart = DatePart::DayAndTime;
    int m_numericPrecision = 0;
    int m_numericScale = 0;
};
