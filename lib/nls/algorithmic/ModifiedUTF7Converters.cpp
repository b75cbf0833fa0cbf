// Modified UTF-7 of IMAP (RFC 3501) <-> UCS-2.
#include "algorithmic/ModifiedUTF7Converters.h"

#include "algorithmic/Base64RunWriter.h"
#include "algorithmic/ConversionOutput.h"
#include "algorithmic/UTF7RunDecoder.h"
#include "algorithmic/UTF7Tables.h"

using namespace nls_utf7;

namespace {
const char kUCS2[] = "ISO-10646-UCS-2";
const char kModifiedUTF7[] = "IMAP-MODIFIED-UTF-7";
}

TModifiedUTF7ToUnicodeConverter::TModifiedUTF7ToUnicodeConverter()
    : TEncodingConverter(kModifiedUTF7, kUCS2, nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 0),
      fRun()
{
}

TModifiedUTF7ToUnicodeConverter::~TModifiedUTF7ToUnicodeConverter() = default;

void TModifiedUTF7ToUnicodeConverter::Reset()
{
    // Without this, a run left open by the previous text would make the start of the next one read
    // as base64.
    fRun = UTF7RunState{};
}

int TModifiedUTF7ToUnicodeConverter::Convert(unsigned char* dst, unsigned* written,
                                             unsigned dstCap, const unsigned char* src,
                                             unsigned srcLen, unsigned* consumed)
{
    return decodeRuns(kModifiedInverse.at, '&', fRun, dst, written, dstCap, src, srcLen,
                      consumed);
}

TUnicodeToModifiedUTF7Converter::TUnicodeToModifiedUTF7Converter()
    : TEncodingConverter(kUCS2, kModifiedUTF7, nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 1),
      fShifted(0)
{
}

TUnicodeToModifiedUTF7Converter::~TUnicodeToModifiedUTF7Converter() = default;

int TUnicodeToModifiedUTF7Converter::Convert(unsigned char* dst, unsigned* written,
                                             unsigned dstCap, const unsigned char* src,
                                             unsigned srcLen, unsigned* consumed)
{
    // The writer lives for one call, so its leftover bits can't reach the next. That is why a run
    // has to be closed before returning.
    Base64RunWriter w(kModifiedBase64, dst, dstCap);
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    bool stopped = false;
    fShifted = 0;
    // Every unit is taken only with room for all it writes, for closing the run after
    // it ("-" and a padded character) and for the terminator.
    for (; taken < units; ++taken) {
        const unsigned r = nls_output::readUnit16(src + 2 * taken);
        // The test against 0x7F comes before the table lookup and keeps larger units from indexing
        // it.
        if (r != '&' && (r >= 0x7F || kModifiedMustShift.at[r])) {
            // Counts "&" if no run is open, the base64 characters, "-" and the terminator. A first
            // unit needs 1 + 3 + 1 + 1 = 6 bytes: U+00E9 becomes "&AOk-" and a zero.
            const unsigned need = (fShifted ? 0 : 1) + w.charsForUnit() + 1 + 1;
            if (w.room() < need) {
                stopped = true;
                break;
            }
            if (!fShifted) {
                w.put('&');
                fShifted = 1;
            }
            w.addUnit(r);
            continue;
        }
        // Needs no room check, since the run's last unit reserved these bytes. It may leave room
        // for the terminator alone, in which case the next check stops with the run already
        // closed.
        if (fShifted) {
            w.flushPadded();
            w.put('-');
            fShifted = 0;
        }
        // "&" takes two bytes as "&-", any other direct unit one; the extra byte is for the
        // terminator.
        if (w.room() < (r == '&' ? 3u : 2u)) {
            stopped = true;
            break;
        }
        w.put(static_cast<char>(r));
        if (r == '&')
            w.put('-');
    }
    if (fShifted) {
        w.flushPadded();
        w.put('-');
        fShifted = 0;
    }
    *written = w.written();
    *consumed = 2 * taken;
    // Fails only for a capacity of zero, as every write above leaves a byte free; this answer then
    // goes before NLS_OUTPUT_FULL.
    if (!nls_output::terminate(dst, w.written(), dstCap, 1))
        return NLS_PARTIAL;
    return stopped ? NLS_OUTPUT_FULL : NLS_SUCCESS;
}
