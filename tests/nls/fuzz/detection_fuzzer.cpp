// libFuzzer target of encoding detection: every function and detector on any bytes,
// from a buffer of exactly their length.
#include "detect/EncodingDetection.h"
#include "TEncodingDetector.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

// Checks that whatever the input, each verdict, score and flag stays within its possible range,
// and aborts otherwise so that libFuzzer records the input. Nothing is kept between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size]);
    // With a size of 0 the data pointer may be null, which memcpy must not be given.
    if (size)
        std::memcpy(buf.get(), data, size);
    const unsigned len = static_cast<unsigned>(size);
    const int verdicts[] = {isSJIS(buf.get(), len), isEUCJP(buf.get(), len)};
    for (int v : verdicts)
        if (v < -1 || v > 1)
            std::abort();
    for (unsigned short defaultCSID : {260, 261, 0}) {
        const int csid = detect_JCSID(defaultCSID, buf.get(), static_cast<int>(size));
        if (csid != 0 && csid != 1 && csid != 260 && csid != 261 && csid != 515)
            std::abort();
    }
    _NLS_AUTO_DETECT_RESULT r{};
    AutoDetect_UTF8(buf.get(), len, &r);
    // A counted sequence has at least two bytes, so 5 bytes can score 2 at most.
    if (r.score > len / 2)
        std::abort();
    AutoDetect_JIS(buf.get(), len, &r);
    // The shortest counted escape has three bytes; the 1 is slack, so 7 bytes may score up to 3.
    if (r.score > len / 3 + 1)
        std::abort();
    TUTF8Detector utf8;
    TEUCDetector euc;
    TSJISDetector sjis;
    TJISDetector jis;
    TEncodingDetector* detectors[] = {&utf8, &euc, &sjis, &jis};
    for (TEncodingDetector* d : detectors) {
        // Zeroed for each detector, because the UTF-8 one adds to the values it finds.
        _NLS_AUTO_DETECT_RESULT res{};
        d->DetectBufferEncoding(reinterpret_cast<const char*>(buf.get()), len, &res);
        if (res.score > len || res.invalid < 0 || res.invalid > 1)
            std::abort();
    }
    return 0;
}
