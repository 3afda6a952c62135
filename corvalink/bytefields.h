// Field accessors over the bytes of one record (a datagram, a header, a section).
//
// Every record of the library is read and written through these, never by casting a
// packed struct over received bytes. Each access names its byte order and is checked
// against the record's size:
//   - a plain read out of range yields 0 (an empty text, an all-zero MAC);
//   - a write out of range changes nothing and returns false;
//   - the `try...` reads return std::nullopt out of range, for callers that must tell
//     "the field is 0" from "the record is too short".
// A field either fits whole or is not touched at all: there are no partial accesses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corva {

using ByteSpan = std::span<uint8_t>;
using ConstByteSpan = std::span<const uint8_t>;
using MacAddress = std::array<uint8_t, 6>;

enum class ByteOrder { Big, Little };

// True when `width` bytes at `offset` lie inside a record of `size` bytes (overflow-safe).
constexpr bool Fits(size_t size, size_t offset, size_t width)
{
    return offset <= size && width <= size - offset;
}
constexpr bool Fits(ConstByteSpan record, size_t offset, size_t width)
{
    return Fits(record.size(), offset, width);
}

namespace detail {

template <size_t Width>
struct UIntOf;
template <>
struct UIntOf<1> { using type = uint8_t; };
template <>
struct UIntOf<2> { using type = uint16_t; };
template <>
struct UIntOf<4> { using type = uint32_t; };
template <>
struct UIntOf<8> { using type = uint64_t; };

template <size_t Width, ByteOrder Order>
constexpr std::optional<typename UIntOf<Width>::type> Get(ConstByteSpan r, size_t off)
{
    using T = typename UIntOf<Width>::type;
    if (!Fits(r, off, Width))
        return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < Width; ++i) {
        const size_t at = Order == ByteOrder::Big ? off + i : off + Width - 1 - i;
        v = (v << 8) | r[at];
    }
    return static_cast<T>(v);
}

template <size_t Width, ByteOrder Order>
constexpr bool Set(ByteSpan r, size_t off, typename UIntOf<Width>::type value)
{
    if (!Fits(r.size(), off, Width))
        return false;
    uint64_t v = value;
    for (size_t i = 0; i < Width; ++i) {
        const size_t at = Order == ByteOrder::Big ? off + Width - 1 - i : off + i;
        r[at] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
    return true;
}

}  // namespace detail

// --- integers, checked form ---
constexpr std::optional<uint8_t> tryU8(ConstByteSpan r, size_t off) { return detail::Get<1, ByteOrder::Big>(r, off); }
constexpr std::optional<uint16_t> tryBe16(ConstByteSpan r, size_t off) { return detail::Get<2, ByteOrder::Big>(r, off); }
constexpr std::optional<uint32_t> tryBe32(ConstByteSpan r, size_t off) { return detail::Get<4, ByteOrder::Big>(r, off); }
constexpr std::optional<uint64_t> tryBe64(ConstByteSpan r, size_t off) { return detail::Get<8, ByteOrder::Big>(r, off); }
constexpr std::optional<uint16_t> tryLe16(ConstByteSpan r, size_t off) { return detail::Get<2, ByteOrder::Little>(r, off); }
constexpr std::optional<uint32_t> tryLe32(ConstByteSpan r, size_t off) { return detail::Get<4, ByteOrder::Little>(r, off); }
constexpr std::optional<uint64_t> tryLe64(ConstByteSpan r, size_t off) { return detail::Get<8, ByteOrder::Little>(r, off); }

// --- integers, 0 when out of range ---
constexpr uint8_t u8(ConstByteSpan r, size_t off) { return tryU8(r, off).value_or(0); }
constexpr uint16_t be16(ConstByteSpan r, size_t off) { return tryBe16(r, off).value_or(0); }
constexpr uint32_t be32(ConstByteSpan r, size_t off) { return tryBe32(r, off).value_or(0); }
constexpr uint64_t be64(ConstByteSpan r, size_t off) { return tryBe64(r, off).value_or(0); }
constexpr uint16_t le16(ConstByteSpan r, size_t off) { return tryLe16(r, off).value_or(0); }
constexpr uint32_t le32(ConstByteSpan r, size_t off) { return tryLe32(r, off).value_or(0); }
constexpr uint64_t le64(ConstByteSpan r, size_t off) { return tryLe64(r, off).value_or(0); }

