// Writes a table made from the input (column types, an index, Jet 4 or ACE 12, rows of values),
// file back and checks it: the writer either refuses with an error or writes a file the
// structure checker accepts and whose rows read back as written. The file is then
// rewritten with a row deleted, changed or added, and checked the same way (a refused
// change leaves it as it was).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetRewrite.h"
#include "platform/jet/OxJetRowEncoder.h"
#include "platform/jet/OxJetWriter.h"

namespace {
// Reads the input a byte at a time and yields zeros once it runs out, so even a short input
// describes a whole table and change.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Four bytes make one 32-bit number; the last is widened to uint32_t before the 24-bit shift.
    uint32_t number() { return byte() | byte() << 8 | byte() << 16 | uint32_t(byte()) << 24; }
    bool done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A column's type is one byte taken modulo these 13 entries.
const OxJetType kTypes[] = {OxJetType::Boolean,      OxJetType::Byte,      OxJetType::Integer,
                            OxJetType::Long,         OxJetType::Currency,  OxJetType::Single,
                            OxJetType::Double,       OxJetType::DateTime,  OxJetType::Binary,
                            OxJetType::Text,         OxJetType::OleObject, OxJetType::Memo,
                            OxJetType::ReplicationId};

OxJetValue makeValue(const OxJetColumn& c, Input& in) {
    OxJetValue v;
    // A byte that is a multiple of 5 (0, 5, 10, …) gives NULL, about one value in five.
    if (in.byte() % 5 == 0)
        return v;  // NULL
    const uint32_t n = in.number();
    switch (static_cast<OxJetType>(c.type)) {
        case OxJetType::Boolean:
            v.kind = OxJetValue::Boolean;
            v.boolean = n & 1;
            break;
        case OxJetType::Byte:
            v.kind = OxJetValue::Byte;
            v.byte = static_cast<uint8_t>(n);
            break;
        case OxJetType::Integer:
            v.kind = OxJetValue::Integer;
            v.integer = static_cast<int16_t>(n);
            break;
        case OxJetType::Long:
            v.kind = OxJetValue::Long;
            v.longValue = static_cast<int32_t>(n);
            break;
        case OxJetType::Currency:
            v.kind = OxJetValue::Currency;
            // The first number shifted by 20 is or-ed with a second one, so their bits overlap; n
            // 1 and a second number 0 give 1048576.
            v.bigInt = static_cast<int64_t>(static_cast<uint64_t>(n) << 20 | in.number());
            break;
        case OxJetType::Single:
            v.kind = OxJetValue::Single;
            // Copying the bits gives any float pattern, NaN and infinities included.
            std::memcpy(&v.single, &n, 4);
            break;
        case OxJetType::Double:
        case OxJetType::DateTime: {
            v.kind =
                c.type == uint8_t(OxJetType::Double) ? OxJetValue::Double : OxJetValue::DateTime;
            const uint64_t bits = static_cast<uint64_t>(n) << 32 | in.number();
            std::memcpy(&v.real, &bits, 8);
            break;
        }
        case OxJetType::ReplicationId:
            v.kind = OxJetValue::Guid;
            for (uint8_t& b : v.guid) b = in.byte();
            break;
        case OxJetType::Text:
        case OxJetType::Memo: {
            v.kind = OxJetValue::Text;
            // Text stays within the column size: size 20 and n 45 give 45 % 21 = 3 characters.
            // Memo runs up to 8999.
            const size_t length = c.type == uint8_t(OxJetType::Text) ? n % (c.size + 1) : n % 9000;
            for (size_t i = 0; i < length; ++i) {
                const uint8_t b = in.byte();
                // Bytes below 200 give printable ASCII 0x20 to 0x7E. Others give 0xC0 plus b % 64,
                // raised by 0x300 when b is odd: 201 gives 0x3C9.
                v.text.push_back(b < 200 ? static_cast<wchar_t>(0x20 + b % 95)
                                         : static_cast<wchar_t>(0xC0 + b % 64 + (b & 1) * 0x300));
            }
            break;
        }
        default:
            // Binary and OleObject land here, filled with 0x5A: Binary up to the column size,
            // OleObject up to 19999 bytes.
            v.kind = OxJetValue::Binary;
            v.bytes.resize(c.type == uint8_t(OxJetType::Binary) ? n % (c.size + 1) : n % 20000,
                           0x5A);
            break;
    }
    return v;
}

bool same(const OxJetValue& a, const OxJetValue& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
        case OxJetValue::Text:
            return a.text == b.text;
        case OxJetValue::Binary:
            return a.bytes == b.bytes;
        case OxJetValue::Guid:
            return std::memcmp(a.guid, b.guid, 16) == 0;
        case OxJetValue::Null:
            return true;
        case OxJetValue::Boolean:
            return a.boolean == b.boolean;
        default:
            // Other kinds match when bigInt agrees or the eight bytes of real do, so a NaN written
            // matches the same NaN read.
            return a.bigInt == b.bigInt || std::memcmp(&a.real, &b.real, 8) == 0;
    }
}

