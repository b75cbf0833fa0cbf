// Output side of a UTF-7 or modified UTF-7 encoder: bytes into the caller's buffer and
// the bits of an open base64 run.
#ifndef NLS_BASE64RUNWRITER_H
#define NLS_BASE64RUNWRITER_H

#include <cstdint>

namespace nls_utf7 {

class Base64RunWriter {
public:
    Base64RunWriter(const char* alphabet, unsigned char* dst, unsigned cap)
        : fAlphabet(alphabet), fDst(dst), fCap(cap)
    {
    }

    unsigned room() const { return fCap - fOut; }
    unsigned written() const { return fOut; }
    void put(char c) { fDst[fOut++] = static_cast<unsigned char>(c); }

    // Characters a 16-bit unit added now would take, the zero-padded last one included.
    unsigned charsForUnit() const { return (fBitCount + 16 + 5) / 6; }

    // Adds a unit's 16 bits and writes every complete six-bit group.
    void addUnit(unsigned unit)
    {
        fBits = (fBits << 16) | (unit & 0xFFFF);
        fBitCount += 16;
        while (fBitCount >= 6) {
            fBitCount -= 6;
            put(fAlphabet[(fBits >> fBitCount) & 63]);
        }
        fBits &= (1u << fBitCount) - 1;
    }

    // Writes the bits left over, padded with zero bits to one character.
    void flushPadded()
    {
        if (fBitCount != 0)
            put(fAlphabet[(fBits << (6 - fBitCount)) & 63]);
        fBits = 0;
        fBitCount = 0;
    }

private:
    const char* fAlphabet;
    unsigned char* fDst;
    unsigned fCap;
    unsigned fOut = 0;
    std::uint32_t fBits = 0;
    unsigned fBitCount = 0;  // below 6 between units
};

}  // namespace nls_utf7

#endif
