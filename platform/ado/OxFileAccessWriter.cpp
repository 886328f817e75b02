/*
 * Writes a provider's in-memory image of an Access database to disk through the Jet writer or the
 * Jet rewrite. With no source file, writeNew builds a fresh file from the image's tables and their
 * rows, its links, relationships and queries, then commits it. With a source, Rewrite opens the
 * target and applies changes in a fixed order: queries first, then removed tables with their
 * relationships, then renames. Next it adds or reshapes each changed table and replaces its rows,
 * then rebuilds the links that changed, and only then commits. valueOf turns engine variants into
 * writer values, parsing decimals and GUIDs from text.
 */
#include "platform/ado/OxFileAccessWriter.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "platform/ado/OxAdoProvider.h"
#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/ado/OxJetSqlSavedQuery.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetPropertyBlob.h"
#include "platform/jet/OxJetRewrite.h"
#include "platform/jet/OxJetWriter.h"

namespace {
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Every refusal is the same provider error with a fixed prefix; [[noreturn]] lets callers such as
// valueOf end a branch without returning.
[[noreturn]] void writeError(const std::wstring& message) {
    throw OxAdoProviderError(kUnspecified, L"The Access file cannot be written: " + message, 3027);
}

// Indexed by the format's numeric value, so the names follow the order of the enum.
const wchar_t* versionName(OxJetFormat f) {
    static const wchar_t* const names[] = {L"Jet 3",  L"Jet 4",  L"ACE 12", L"ACE 14",
                                           L"ACE 15", L"ACE 16", L"ACE 17"};
    return names[static_cast<size_t>(f)];
}

// The magnitude of a decimal as the file keeps it, from its digits; false past 128 bits.
__extension__ typedef unsigned __int128 Magnitude;

// Accepts an optional sign, digits and at most one point. It gives false on any other character, a
// second point, no digit at all, a 29th digit after the point, or a magnitude past the limit.
// Example: "-12.50" gives magnitude 1250, scale 2, negative.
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
    // The 128 bits are split into four 32-bit words with the most significant in words[0]: w=3
    // takes the lowest word, and each step shifts 32 bits down.
    for (int w = 3; w >= 0; --w, m >>= 32) out.decimal.words[w] = static_cast<uint32_t>(m);
    out.decimal.scale = static_cast<uint8_t>(scale);
    out.decimal.negative = negative;
    return true;
}

// The bytes of a GUID from its text in braces, the inverse of OxJetValue::guidText.
bool guidOfText(const std::wstring& text, OxJetValue& out) {
    // Braces and hyphens are skipped wherever they stand, and any other non-hex character refuses.
    // The 32 hex digits are then read in pairs, and each pair's byte is placed where the order
    // table says.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::wstring hex;
    for (wchar_t c : text)
        if (std::iswxdigit(static_cast<wint_t>(c)))
            hex.push_back(c);
        else if (c != L'{' && c != L'}' && c != L'-')
            return false;
    // Any count other than 32 digits refuses, for example a GUID missing a group.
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
    // A default value stands for null: NULL and EMPTY return it unchanged.
    OxJetValue out;
    const auto type = static_cast<OxJetType>(column.type);
    switch (v.vt()) {
        case VT_NULL:
        case VT_EMPTY:
            return out;
        case VT_I8:
        case VT_I4:
            // Integers of either width go as BigInt, whatever the column type.
            out.kind = OxJetValue::BigInt;
            out.bigInt = v.vt() == VT_I8 ? v.llVal() : v.lVal();
            return out;
        case VT_R8:
            if (type == OxJetType::Numeric) {
                // The engine keeps decimals a double holds exactly as doubles.
                char buf[64];
                // The double is printed with the column's scale and read back: 12.5 in a scale-2
                // column prints as "12.50", which gives magnitude 1250 and scale 2.
                std::snprintf(buf, sizeof buf, "%.*f", column.scale, v.dblVal());
                if (!decimalOfText(OxText::fromUtf8(buf), out))
                    writeError(L"a value of the column " + column.name + L" is out of range");
                return out;
            }
            out.kind = OxJetValue::Double;
            out.real = v.dblVal();
            return out;
        case VT_BSTR:
            // Text is parsed for a Numeric or ReplicationId column; for any other column it goes
            // through as text, unchanged.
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
        // Byte arrays go as binary; any other variant type refuses.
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
    // A column takes the original's settings only when a column of the same name kept its type; a
    // changed type starts the column afresh.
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
        // A size is kept only for Text and Binary; other types get 0.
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
        // The provider models these: the writer stores them from the fields above (a kept
        // "Required" would outlive a column made nullable). The rest stay as kept.
        j.propertiesComplete = false;
        auto modelled = [](const std::wstring& name) {
            for (const wchar_t* m :
                 {L"Description", L"Required", L"AllowZeroLength", L"DefaultValue"})
                if (OxText::equalsNoCase(name, m))
                    return true;
            return false;
        };
        // The four modelled properties are removed from both lists and Description is added back
        // from the provider, so a description that was emptied really goes.
        std::erase_if(j.properties, [&](const auto& p) { return modelled(p.first); });
        std::erase_if(j.storedProperties, [&](const auto& p) { return modelled(p.name); });
        if (!c.description.empty()) {
            j.properties.emplace_back(L"Description", c.description);
            // A stored copy of Description is added only where the column already had stored
            // properties.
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
            // Index columns become positions in this definition; a name that is not among the
            // columns refuses the write.
            const int at = def.columnIndex(name);
            if (at < 0)
                writeError(L"the index " + i.name + L" names no column " + name);
            j.columns.push_back({static_cast<size_t>(at), descending});
        }
        def.indexes.push_back(std::move(j));
    }
    return def;
}

