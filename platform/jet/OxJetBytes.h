#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/jet/OxJetError.h"

// Little-endian reads from a buffer whose size the caller checked; the checked variants
// throw OxJetError when the field runs past the end.
namespace OxJetBytes {
inline uint8_t u8(const uint8_t* p) {
    return p[0];
}
inline uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t u24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}
inline uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline double f64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Little-endian writes into a buffer the caller sized.
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put24(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline void put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}
// Big-endian, as index keys and their row pointers are kept.
inline void putBE(uint8_t* p, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline uint64_t getBE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// A bounded view: every read names its offset and fails cleanly past the end.
class View {
public:
    View(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t size() const { return m_size; }
    const uint8_t* data() const { return m_data; }
    bool has(size_t offset, size_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    const uint8_t* at(size_t offset, size_t length, const wchar_t* what) const {
        if (!has(offset, length))
            throw OxJetError(std::wstring(L"damaged file: ") + what + L" lies outside its page");
        return m_data + offset;
    }
    uint8_t u8(size_t offset, const wchar_t* what) const { return *at(offset, 1, what); }
    uint16_t u16(size_t offset, const wchar_t* what) const {
        return OxJetBytes::u16(at(offset, 2, what));
    }
    uint32_t u32(size_t offset, const wchar_t* what) const {
        return OxJetBytes::u32(at(offset, 4, what));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};
}  // namespace OxJetBytes
