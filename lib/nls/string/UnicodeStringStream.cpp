// UnicodeString: the binary stream form, the debugging rendering and the byte string of
// the low 8 bits.
#include "UnicodeString.h"

#include <cstdint>
#include <new>
#include <ostream>

// Writes a string to a binary stream and reads it back as a four-byte count followed by two bytes
// per unit, high byte first on any machine. A short or failed read leaves the string bogus. Two
// further forms serve plain output: a byte string of the low 8 bits and a readable rendering with
// hexadecimal escapes.
void UnicodeString::streamOut(FILE* stream) const
{
    if (std::ferror(stream)) return;
    std::uint32_t count = static_cast<std::uint32_t>(fLength);
    for (int shift = 24; shift >= 0; shift -= 8) std::fputc((count >> shift) & 0xFF, stream);
    for (int i = 0; i < fLength && !std::ferror(stream); ++i) {
        std::fputc(fChars[i] >> 8, stream);
        std::fputc(fChars[i] & 0xFF, stream);
    }
}

void UnicodeString::streamIn(FILE* stream)
{
    if (std::ferror(stream) || std::feof(stream)) {
        setToBogus();
        return;
    }
    std::uint32_t count = 0;
    // EOF masks to 0xFF, so only the stream flags reveal it: bytes 00 00 01 and then the end give
    // 511 with feof set.
    for (int i = 0; i < 4; ++i) count = (count << 8) | (std::fgetc(stream) & 0xFF);
    int length = static_cast<int>(count);
    if (length < 0 || std::ferror(stream) || (length > 0 && std::feof(stream))) {
        setToBogus();
        return;
    }
    // Needed first, because resize ignores a bogus string.
    clearBogus();
    // resize refuses a count whose capacity would leave the 32-bit range.
    resize(length);
    if (fBogus) return;
    for (int i = 0; i < length; ++i) {
        if (std::ferror(stream) || std::feof(stream)) {
            setToBogus();
            return;
        }
        int high = std::fgetc(stream) & 0xFF;
        int low = std::fgetc(stream) & 0xFF;
        fChars[i] = static_cast<unsigned short>((high << 8) | low);
    }
    // The last unit's bytes must have been there too.
    if (length > 0 && (std::ferror(stream) || std::feof(stream))) setToBogus();
}

char* UnicodeString::toCStringTruncate() const
{
    // The caller must free the result with delete[]; it is null when memory runs out.
    char* result = new (std::nothrow) char[fLength + 1];
    if (result == nullptr) return nullptr;
    copy(fChars, result, fLength);
    result[fLength] = '\0';
    return result;
}

std::ostream& operator<<(std::ostream& stream, const UnicodeString& text)
{
    std::ios_base::fmtflags saved = stream.flags();
    stream << std::hex;
    for (int i = 0; i < text.length(); ++i) {
        unsigned short unit = text.unitAt(i);
        // Printable ASCII and line feeds pass through; 0x00E9 normally appears as [$e9].
        if ((unit >= 0x20 && unit <= 0x7E) || unit == 0x0A)
            stream << static_cast<char>(unit);
        else
            stream << "[$" << static_cast<unsigned int>(unit) << "]";
    }
    stream.flush();
    // Only the number base is put back, the one flag group changed here.
    stream.flags((stream.flags() & ~std::ios_base::basefield) | (saved & std::ios_base::basefield));
    return stream;
}