// The next row of an image's table as the writer takes it; false after the last.
bool nextRow(const OxAccessFileImage::Table& t, std::vector<OxVariant>& read,
             std::vector<OxJetValue>& out) {
    // A table with no row callback has no rows. Missing trailing values become null, and extra
    // values read are ignored.
    if (!t.rows || !t.rows(read))
        return false;
    const std::vector<OxFileColumn>& columns = t.definition.columns;
    out.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        out[i] = i < read.size() ? valueOf(columns[i], read[i]) : OxJetValue();
    return true;
}

OxJetLink linkOf(const OxFileTable& link) {
    OxJetLink out;
    out.name = link.name;
    out.foreignName = link.linkRemote;
    out.database = link.linkSource;
    out.connect = link.linkConnect;
    return out;
}

// A view the provider made, as the catalog's query rows.
OxJetQuery queryOf(const OxFileTable& view) {
    // Only the VIEW kind becomes a saved query; any other kind refuses.
    if (view.kind != L"VIEW")
        writeError(L"the procedure " + view.name + L" cannot be written");
    std::vector<OxJetSqlSavedQuery::Row> rows;
    try {
        // The view's SQL is parsed and its select turned into catalog rows; a parser error becomes
        // a write error.
        rows = OxJetSqlSavedQuery::rowsOf(*OxJetSqlParser::parse(view.definition).select);
    } catch (const OxJetSqlError& e) {
        writeError(e.message());
    }
    // An empty string leaves the value null, so a row with no Name2 stores null there.
    auto text = [](OxJetValue& v, const std::wstring& s) {
        if (!s.empty()) {
            v.kind = OxJetValue::Text;
            v.text = s;
        }
    };
    OxJetQuery q;
    q.name = view.name;
    for (const auto& r : rows) {
        // Attribute, Order, Name1, Name2, Expression, Flag, LvExtra.
        std::vector<OxJetValue> values(7);
        // Order (index 1) and LvExtra (index 6) stay null; Flag is set only when the row has one.
        values[0].kind = OxJetValue::Byte;
        values[0].byte = static_cast<uint8_t>(r.attribute);
        text(values[2], r.name1);
        text(values[3], r.name2);
        text(values[4], r.expression);
        if (r.hasFlag) {
            values[5].kind = OxJetValue::Integer;
            values[5].integer = static_cast<int16_t>(r.flag);
        }
        q.rows.push_back(std::move(values));
    }
    return q;
}

// Whether the image's query must be written anew.
bool isNew(const OxFileTable& query, const OxAccessFileImage& image) {
    // New when marked changed, when there is no source file, or when the source has no entry of
    // that name.
    return query.changed || !image.source || !image.source->find(query.name);
}

