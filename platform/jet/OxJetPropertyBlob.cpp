#include "platform/jet/OxJetPropertyBlob.h"

#include <cstring>
#include <cwchar>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetText.h"
#include "platform/jet/OxJetValue.h"

namespace {
constexpr uint16_t kNamesBlock = 0x80;

std::wstring valueText(uint8_t type, const uint8_t* p, size_t size, OxJetText& text) {
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Text:
        case OxJetType::Memo:
            return text.decode(p, size);
        case OxJetType::Boolean:
            return size >= 1 && p[0] ? L"True" : L"False";
        case OxJetType::ReplicationId:
            if (size == 16)
                return OxJetValue::guidText(p);
            break;
        case OxJetType::DateTime:
        case OxJetType::Double:
            if (size == 8) {
                OxJetValue v;
                v.kind = type == 8 ? OxJetValue::DateTime : OxJetValue::Double;
                v.real = OxJetBytes::f64(p);
                return v.toText();
            }
            break;
        default:
            break;
    }
    // Whole numbers by their stored width; anything else as hex.
    if (size == 1)
        return std::to_wstring(p[0]);
    if (size == 2)
        return std::to_wstring(static_cast<int16_t>(OxJetBytes::u16(p)));
    if (size == 4)
        return std::to_wstring(static_cast<int32_t>(OxJetBytes::u32(p)));
    std::wstring hex;
    OxJetValue::appendHex(hex, p, size);
    return hex;
}
}  // namespace

std::vector<OxJetPropertyBlob::Block> OxJetPropertyBlob::parse(const std::vector<uint8_t>& blob,
                                                               bool jet3, uint16_t codePage) {
    std::vector<Block> blocks;
    if (blob.empty())
        return blocks;
    if (blob.size() < 4 ||
        (std::memcmp(blob.data(), "MR2", 4) != 0 && std::memcmp(blob.data(), "KKD", 4) != 0))
        throw OxJetError(L"damaged file: a property block has an unknown signature");
    OxJetText text(jet3 ? codePage : 0);
    const OxJetBytes::View all(blob.data(), blob.size());
    std::vector<std::wstring> names;
    std::wstring scratch;
    auto readName = [&](size_t& pos, size_t end) {
        const uint16_t len = all.u16(pos, L"a property name");
        if (pos + 2 + len > end)
            throw OxJetError(L"damaged file: a property name runs past its block");
        const uint8_t* p = all.at(pos + 2, len, L"a property name");
        if (jet3)
            text.decode(p, len, scratch);
        else
            OxJetText::decodeUtf16(p, len, scratch);
        pos += 2 + len;
        return scratch;
    };
    size_t pos = 4;
    while (pos < blob.size()) {
        const uint32_t blockSize = all.u32(pos, L"a property block");
        const uint16_t type = all.u16(pos + 4, L"a property block");
        if (blockSize < 6 || blockSize > blob.size() - pos)
            throw OxJetError(L"damaged file: a property block has a bad length");
        const size_t end = pos + blockSize;
        size_t p = pos + 6;
        if (type == kNamesBlock) {
            while (p < end) names.push_back(readName(p, end));
        } else {
            Block block;
            block.isColumn = type == 1;
            const size_t nameStart = p;
            const uint32_t nameBlock = all.u32(p, L"a property block name");
            if (nameBlock < 4 || nameBlock > end - nameStart)
                throw OxJetError(L"damaged file: a property block name has a bad length");
            p += 4;
            if (nameBlock >= 6)
                block.objectName = readName(p, nameStart + nameBlock);
            p = nameStart + nameBlock;
            while (p + 8 <= end) {
                const uint16_t len = all.u16(p, L"a property");
                const uint8_t dataType = all.u8(p + 3, L"a property");
                const uint16_t nameIndex = all.u16(p + 4, L"a property");
                const uint16_t dataSize = all.u16(p + 6, L"a property");
                if (len < 8 || len > end - p || dataSize > len - 8)
                    throw OxJetError(L"damaged file: a property has a bad length");
                if (nameIndex >= names.size())
                    throw OxJetError(L"damaged file: a property refers to an unknown name");
                const uint8_t* data = all.at(p + 8, dataSize, L"a property");
                block.values.emplace_back(names[nameIndex],
                                          valueText(dataType, data, dataSize, text));
                block.stored.push_back({names[nameIndex], dataType,
                                        all.u8(p + 2, L"a property") != 0,
                                        std::vector<uint8_t>(data, data + dataSize)});
                p += len;
            }
            blocks.push_back(std::move(block));
        }
        pos = end;
    }
    return blocks;
}

