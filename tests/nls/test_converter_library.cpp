// A converter library for the loader tests ("lib" + "nlstestconv" + "30.so"): it exports
// the factory NewRot13ToUnicodeConverter, whose converter turns ASCII into UCS-2 with
// the letters rotated by 13. It is linked without the encoding library: the converter
// base class comes from the program that loads it (linked with -rdynamic).
#include "TEncodingConverter.h"

#include <new>

namespace {

class TRot13ToUnicodeConverter : public TEncodingConverter {
public:
    TRot13ToUnicodeConverter()
        : TEncodingConverter("X-TEST-ROT13", "ISO-10646-UCS-2", nullptr, nullptr, nullptr, 0, 2,
                             nullptr, 0, 0)
    {
    }

    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override
    {
        unsigned in = 0, out = 0;
        while (in < srcLen && out + 4 <= dstCap) {
            unsigned short c = src[in++];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                const unsigned short base = c >= 'a' ? 'a' : 'A';
                c = static_cast<unsigned short>(base + (c - base + 13) % 26);
            }
            *reinterpret_cast<unsigned short*>(dst + out) = c;
            out += 2;
        }
        if (out + 2 <= dstCap)
            *reinterpret_cast<unsigned short*>(dst + out) = 0;
        *written = out;
        *consumed = in;
        return in == srcLen ? 1 : 2;
    }
};

}  // namespace

extern "C" TEncodingConverter* NewRot13ToUnicodeConverter(void)
{
    return new (std::nothrow) TRot13ToUnicodeConverter();
}