// A new file, made whole by the writer.
void writeNew(const std::wstring& target, const OxAccessFileImage& image) {
    // Tables and their rows are written first, then links, relationships and queries, and the file
    // is committed last.
    OxJetWriteOptions options;
    options.format = image.format;
    options.password = image.password;
    std::wstring error;
    auto writer = OxJetWriter::create(target, options, error);
    if (!writer)
        writeError(error);
    // Any false result from the writer refuses with the writer's own error text.
    auto check = [&](bool ok) {
        if (!ok)
            writeError(writer->error());
    };
    std::vector<OxVariant> read;
    std::vector<OxJetValue> row;
    for (const OxAccessFileImage::Table& t : image.tables) {
        check(writer->addTable(definitionOf(t.definition, nullptr)));
        while (nextRow(t, read, row)) check(writer->addRow(row));
    }
    for (const OxFileTable& l : image.links) check(writer->addLink(linkOf(l)));
    for (const OxJetRelationship& r : image.relationships) check(writer->addRelationship(r));
    for (const OxFileTable& q : image.queries) check(writer->addQuery(queryOf(q)));
    check(writer->commit());
}

// Empty when the column has no Description property.
std::wstring descriptionOf(const OxJetColumn& c) {
    for (const auto& [name, value] : c.properties)
        if (OxText::equalsNoCase(name, L"Description"))
            return value;
    return {};
}

// Whether the file's column already is what the provider describes (fields it does not
// model for the column's type are not compared).
bool sameColumn(const OxJetColumn& was, const OxJetColumn& now) {
    // Which fields count depends on the type: a Long column whose stored size differs still counts
    // as the same, while a Text column's size and zero-length setting must match.
    const auto type = static_cast<OxJetType>(now.type);
    const bool text = type == OxJetType::Text || type == OxJetType::Memo;
    return was.name == now.name && was.type == now.type && was.required == now.required &&
           was.autoNumber == now.autoNumber && was.defaultValue == now.defaultValue &&
           descriptionOf(was) == descriptionOf(now) &&
           ((type != OxJetType::Text && type != OxJetType::Binary) || was.size == now.size) &&
           (type != OxJetType::Numeric ||
            (was.precision == now.precision && was.scale == now.scale)) &&
           (!text || (was.allowZeroLength == now.allowZeroLength &&
                      was.compressedUnicode == now.compressedUnicode));
}

// std::equal over both ranges is false when the lengths differ, and indexes are compared by
// position, so a reordered list counts as changed.
bool sameIndexes(const std::vector<OxJetIndex>& was, const std::vector<OxJetIndex>& now) {
    auto same = [](const OxJetIndex& a, const OxJetIndex& b) {
        if (a.name != b.name || a.primary != b.primary || a.unique != b.unique ||
            a.foreignKey != b.foreignKey || a.ignoreNulls != b.ignoreNulls ||
            a.required != b.required || a.columns.size() != b.columns.size())
            return false;
        for (size_t k = 0; k < a.columns.size(); ++k)
            if (a.columns[k].column != b.columns[k].column ||
                a.columns[k].descending != b.columns[k].descending)
                return false;
        return true;
    };
    return std::equal(was.begin(), was.end(), now.begin(), now.end(), same);
}

// True when the relationship uses, on either side, a column of this table at or after fromColumn;
// reshape drops and re-adds exactly those columns.
bool touches(const OxJetRelationship& r, const OxJetTableDef& def, size_t fromColumn) {
    for (const auto& [column, referenced] : r.columns)
        for (size_t i = fromColumn; i < def.columns.size(); ++i)
            if ((OxText::equalsNoCase(r.table, def.name) &&
                 OxText::equalsNoCase(column, def.columns[i].name)) ||
                (OxText::equalsNoCase(r.referencedTable, def.name) &&
                 OxText::equalsNoCase(referenced, def.columns[i].name)))
                return true;
    return false;
}

// An existing file changed through the whole-file rewrite, which carries over what the
// provider does not model (saved queries, the application's tables and documents,
// properties, the password, unchanged tables as stored).
class Rewrite {
public:
    // Opening fails before anything changes, and the message says the file stays as it is.
    explicit Rewrite(const std::wstring& target) {
        std::wstring error;
        m_rewrite = OxJetRewrite::open(target, error);
        if (!m_rewrite)
            throw OxAdoProviderError(kUnspecified, refusalText(error), 3027);
    }

    static std::wstring refusalText(const std::wstring& error) {
        return L"The Access file cannot be written: " + error + L"; it stays as it is.";
    }