namespace {
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    OxJetBytes::put32(out.data() + at, v);
}

void putName(std::vector<uint8_t>& out, const std::wstring& name) {
    const std::u16string u = OxText::toUtf16(name);
    putU16(out, static_cast<uint16_t>(u.size() * 2));
    for (char16_t c : u) putU16(out, static_cast<uint16_t>(c));
}
}  // namespace

std::vector<uint8_t> OxJetPropertyBlob::build(const std::vector<Block>& blocks) {
    std::vector<std::wstring> names;
    auto nameIndex = [&](const std::wstring& name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return static_cast<uint16_t>(i);
        names.push_back(name);
        return static_cast<uint16_t>(names.size() - 1);
    };
    std::vector<uint8_t> body;
    for (const Block& block : blocks) {
        if (block.stored.empty())
            continue;
        const size_t start = body.size();
        body.resize(start + 6);
        OxJetBytes::put16(&body[start + 4], block.isColumn ? 1 : 0);
        const size_t nameStart = body.size();
        body.resize(nameStart + 4);
        putName(body, block.objectName);
        putU32(body, nameStart, static_cast<uint32_t>(body.size() - nameStart));
        for (const Stored& s : block.stored) {
            if (s.data.size() > 0xFFFF - 8)
                throw OxJetError(oxFormat(L"the property %s is too long to store", s.name));
            putU16(body, static_cast<uint16_t>(8 + s.data.size()));
            body.push_back(s.ddl ? 1 : 0);
            body.push_back(s.type);
            putU16(body, nameIndex(s.name));
            putU16(body, static_cast<uint16_t>(s.data.size()));
            body.insert(body.end(), s.data.begin(), s.data.end());
        }
        putU32(body, start, static_cast<uint32_t>(body.size() - start));
    }
    if (body.empty())
        return {};
    std::vector<uint8_t> out{'M', 'R', '2', 0};
    const size_t start = out.size();
    out.resize(start + 6);
    OxJetBytes::put16(&out[start + 4], kNamesBlock);
    for (const std::wstring& n : names) putName(out, n);
    putU32(out, start, static_cast<uint32_t>(out.size() - start));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

OxJetPropertyBlob::Stored OxJetPropertyBlob::fromText(const std::wstring& name,
                                                      const std::wstring& value) {
    Stored s;
    s.name = name;
    s.ddl = true;
    static const wchar_t* const kBooleans[] = {L"Required", L"AllowZeroLength",
                                               L"UnicodeCompression", L"ColumnHidden"};
    for (const wchar_t* b : kBooleans)
        if (OxText::equalsNoCase(name, b)) {
            s.type = static_cast<uint8_t>(OxJetType::Boolean);
            s.data.push_back(OxText::equalsNoCase(value, L"True") || value == L"1" ? 1 : 0);
            return s;
        }
    if (OxText::equalsNoCase(name, L"DecimalPlaces")) {
        s.type = static_cast<uint8_t>(OxJetType::Byte);
        s.data.push_back(value == L"Auto"
                             ? 0xFF
                             : static_cast<uint8_t>(std::wcstoul(value.c_str(), nullptr, 10)));
        return s;
    }
    const bool expression = OxText::equalsNoCase(name, L"DefaultValue") ||
                            OxText::equalsNoCase(name, L"ValidationRule");
    s.type = static_cast<uint8_t>(expression ? OxJetType::Memo : OxJetType::Text);
    for (char16_t c : OxText::toUtf16(value)) putU16(s.data, static_cast<uint16_t>(c));
    return s;
}
