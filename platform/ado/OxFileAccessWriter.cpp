#include "platform/ado/OxFileAccessWriter.h"

#include <cwctype>
#include <memory>

#include "platform/ado/OxAdoProvider.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetPropertyBlob.h"
#include "platform/jet/OxJetWriter.h"

namespace {
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);
constexpr uint32_t kEngineTable = 0x80000000u;  // a system table of the engine, not of Access

[[noreturn]] void writeError(const std::wstring& message) {
    throw OxAdoProviderError(kUnspecified, L"The Access file cannot be written: " + message, 3027);
}

const wchar_t* versionName(OxJetFormat f) {
    static const wchar_t* const names[] = {L"Jet 3",  L"Jet 4",  L"ACE 12", L"ACE 14",
                                           L"ACE 15", L"ACE 16", L"ACE 17"};
    return names[static_cast<size_t>(f)];
}

// Forms, reports, macros, modules and pages: catalog rows of negative type.
bool holdsAccessObjects(const OxJetDatabase& file) {
    std::wstring error;
    auto def = file.tableDef(L"MSysObjects", error);
    if (!def)
        return true;  // what cannot be read cannot be kept
    const int type = def->columnIndex(L"Type");
    auto cursor = file.openCursor(def);
    if (type < 0 || !cursor)
        return true;
    std::vector<bool> wanted(def->columns.size(), false);
    wanted[static_cast<size_t>(type)] = true;
    cursor->selectColumns(wanted);
    while (cursor->next()) {
        const OxJetValue& v = cursor->value(static_cast<size_t>(type));
        if (v.kind == OxJetValue::Integer && v.integer < 0)
            return true;
    }
    return cursor->failed();
}

// The magnitude of a decimal as the file keeps it, from its digits; false past 128 bits.
__extension__ typedef unsigned __int128 Magnitude;

bool decimalOfText(const std::wstring& text, OxJetValue& out) {
    Magnitude m = 0;
    const Magnitude limit = ~Magnitude(0) / 10;
    size_t i = 0;
    bool negative = false, digits = false, point = false;
    int scale = 0;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'.' && !point) {
            point = true;
        } else if (c >= L'0' && c <= L'9') {
            if (m > limit || scale >= 28)
                return false;
            m = m * 10 + static_cast<unsigned>(c - L'0');
            digits = true;
            scale += point;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    out.kind = OxJetValue::Decimal;
    out.decimal = {};
    for (int w = 3; w >= 0; --w, m >>= 32) out.decimal.words[w] = static_cast<uint32_t>(m);
    out.decimal.scale = static_cast<uint8_t>(scale);
    out.decimal.negative = negative;
    return true;
}

