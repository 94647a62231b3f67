/*
 * Little-endian binary encoding in both directions. LeReader walks a borrowed byte span with a
 * cursor, checks every read against the bytes left and throws EcvError with its stored message on
 * an overrun. LeWriter appends to a vector it owns and can overwrite earlier bytes once a later
 * length is known. Wider integers and floats are built from the narrower primitives (U64 from two
 * U32, floats from their bit pattern), so reader and writer agree on byte order at every width.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "util/cvError.h"

namespace corvena {

// Little-endian reader over a byte span. Every read is bounds-checked; a
// read past the end throws EcvError with the message the caller gave (each
// format has its own wording), so no byte that was never there is used.
class LeReader {
public:
    // The span is not copied, so the reader is usable only while the bytes it views stay alive;
    // aShortMessage is stored once and reused for every overrun.
    explicit LeReader(std::span<const uint8_t> aBytes, std::string aShortMessage = "Unexpected end of data")
        : fBytes(aBytes), fShort(std::move(aShortMessage)) {}

    std::size_t Position() const { return fPos; }
    std::size_t Size() const { return fBytes.size(); }
    // Cannot underflow, because Seek and Need keep fPos at most Size().
    std::size_t Remaining() const { return fBytes.size() - fPos; }
    bool AtEnd() const { return fPos >= fBytes.size(); }
    // Seeking to exactly Size() is allowed and leaves AtEnd() true; anything beyond throws.
    void Seek(std::size_t aPos) {
        if (aPos > fBytes.size()) throw EcvError(fShort);
        fPos = aPos;
    }
    void Skip(std::size_t n) { Need(n); fPos += n; }
    // Compares n with Remaining() rather than fPos + n with Size(), so a huge n cannot wrap around
    // and pass.
    void Need(std::size_t n) const {
        if (n > Remaining()) throw EcvError(fShort);
    }

    uint8_t U8() { Need(1); return fBytes[fPos++]; }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() {
        Need(2);
        // Low byte first: the bytes {0x34, 0x12} read as 0x1234.
        uint16_t v = static_cast<uint16_t>(fBytes[fPos] | (fBytes[fPos + 1] << 8));
        fPos += 2;
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        Need(4);
        uint32_t v = static_cast<uint32_t>(fBytes[fPos]) | (static_cast<uint32_t>(fBytes[fPos + 1]) << 8) |
                     (static_cast<uint32_t>(fBytes[fPos + 2]) << 16) | (static_cast<uint32_t>(fBytes[fPos + 3]) << 24);
        fPos += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() {
        // The low word comes first in the stream, so the first U32 read is the low half.
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    float F32() {
        // The bits are copied unchanged into the float, so NaN payloads and negative zero survive.
        uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() {
        uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    std::span<const uint8_t> Bytes(std::size_t n) {
        Need(n);
        // The returned span views the reader's bytes rather than a copy, and lives only as long as
        // they do.
        auto s = fBytes.subspan(fPos, n);
        fPos += n;
        return s;
    }

private:
    std::span<const uint8_t> fBytes;
    std::size_t fPos = 0;
    std::string fShort;
};

// Little-endian writer appending to a byte vector.
class LeWriter {
public:
    std::vector<uint8_t>& Buffer() { return fBuf; }
    const std::vector<uint8_t>& Buffer() const { return fBuf; }
    std::size_t Size() const { return fBuf.size(); }

    void U8(uint8_t v) { fBuf.push_back(v); }
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v) {
        fBuf.push_back(static_cast<uint8_t>(v));
        fBuf.push_back(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) fBuf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Negative values go out in two's complement: -2 becomes FE FF FF FF.
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void F64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        U64(u);
    }
    void Bytes(std::span<const uint8_t> b) { fBuf.insert(fBuf.end(), b.begin(), b.end()); }
    // Overwrites bytes already written (length fields filled in afterwards).
    void PatchU16(std::size_t aPos, uint16_t v) {
        // at() throws std::out_of_range when these bytes were never written, so a patch must come
        // after the placeholder it overwrites.
        fBuf.at(aPos) = static_cast<uint8_t>(v);
        fBuf.at(aPos + 1) = static_cast<uint8_t>(v >> 8);
    }
    void PatchU32(std::size_t aPos, uint32_t v) {
        for (int i = 0; i < 4; ++i) fBuf.at(aPos + i) = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    std::vector<uint8_t> fBuf;
};

} // namespace corvena