    // Renames run after the drops, so a removed table's name is free for a renamed one. Tables
    // marked unchanged are skipped entirely and keep their stored rows.
    void apply(const OxAccessFileImage& image) {
        dropQueries(image);
        dropTables(image);
        renameTables(image);
        for (const OxAccessFileImage::Table& t : image.tables) {
            if (t.unchanged)
                continue;
            // A table without an original name is new and added whole; an existing one is reshaped
            // in place.
            if (t.originalName.empty())
                check(m_rewrite->addTable(definitionOf(t.definition, nullptr)));
            else
                reshape(t.definition);
            // Every changed table has its rows replaced, pulled one by one through nextRow; the
            // lambda owns its read buffer and reuses it on each call.
            check(m_rewrite->replaceRows(
                t.definition.name,
                [&t, read = std::vector<OxVariant>()](std::vector<OxJetValue>& row) mutable {
                    return nextRow(t, read, row);
                }));
        }
        relink(image);
    }

    void commit() { check(m_rewrite->commit()); }

private:
    void check(bool ok) {
        if (!ok)
            writeError(m_rewrite->error());
    }

    // Queries the image no longer holds go; changed ones are made again.
    void dropQueries(const OxAccessFileImage& image) {
        // A stored query survives only when the image holds one of that name that is not new.
        // Every new one is then added, so a changed query is dropped and added again.
        for (const OxJetCatalogEntry& e : m_rewrite->source().catalog())
            if (e.kind == OxJetObjectKind::Query &&
                std::none_of(image.queries.begin(), image.queries.end(), [&](const OxFileTable& q) {
                    return OxText::equalsNoCase(q.name, e.name) && !isNew(q, image);
                }))
                check(m_rewrite->dropQuery(e.name));
        for (const OxFileTable& q : image.queries)
            if (isNew(q, image))
                check(m_rewrite->addQuery(queryOf(q)));
    }

    // Tables the image no longer holds go, with the relationships they are part of.
    void dropTables(const OxAccessFileImage& image) {
        // Tables are matched on originalName ignoring case, so a table about to be renamed is
        // kept. Relationships are fetched and copied again for each dropped table before any is
        // dropped from the file.
        for (const std::wstring& name : m_rewrite->tableNames()) {
            const bool kept = std::any_of(
                image.tables.begin(), image.tables.end(),
                [&](const auto& t) { return OxText::equalsNoCase(t.originalName, name); });
            if (kept)
                continue;
            const std::vector<OxJetRelationship> relationships = m_rewrite->relationships();
            for (const OxJetRelationship& r : relationships)
                if (OxText::equalsNoCase(r.table, name) ||
                    OxText::equalsNoCase(r.referencedTable, name))
                    check(m_rewrite->dropRelationship(r.name));
            check(m_rewrite->dropTable(name));
        }
    }

    // Through names of their own first, so that tables may swap names.
    void renameTables(const OxAccessFileImage& image) {
        // Each renamed table first moves to an unused OxRenamingN name, and then all move to their
        // final names, so tables A and B can swap names without a clash.
        std::vector<std::pair<std::wstring, const OxFileTable*>> renamed;
        for (const OxAccessFileImage::Table& t : image.tables) {
            if (t.originalName.empty() || t.originalName == t.definition.name)
                continue;
            std::wstring passing;
            for (size_t n = renamed.size(); passing.empty() || m_rewrite->table(passing); ++n)
                passing = L"OxRenaming" + std::to_wstring(n);
            check(m_rewrite->renameTable(t.originalName, passing));
            renamed.emplace_back(passing, &t.definition);
        }
        for (const auto& [passing, definition] : renamed)
            check(m_rewrite->renameTable(passing, definition->name));
    }

