// UnicodeString: the bridge to byte encodings, through EncodingConverter with UCS-2
// ("ISO-10646-UCS-2", units in the machine's byte order) as the pivot.
#include "UnicodeString.h"

#include <cstring>
#include <memory>
#include <new>

#include "EncodingConverter.h"
#include "NLSStatus.h"

namespace {

const char kUCS2[] = "ISO-10646-UCS-2";
// Result sizes whose work buffer would leave the unsigned range count as unallocatable.
const unsigned kLargestResult = 0x7FFFFFF0u;

}  // namespace

// When the bytes cannot be converted, the string keeps them widened one to one (as if
// they were ISO 8859-1) and is marked bogus. An empty text in a charset the library
// reads is an empty, valid string.
UnicodeString::UnicodeString(const char* bytes, const char* charset) : UnicodeString()
{
    const unsigned char* source = reinterpret_cast<const unsigned char*>(bytes ? bytes : "");
    unsigned count = static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(source)));
    std::unique_ptr<EncodingConverter> converter(new (std::nothrow) EncodingConverter(charset, kUCS2));
    if (converter && converter->status() == NLS_SUCCESS) {
        // Nothing to convert: several converters answer an error for an empty source.
        if (count == 0)
            return;
        unsigned size = EncodingConverter::resultBufferSize(source, count, charset, kUCS2);
        std::unique_ptr<unsigned char[]> buffer(
            size < kLargestResult ? new (std::nothrow) unsigned char[(size + 2) * 2] : nullptr);
        if (buffer) {
            unsigned written = converter->convert(source, count, buffer.get(), size);
            if (converter->status() == NLS_SUCCESS) {
                int units = static_cast<int>(written / 2);
                resize(units);
                if (!fBogus && units > 0) std::memcpy(fChars, buffer.get(), 2 * static_cast<size_t>(units));
                return;
            }
        }
    }
    setFromBytes(reinterpret_cast<const char*>(source), static_cast<int>(count));
    fHash = kInvalidHashCode;
    fBogus = true;
}

char* UnicodeString::toCString(const char* charset) const
{
    std::unique_ptr<EncodingConverter> converter(new (std::nothrow) EncodingConverter(kUCS2, charset));
    if (!converter || converter->status() != NLS_SUCCESS) return toCStringTruncate();
    const unsigned char* units = reinterpret_cast<const unsigned char*>(fChars);
    unsigned byteCount = 2 * static_cast<unsigned>(fLength);
    unsigned size = EncodingConverter::resultBufferSize(units, byteCount, kUCS2, charset);
    char* result = new (std::nothrow) char[size + 1]();
    if (result == nullptr) return toCStringTruncate();
    unsigned written = converter->convert(units, byteCount, reinterpret_cast<unsigned char*>(result), size);
    if (converter->status() != NLS_SUCCESS || written > size) {
        delete[] result;
        return toCStringTruncate();
    }
    result[written] = '\0';
    return result;
}

signed char UnicodeString::compareIgnoreCase(const char* bytes, const char* charset) const
{
    UnicodeString text(bytes, charset);
    return compareIgnoreCase(text.fChars, text.fLength);
}
