#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The records the reader hands out: what the file says about its format, its objects,
// and the columns and indexes of a table. Plain data, copied freely.

enum class OxJetFormat : uint8_t { Jet3, Jet4, Ace12, Ace14, Ace15, Ace16, Ace17 };

// Column types by the code the file stores.
enum class OxJetType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    OleObject = 0x0B,
    Memo = 0x0C,
    ReplicationId = 0x0F,
    Numeric = 0x10,
    Complex = 0x12,  // attachments, multi-value fields, memo version history
    BigInt = 0x13,
    DateTimeExtended = 0x14,
};

using OxJetProperties = std::vector<std::pair<std::wstring, std::wstring>>;

// A property as the file stores it: its value's type code and bytes. A rewrite carries
// these over untouched.
struct OxJetStoredProperty {
    std::wstring name;
    uint8_t type = 0;
    bool ddl = false;  // set through data definition, not by a user
    std::vector<uint8_t> data;
};

struct OxJetColumn {
    std::wstring name;
    uint8_t type = 0;  // an OxJetType code, or an unknown one
    // False for types this reader does not decode (attachments, multi-value and
    // calculated fields, extended dates, unknown codes): their values come back as
    // OxJetValue::Unsupported, and unsupportedReason says why.
    bool supported = true;
    std::wstring unsupportedReason;
    // An unsupported fixed-width column whose values are kept as their stored bytes
    // (OxJetValue::Unsupported with `bytes`), so a rewrite can carry them.
    bool carriedRaw = false;
    uint32_t complexId = 0;  // a complex column: its entry in MSysComplexColumns
    uint32_t size = 0;       // the field size: characters for text, bytes for other types
    uint8_t precision = 0;
    uint8_t scale = 0;
    bool required = false;  // from the Required property; files without properties say nullable
    bool allowZeroLength = true;
    bool autoNumber = false;  // a Long counter
    bool autoGuid = false;    // a replication ID the engine fills in
    bool compressedUnicode = false;
    bool hyperlink = false;
    bool calculated = false;
    uint16_t sortOrder = 0x0409;  // the locale of the column's order ("General" is 0x0409)
    uint8_t sortVersion = 0;      // text: 0 "General Legacy", 1 "General" (ACE 14 and later)
    uint8_t otherFlags = 0;       // flag bits kept as stored (0x10, 0x20; 0x04 of a complex column)
    uint8_t otherExtFlags = 0;    // likewise of the second flag byte (0x08, 0x10)
    std::optional<std::wstring> defaultValue;           // the expression text, as the file keeps it
    OxJetProperties properties;                         // every stored property, as text
    std::vector<OxJetStoredProperty> storedProperties;  // the same, as stored (when read)
    // storedProperties are all the column has (a column carried over from a file): the
    // writer adds none of its own (Required, AllowZeroLength, DefaultValue).
    bool propertiesComplete = false;
    int propertyBlock = -1;  // the place of its block among the columns' when stored; -1: none

    // Where the values sit in a row.
    uint16_t number = 0;        // bit of the null mask
    uint16_t displayIndex = 0;  // its place when the table is shown (0 in the engine's tables)
    uint16_t varIndex = 0;      // slot in the variable-length table
    uint16_t fixedOffset = 0;
    uint16_t length = 0;  // stored length in bytes
    bool fixed = false;
    uint32_t longValuePages = 0;  // Memo and OLE: the map of the pages their values use
    uint32_t longValueRoom = 0;   // ... and of those with room
};

struct OxJetIndexColumn {
    size_t column = 0;  // position in OxJetTableDef::columns
    bool descending = false;
};

struct OxJetIndex {
    std::wstring name;
    std::vector<OxJetIndexColumn> columns;  // in key order
    bool primary = false;
    bool unique = false;
    bool foreignKey = false;  // the engine's own index behind a relationship
    bool ignoreNulls = false;
    bool required = false;
    // Where the index's entries are kept (several indexes may share them).
    uint32_t data = 0;        // the number of the index data
    uint32_t rootPage = 0;    // its first page
    uint32_t pagesMap = 0;    // the map of its pages (row | page << 8)
    uint32_t entryCount = 0;  // the entries the definition counts
    uint8_t flags = 0;        // as stored
};