    // The file's table given the provider's columns and indexes. Columns keep their places:
    // from the first one that differs, the rest are made again in order.
    void reshape(const OxFileTable& table) {
        // reshape runs after renameTables, so the lookup uses the table's final name.
        const OxJetTableDef* found = m_rewrite->table(table.name);
        if (!found)
            writeError(L"the file holds no table " + table.name);
        const OxJetTableDef was = *found;
        const OxJetTableDef now = definitionOf(table, &was);
        // Counts the leading columns that already match. With five columns where the third
        // changed, same is 2, and columns three to five are dropped from the end and re-added in
        // order.
        size_t same = 0;
        while (same < was.columns.size() && same < now.columns.size() &&
               sameColumn(was.columns[same], now.columns[same]))
            ++same;
        const bool columnsSame = same == was.columns.size() && same == now.columns.size();
        // Nothing is done when every column and every index matches.
        if (columnsSame && sameIndexes(was.indexes, now.indexes))
            return;
        // Only relationships that touch the columns about to be remade are moved; when all columns
        // match, only the indexes are rebuilt.
        std::vector<OxJetRelationship> moved;
        if (!columnsSame)
            for (const OxJetRelationship& r : m_rewrite->relationships())
                if (touches(r, was, same))
                    moved.push_back(r);
        for (const OxJetRelationship& r : moved) check(m_rewrite->dropRelationship(r.name));
        // All old indexes are dropped before any column changes, and the whole new list is added
        // afterwards.
        for (const OxJetIndex& ix : was.indexes) check(m_rewrite->dropIndex(was.name, ix.name));
        for (size_t i = was.columns.size(); i > same; --i)
            check(m_rewrite->dropColumn(was.name, was.columns[i - 1].name));
        for (size_t i = same; i < now.columns.size(); ++i)
            check(m_rewrite->addColumn(was.name, now.columns[i]));
        for (const OxJetIndex& ix : now.indexes) check(m_rewrite->addIndex(was.name, ix));
        // A moved relationship is restored only if each of its columns on this table still exists
        // by name; otherwise the write refuses.
        for (const OxJetRelationship& r : moved) {
            for (const auto& [column, referenced] : r.columns)
                if ((OxText::equalsNoCase(r.table, was.name) && now.columnIndex(column) < 0) ||
                    (OxText::equalsNoCase(r.referencedTable, was.name) &&
                     now.columnIndex(referenced) < 0))
                    writeError(L"the relationship " + r.name + L" names a column the table " +
                               was.name + L" no longer has");
            check(m_rewrite->addRelationship(r));
        }
    }

    // Links whose target changed are made again; the others keep what the file stores.
    void relink(const OxAccessFileImage& image) {
        // Each image link can match at most one stored link, and kept marks those already matched.
        // A stored link whose name, source, connect string or foreign name differs is dropped, and
        // the image's link is added afterwards.
        std::vector<bool> kept(image.links.size(), false);
        for (const OxJetCatalogEntry& e : m_rewrite->source().catalog()) {
            if (e.kind != OxJetObjectKind::LinkedTable &&
                e.kind != OxJetObjectKind::LinkedOdbcTable)
                continue;
            bool found = false;
            for (size_t i = 0; i < image.links.size() && !found; ++i) {
                const OxFileTable& l = image.links[i];
                found = !kept[i] && l.name == e.name && l.linkSource == e.linkedDatabase &&
                        l.linkConnect == e.connect && l.linkRemote == e.foreignName;
                kept[i] = kept[i] || found;
            }
            if (!found)
                check(m_rewrite->dropLink(e.name));
        }
        for (size_t i = 0; i < image.links.size(); ++i) {
            const OxFileTable& l = image.links[i];
            if (!kept[i])
                check(m_rewrite->addLink(linkOf(l)));
        }
    }

    std::unique_ptr<OxJetRewrite> m_rewrite;
};
}  // namespace

// Empty means the file can be written, because the rewrite opened it. Otherwise a file that opens
// in a format other than Jet 4 or ACE 12 is refused by its version name, and any other case
// reports the rewrite's own error.
std::wstring OxFileAccessWriter::refusal(const std::wstring& path) {
    std::wstring error;
    if (OxJetRewrite::open(path, error))
        return {};
    std::wstring unused;
    auto file = OxJetDatabase::open(path, {}, unused);
    if (file && file->format() != OxJetFormat::Jet4 && file->format() != OxJetFormat::Ace12)
        return std::wstring(L"Access files of version ") + versionName(file->format()) +
               L" cannot be written yet; it stays as it is.";
    return Rewrite::refusalText(error);
}

// With no source, a new file is built from scratch; otherwise the existing target is rewritten,
// and commit is reached only when every step of apply succeeded.
void OxFileAccessWriter::write(const std::wstring& target, const OxAccessFileImage& image) {
    if (!image.source) {
        writeNew(target, image);
        return;
    }
    Rewrite rewrite(target);
    rewrite.apply(image);
    rewrite.commit();
}