// The file holds a sound table Fuzz with exactly these rows, in order.
void expectRows(const std::wstring& path, const OxJetTableDef& def,
                const std::vector<std::vector<OxJetValue>>& rows) {
    std::wstring error;
    auto db = OxJetDatabase::open(path, {}, error);
    // The file must open and pass the structure checker before its rows are read.
    if (!db || !OxJetChecker::check(*db).ok())
        __builtin_trap();
    auto table = db->tableDef(L"Fuzz", error);
    auto cursor = db->openCursor(table);
    size_t r = 0;
    for (; cursor->next(); ++r) {
        // A row beyond the expected ones traps at once.
        if (r >= rows.size())
            __builtin_trap();
        for (size_t c = 0; c < def.columns.size(); ++c) {
            OxJetValue expected = rows[r][c];
            // Expected values go through the encoder's normalization for their column, and a NULL
            // Boolean reads back as false.
            OxJetRowEncoder::normalize(def.columns[c], expected);
            if (def.columns[c].type == uint8_t(OxJetType::Boolean) && expected.isNull()) {
                expected.kind = OxJetValue::Boolean;
                expected.boolean = false;
            }
            if (!same(cursor->value(c), expected))
                __builtin_trap();
        }
    }
    // The cursor must end without failing and after exactly the expected number of rows.
    if (cursor->failed() || r != rows.size())
        __builtin_trap();
}

// The change: what to do (delete, update, insert), to which row, with which values.
struct Change {
    uint8_t kind = 0;
    uint32_t row = 0;
    std::vector<OxJetValue> values;
};

void rewriteOneRow(const std::wstring& path, const OxJetTableDef& def,
                   const std::vector<std::vector<OxJetValue>>& rows, const Change& change) {
    std::wstring error;
    auto w = OxJetRewrite::open(path, error);
    if (!w)
        __builtin_trap();  // a file of ours opens for change
    auto cursor = w->source().openCursor(w->source().tableDef(L"Fuzz", error));
    std::vector<uint32_t> pointers;
    while (cursor->next()) pointers.push_back(cursor->rowPointer());
    if (pointers.size() != rows.size())
        __builtin_trap();
    std::vector<std::vector<OxJetValue>> expected = rows;
    const std::vector<OxJetValue>& values = change.values;
    // rows is never empty here, because the caller only rewrites when some rows were kept.
    const size_t r = change.row % rows.size();
    bool taken = false;
    switch (change.kind % 3) {
        case 0:
            taken = w->deleteRow(L"Fuzz", pointers[r]);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(r));
            break;
        case 1:
            taken = w->updateRow(L"Fuzz", pointers[r], values);
            expected[r] = values;
            break;
        default:
            taken = w->insertRow(L"Fuzz", values);
            expected.push_back(values);
            break;
    }
    // The change itself must be taken; only the commit may refuse it.
    if (!taken)
        __builtin_trap();
    // A failed commit must leave the file with the rows it held before.
    expectRows(path, def, w->commit() ? expected : rows);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    OxJetTableDef def;
    def.name = L"Fuzz";
    // One to ten columns, each sized 1 to 255.
    const size_t columns = 1 + in.byte() % 10;
    for (size_t i = 0; i < columns; ++i) {
        OxJetColumn c;
        c.name = L"C" + std::to_wstring(i);
        c.type = static_cast<uint8_t>(kTypes[in.byte() % std::size(kTypes)]);
        c.size = 1 + in.byte() % 255;
        c.compressedUnicode = true;
        def.columns.push_back(c);
    }
    // Bit 0 of shape adds an index, and bit 1 picks ACE 12 over Jet 4.
    const uint8_t shape = in.byte();  // an index; the format
    if (shape & 1) {
        OxJetIndex ix;
        ix.name = L"Ix";
        // The indexed column is chosen modulo the column count, so it always exists.
        ix.columns.push_back({in.byte() % columns, bool(in.byte() & 1)});
        def.indexes.push_back(ix);
    }
    Change change;
    // The change is read before the rows, so the rows take whatever bytes remain, up to 400 rows.
    change.kind = in.byte();
    change.row = in.number();
    for (const OxJetColumn& c : def.columns) change.values.push_back(makeValue(c, in));
    std::vector<std::vector<OxJetValue>> rows;
    while (!in.done() && rows.size() < 400) {
        rows.emplace_back();
        for (const OxJetColumn& c : def.columns) rows.back().push_back(makeValue(c, in));
    }

    char path[] = "/tmp/fuzz-jet-writer-XXXXXX.mdb";
    // mkstemps replaces the XXXXXX and keeps the 4-character .mdb suffix; the descriptor is closed
    // because the writer is given only the path.
    const int fd = ::mkstemps(path, 4);
    if (fd < 0)
        return 0;
    ::close(fd);
    std::wstring error;
    const std::wstring wpath(path, path + std::strlen(path));
    OxJetWriteOptions options;
    options.format = shape & 2 ? OxJetFormat::Ace12 : OxJetFormat::Jet4;
    auto w = OxJetWriter::create(wpath, options, error);
    bool written = w && w->addTable(def);
    std::vector<std::vector<OxJetValue>> kept;  // the rows the writer took
    // After the first refused row, written stays false and no later row is added, so kept holds
    // the accepted rows in order.
    for (auto& r : rows)
        if (written && w->addRow(r))
            kept.push_back(r);
        else
            written = false;
    // The commit runs only when every earlier step succeeded.
    written = written && w->commit();
    // The writer is released before the file is opened again for reading.
    w.reset();
    if (written) {
        expectRows(wpath, def, kept);
        if (!kept.empty())
            rewriteOneRow(wpath, def, kept, change);
    }
    ::unlink(path);
    return 0;
}