struct OxJetTableDef {
    std::wstring name;
    uint32_t page = 0;            // the definition's first page
    uint32_t rowCount = 0;        // the count the definition keeps (may be stale)
    uint32_t nextAutoNumber = 0;  // the next Long counter value
    std::vector<OxJetColumn> columns;
    std::vector<OxJetIndex> indexes;
    OxJetProperties properties;
    std::vector<OxJetStoredProperty> storedProperties;
    uint32_t ownedPagesMap = 0;    // row and page of the map of the table's data pages
    uint32_t freePagesMap = 0;     // ... of its pages with room
    uint16_t variableColumns = 0;  // rows carry a table of variable offsets when non-zero
    std::wstring propertyError;    // why the stored properties could not be read, if so
    uint16_t propertiesAfter = 0;  // how many column blocks precede the table's own when stored

    // The column of that name (case-insensitive), or nullptr.
    const OxJetColumn* column(std::wstring_view name) const;
    // Its position, or -1.
    int columnIndex(std::wstring_view name) const;
};

// Who owns a catalog entry (its Owner) and what each account may do with it (its rows of
// MSysACEs), as a file kept them. Opaque here: carried, never interpreted.
struct OxJetAccess {
    struct Entry {
        std::vector<uint8_t> sid;
        int32_t rights = 0;  // ACM
        bool inheritable = false;
    };
    std::vector<uint8_t> owner;
    std::vector<Entry> entries;
};

// A relationship between two tables, as MSysRelationships keeps it.
struct OxJetRelationship {
    std::wstring name;
    std::wstring table;            // the table whose columns refer to the other
    std::wstring referencedTable;  // the table referred to
    std::vector<std::pair<std::wstring, std::wstring>> columns;  // (column, referenced column)
    uint32_t flags = 0;
    bool enforced = true;  // referential integrity
    bool oneToOne = false;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    bool cascadeNulls = false;        // deleting a referenced row sets the columns to NULL
    std::vector<uint8_t> properties;  // its catalog entry's property blob, as stored
    OxJetAccess access;
};

enum class OxJetObjectKind : uint8_t {
    Table,
    SystemTable,
    Query,
    LinkedTable,      // a table in another Access file
    LinkedOdbcTable,  // a table behind an ODBC connect string
};

// The Type of a catalog (MSysObjects) row.
namespace OxJetCatalogType {
constexpr int16_t Table = 1;
constexpr int16_t Database = 2;
constexpr int16_t Container = 3;
constexpr int16_t OdbcLink = 4;
constexpr int16_t Query = 5;
constexpr int16_t Link = 6;
constexpr int16_t Relationship = 8;
constexpr int16_t DatabaseDocument = -32757;  // SummaryInfo, UserDefined, AccessLayout
}  // namespace OxJetCatalogType

struct OxJetCatalogEntry {
    std::wstring name;
    OxJetObjectKind kind = OxJetObjectKind::Table;
    int32_t id = 0;
    int32_t parentId = 0;
    int16_t rawType = 0;
    uint32_t flags = 0;
    bool hidden = false;
    uint32_t definitionPage = 0;        // local tables only
    std::wstring linkedDatabase;        // linked tables: the file (or ODBC database) they point to
    std::wstring connect;               // linked tables: the connect string
    std::wstring foreignName;           // linked tables: the table's name in the target
    std::vector<uint8_t> propertyBlob;  // the stored properties, parsed with the definition
    std::wstring propertyError;         // set when the catalog's properties were damaged
};

// Throws OxJetError when the engine would refuse the name of a table, column or index
// (what is "table", "column", "index"): empty, longer than 64 characters, a leading space,
// a control character or one of . ! ` [ ].
void oxJetCheckName(const std::wstring& name, const wchar_t* what);

// The stored width of a fixed-width type, 0 for variable types and Yes/No.
uint16_t oxJetFixedWidth(uint8_t type);

// Short English names ("Text", "Long Integer", "Currency", ...); "Unknown" for other codes.
const wchar_t* oxJetTypeName(uint8_t type);
const wchar_t* oxJetObjectKindName(OxJetObjectKind kind);