// The bytes of a GUID from its text in braces, the inverse of OxJetValue::guidText.
bool guidOfText(const std::wstring& text, OxJetValue& out) {
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::wstring hex;
    for (wchar_t c : text)
        if (std::iswxdigit(static_cast<wint_t>(c)))
            hex.push_back(c);
        else if (c != L'{' && c != L'}' && c != L'-')
            return false;
    if (hex.size() != 32)
        return false;
    out.kind = OxJetValue::Guid;
    for (int i = 0; i < 16; ++i)
        out.guid[order[i]] =
            static_cast<uint8_t>(std::wcstoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

// A value of the engine (whole numbers, doubles, texts, bytes) as the writer takes it for the
// column; the writer fits numbers to the column's width and refuses what does not fit.
OxJetValue valueOf(const OxFileColumn& column, const OxVariant& v) {
    OxJetValue out;
    const auto type = static_cast<OxJetType>(column.type);
    switch (v.vt()) {
        case VT_NULL:
        case VT_EMPTY:
            return out;
        case VT_I8:
        case VT_I4:
            out.kind = OxJetValue::BigInt;
            out.bigInt = v.vt() == VT_I8 ? v.llVal() : v.lVal();
            return out;
        case VT_R8:
            if (type == OxJetType::Numeric) {
                // The engine keeps decimals a double holds exactly as doubles.
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*f", column.scale, v.dblVal());
                if (!decimalOfText(OxText::fromUtf8(buf), out))
                    writeError(L"a value of the column " + column.name + L" is out of range");
                return out;
            }
            out.kind = OxJetValue::Double;
            out.real = v.dblVal();
            return out;
        case VT_BSTR:
            if (type == OxJetType::Numeric) {
                if (!decimalOfText(v.str(), out))
                    writeError(L"the column " + column.name + L" holds no decimal: " + v.str());
                return out;
            }
            if (type == OxJetType::ReplicationId) {
                if (!guidOfText(v.str(), out))
                    writeError(L"the column " + column.name + L" holds no GUID: " + v.str());
                return out;
            }
            out.kind = OxJetValue::Text;
            out.text = v.str();
            return out;
        default:
            if (v.isByteArray()) {
                out.kind = OxJetValue::Binary;
                out.bytes.assign(v.bytesData(), v.bytesData() + v.bytesSize());
                return out;
            }
            writeError(L"a value of the column " + column.name + L" has no Access type");
    }
}

// The definition the writer takes for a table, keeping of the file's own (where the table
// came from it) what the provider does not model: properties, sort orders, flags.
OxJetTableDef definitionOf(const OxFileTable& t, const OxJetTableDef* original) {
    OxJetTableDef def;
    def.name = t.name;
    if (original) {
        def.properties = original->properties;
        def.storedProperties = original->storedProperties;
    }
    for (const OxFileColumn& c : t.columns) {
        OxJetColumn j;
        if (const OxJetColumn* o = original ? original->column(c.name) : nullptr;
            o && o->type == c.type)
            j = *o;
        j.name = c.name;
        j.type = c.type;
        j.size = c.type == uint8_t(OxJetType::Text) || c.type == uint8_t(OxJetType::Binary)
                     ? static_cast<uint32_t>(c.size)
                     : 0;
        j.precision = static_cast<uint8_t>(c.precision);
        j.scale = static_cast<uint8_t>(c.scale);
        j.required = !c.nullable;
        j.allowZeroLength = c.allowZeroLength;
        j.autoNumber = c.counter;
        j.compressedUnicode = c.compressedUnicode;
        j.defaultValue = c.defaultValue;
        // The description is the one property the provider changes: the rest stay as kept.
        std::erase_if(j.properties,
                      [](const auto& p) { return OxText::equalsNoCase(p.first, L"Description"); });
        std::erase_if(j.storedProperties,
                      [](const auto& p) { return OxText::equalsNoCase(p.name, L"Description"); });
        if (!c.description.empty()) {
            j.properties.emplace_back(L"Description", c.description);
            if (!j.storedProperties.empty())
                j.storedProperties.push_back(
                    OxJetPropertyBlob::fromText(L"Description", c.description));
        }
        def.columns.push_back(std::move(j));
    }
    for (const OxFileIndex& i : t.indexes) {
        OxJetIndex j;
        j.name = i.name;
        j.primary = i.primary;
        j.unique = i.unique;
        j.foreignKey = i.foreignKey;
        j.ignoreNulls = i.ignoreNulls;
        j.required = i.required;
        for (const auto& [name, descending] : i.columns) {
            const int at = def.columnIndex(name);
            if (at < 0)
                writeError(L"the index " + i.name + L" names no column " + name);
            j.columns.push_back({static_cast<size_t>(at), descending});
        }
        def.indexes.push_back(std::move(j));
    }
    return def;
}

class Writer {
public:
    Writer(const std::wstring& target, const OxAccessFileImage& image) : m_image(image) {
        OxJetWriteOptions options;
        options.format = image.format;
        options.password = image.password;
        std::wstring error;
        m_writer = OxJetWriter::create(target, options, error);
        if (!m_writer)
            writeError(error);
    }

    void table(const OxAccessFileImage::Table& t) {
        std::shared_ptr<const OxJetTableDef> original;
        if (m_image.source && !t.originalName.empty()) {
            std::wstring error;
            original = m_image.source->tableDef(t.originalName, error);
            if (!original)
                writeError(L"the table " + t.originalName + L" cannot be read: " + error);
        }
        if (t.unchanged && original) {
            // Rows as the file has them: exact, whatever the engine would make of them.
            OxJetTableDef def = *original;
            def.name = t.definition.name;
            check(m_writer->addTable(def));
            auto cursor = m_image.source->openCursor(original);
            while (cursor->next()) check(m_writer->addRow(cursor->values()));
            if (cursor->failed())
                writeError(L"the table " + t.originalName + L" cannot be read: " + cursor->error());
            return;
        }
        check(m_writer->addTable(definitionOf(t.definition, original.get())));
        const std::vector<OxFileColumn>& columns = t.definition.columns;
        std::vector<OxVariant> row;
        std::vector<OxJetValue> values(columns.size());
        while (t.rows && t.rows(row)) {
            for (size_t i = 0; i < columns.size(); ++i)
                values[i] = i < row.size() ? valueOf(columns[i], row[i]) : OxJetValue();
            check(m_writer->addRow(values));
        }
    }

    void finish() {
        for (const OxFileTable& l : m_image.links) {
            OxJetLink link;
            link.name = l.name;
            link.foreignName = l.linkRemote;
            link.database = l.linkSource;
            link.connect = l.linkConnect;
            check(m_writer->addLink(link));
        }
        for (const OxJetRelationship& r : m_image.relationships)
            check(m_writer->addRelationship(r));
        check(m_writer->commit());
    }

private:
    void check(bool ok) {
        if (!ok)
            writeError(m_writer->error());
    }

    const OxAccessFileImage& m_image;
    std::unique_ptr<OxJetWriter> m_writer;
};
}  // namespace

std::wstring OxFileAccessWriter::refusal(const OxJetDatabase& file) {
    const std::wstring tail = L", which writing the file anew would lose; it stays as it is.";
    if (file.format() != OxJetFormat::Jet4 && file.format() != OxJetFormat::Ace12)
        return std::wstring(L"Access files of version ") + versionName(file.format()) +
               L" cannot be written yet; it stays as it is.";
    for (const OxJetCatalogEntry& e : file.catalog()) {
        if (e.kind == OxJetObjectKind::Query)
            return L"The file holds saved queries (" + e.name + L")" + tail;
        if (e.kind == OxJetObjectKind::SystemTable && !(e.flags & kEngineTable))
            return L"The file holds Access's own table " + e.name + tail;
        if (e.kind != OxJetObjectKind::Table)
            continue;
        std::wstring error;
        auto def = file.tableDef(e, error);
        if (!def)
            return L"The table " + e.name + L" cannot be read (" + error + L"); the file stays " +
                   L"as it is.";
        for (const OxJetColumn& c : def->columns)
            if (!c.supported)
                return L"The column " + c.name + L" of the table " + e.name + L" is of a type " +
                       L"this provider does not read (" + c.unsupportedReason + L")" + tail;
    }
    if (holdsAccessObjects(file))
        return L"The file holds forms, reports, macros or modules" + tail;
    return {};
}

void OxFileAccessWriter::write(const std::wstring& target, const OxAccessFileImage& image) {
    if (!image.queries.empty())
        writeError(L"saved queries cannot be written yet (" + image.queries.front().name +
                   L"); the file stays as it is.");
    if (image.source) {
        const std::wstring why = refusal(*image.source);
        if (!why.empty())
            throw OxAdoProviderError(kUnspecified, why, 3027);
    }
    Writer writer(target, image);
    for (const OxAccessFileImage::Table& t : image.tables) writer.table(t);
    writer.finish();
}
