// libFuzzer target of two-stage conversion (source -> UCS-2 -> target, as
// NLS_ConvertBuffer builds it) into small outputs. Byte 0 picks the source encoding,
// byte 1 the target, byte 2 the output size (1-32), byte 3 the input pieces (1-17
// bytes, or all at once); the rest is the source. The text is converted in one call
// with the size NLS_GetResultBufferSize gives, then streamed: each call gets what is
// left of the pieces so far and goes on from the first unconsumed byte.
// - Every call consumes source, writes output, or answers that it could do neither
//   (-1303 when the output is too small, or the first stage's own stop): no endless
//   output. The number of calls is bounded by the input and output sizes.
// - Nothing is written past the output, nothing consumed past the source.
// - The one call's size holds the whole conversion.
// - The joined output is the one call's output, or its start when the output is smaller
//   than some character's (below 16 bytes only); for targets whose calls close their
//   runs or escapes (the UTF-7 forms, ISO-2022-JP) the bytes differ where calls end, and
//   only the bounds are checked.
#include "EncodingConverter.h"
#include "NLSEncoding.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <string>

using nls_fuzz::Bytes;
using nls_fuzz::require;

namespace {

struct Encoding {
    const char* name;
    bool closesRuns;
};

const Encoding kEncodings[] = {
    {"UTF-8", false},
    {"UNICODE-1-1-UTF-7", true},
    {"IMAP-MODIFIED-UTF-7", true},
    {"ESCAPED_UNICODE", false},
    {"ISO-10646-UCS-4", false},
    {"ISO_8859-1:1987", false},
    {"Shift_JIS", false},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", false},
    {"ISO-2022-JP", true},
    {"Big5", false},
    {"GB2312", false},
    {"KS_C_5601-1987", false},
    {"cns11643_1", false},
};
const unsigned kCount = sizeof kEncodings / sizeof kEncodings[0];

bool startLibrary()
{
    NLS_EncInitialize(nullptr, "/nonexistent-nls-fuzz-data");
    NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLSB_);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = startLibrary();
    (void)started;
    if (size < 4)
        return 0;
    const Encoding& from = kEncodings[data[0] % kCount];
    const Encoding& to = kEncodings[data[1] % kCount];
    const unsigned cap = 1 + data[2] % 32;
    const unsigned piece = data[3] % 18;  // 0: all at once
    const Bytes src(data + 4, data + size);

    // One call with the size the library gives for the whole conversion does what one
    // with room to spare does.
    const unsigned whole =
        NLS_GetResultBufferSize(src.data(), static_cast<unsigned>(src.size()), from.name, to.name);
    EncodingConverter once(from.name, to.name), roomy(from.name, to.name);
    require(once.status() == NLS_SUCCESS, "the pair converts");
    std::unique_ptr<unsigned char[]> big(new unsigned char[whole ? whole : 1]);
    const unsigned bigWritten = once.convert(src.empty() ? nullptr : src.data(),
                                             static_cast<unsigned>(src.size()), big.get(), whole);
    require(bigWritten <= whole, "written within the result size");
    const unsigned spare = 2 * whole + 64;
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[spare]);
    const unsigned spareWritten = roomy.convert(
        src.empty() ? nullptr : src.data(), static_cast<unsigned>(src.size()), bigger.get(), spare);
    require(spareWritten == bigWritten && std::memcmp(big.get(), bigger.get(), bigWritten) == 0 &&
                once.status() == roomy.status(),
            "the result size holds the whole conversion");
    require(once.remainderSize() == roomy.remainderSize(), "the result size leaves no more");
    const Bytes expected(big.get(), big.get() + bigWritten);

    // The same text streamed in pieces into outputs of cap bytes.
    EncodingConverter c(from.name, to.name);
    Bytes pending, joined;
    size_t at = 0;
    const size_t callLimit = 4 * (src.size() + expected.size()) + 64;
    size_t calls = 0;
    for (;;) {
        const size_t take = piece ? std::min<size_t>(piece, src.size() - at) : src.size() - at;
        pending.insert(pending.end(), src.begin() + at, src.begin() + at + take);
        at += take;
        while (!pending.empty()) {
            require(++calls <= callLimit, "calls end");
            std::unique_ptr<unsigned char[]> out(new unsigned char[cap]);
            const unsigned written =
                c.convert(pending.data(), static_cast<unsigned>(pending.size()), out.get(), cap);
            require(written <= cap, "written within the output");
            const int status = c.status();  // (remainderSize sets it to 1)
            const unsigned left = c.remainderSize();
            require(left <= pending.size(), "consumed within the source");
            joined.insert(joined.end(), out.get(), out.get() + written);
            const size_t used = pending.size() - left;
            pending.erase(pending.begin(), pending.begin() + used);
            if (used == 0 && written == 0) {
                require(status != NLS_SUCCESS, "a call without progress says why");
                break;
            }
        }
        if (at == src.size())
            break;
    }
    require(pending.size() >= once.remainderSize(), "the pieces consume no more than one call");
    const bool stoppedEarly = pending.size() > once.remainderSize();
    if (stoppedEarly)
        require(cap < 16, "outputs of 16 bytes hold every character");
    if (to.closesRuns)
        return 0;  // runs or escapes closed where the calls ended: other bytes, same text
    if (stoppedEarly)
        require(joined.size() <= expected.size() &&
                    std::equal(joined.begin(), joined.end(), expected.begin()),
                "the pieces give the start of the one call's output");
    else
        require(joined == expected, "the pieces give the one call's output");
    return 0;
}
