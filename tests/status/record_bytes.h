// A record built byte by byte for the page-text tests: numbers least significant byte
// first, as the device objects keep them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "trawlmark/status/pagetexts.h"

namespace statustest {

// Builds a fixed-size, zero-filled record by patching bytes at given offsets. F32, F64 and Time go
// through U32, U64 and U16, so their numbers also land least significant byte first. The vector
// never grows, so a field must fit within the size given at construction.
struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t size) : b(size, 0) {}
    Bytes& U8(size_t at, uint8_t v) { b[at] = v; return *this; }
    Bytes& U16(size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; return *this; }
    Bytes& U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    Bytes& F32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(at, bits);
    }
    // Copies no terminating zero; the text ends where the zero fill behind it is still untouched.
    Bytes& Text(size_t at, const char* text)
    {
        std::memcpy(&b[at], text, std::strlen(text));
        return *this;
    }
    Bytes& Time(size_t at, unsigned year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
    {
        U16(at, static_cast<uint16_t>(year));
        // Byte 3 of the field is skipped and keeps its value.
        b[at + 2] = month, b[at + 4] = day, b[at + 5] = hour, b[at + 6] = minute, b[at + 7] = second;
        return *this;
    }
    Bytes& U64(size_t at, uint64_t v)
    {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    Bytes& F64(size_t at, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return U64(at, bits);
    }
    tzkstatus::Block span() const { return tzkstatus::Block(b); }
};

}  // namespace statustest