// --- integer setters: false (and nothing written) when out of range ---
constexpr bool setU8(ByteSpan r, size_t off, uint8_t v) { return detail::Set<1, ByteOrder::Big>(r, off, v); }
constexpr bool setBe16(ByteSpan r, size_t off, uint16_t v) { return detail::Set<2, ByteOrder::Big>(r, off, v); }
constexpr bool setBe32(ByteSpan r, size_t off, uint32_t v) { return detail::Set<4, ByteOrder::Big>(r, off, v); }
constexpr bool setBe64(ByteSpan r, size_t off, uint64_t v) { return detail::Set<8, ByteOrder::Big>(r, off, v); }
constexpr bool setLe16(ByteSpan r, size_t off, uint16_t v) { return detail::Set<2, ByteOrder::Little>(r, off, v); }
constexpr bool setLe32(ByteSpan r, size_t off, uint32_t v) { return detail::Set<4, ByteOrder::Little>(r, off, v); }
constexpr bool setLe64(ByteSpan r, size_t off, uint64_t v) { return detail::Set<8, ByteOrder::Little>(r, off, v); }

// --- raw byte ranges ---
// Copies `n` bytes at `off` to `out`; out of range: `out` is zero-filled, false.
inline bool getBytes(ConstByteSpan r, size_t off, uint8_t* out, size_t n)
{
    if (!Fits(r, off, n)) {
        if (n)
            std::memset(out, 0, n);
        return false;
    }
    if (n)
        std::memcpy(out, r.data() + off, n);
    return true;
}
inline bool setBytes(ByteSpan r, size_t off, const uint8_t* in, size_t n)
{
    if (!Fits(r.size(), off, n))
        return false;
    if (n)
        std::memmove(r.data() + off, in, n);
    return true;
}
inline bool setZero(ByteSpan r, size_t off, size_t n)
{
    if (!Fits(r.size(), off, n))
        return false;
    if (n)
        std::memset(r.data() + off, 0, n);
    return true;
}
// The `n` bytes at `off` as a view of the record; empty when out of range.
inline ConstByteSpan subBytes(ConstByteSpan r, size_t off, size_t n)
{
    return Fits(r, off, n) ? r.subspan(off, n) : ConstByteSpan{};
}

// --- MAC addresses (six bytes, kept in the order they stand) ---
inline std::optional<MacAddress> tryMac(ConstByteSpan r, size_t off)
{
    if (!Fits(r, off, 6))
        return std::nullopt;
    MacAddress m{};
    std::memcpy(m.data(), r.data() + off, 6);
    return m;
}
inline MacAddress mac(ConstByteSpan r, size_t off) { return tryMac(r, off).value_or(MacAddress{}); }
inline bool setMac(ByteSpan r, size_t off, const MacAddress& m) { return setBytes(r, off, m.data(), m.size()); }
inline bool setMac(ByteSpan r, size_t off, const uint8_t* m6) { return setBytes(r, off, m6, 6); }

// --- fixed, zero-padded text fields of `width` bytes ---
// The text up to the first NUL or the field's end, whichever comes first; the field
// need not be terminated. Bytes are taken as they stand (Latin-1 on the wire).
inline std::optional<std::string> tryText(ConstByteSpan r, size_t off, size_t width)
{
    if (!Fits(r, off, width))
        return std::nullopt;
    const char* p = reinterpret_cast<const char*>(r.data() + off);
    const void* nul = width ? std::memchr(p, 0, width) : nullptr;
    const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : width;
    return std::string(p, len);
}
inline std::string text(ConstByteSpan r, size_t off, size_t width)
{
    return tryText(r, off, width).value_or(std::string());
}
// Writes `value` cut to `width` bytes (then without terminator) and zero-fills the rest.
inline bool setText(ByteSpan r, size_t off, size_t width, std::string_view value)
{
    if (!Fits(r.size(), off, width))
        return false;
    const size_t n = value.size() < width ? value.size() : width;
    if (n)
        std::memcpy(r.data() + off, value.data(), n);
    if (width > n)
        std::memset(r.data() + off + n, 0, width - n);
    return true;
}

}  // namespace corva
