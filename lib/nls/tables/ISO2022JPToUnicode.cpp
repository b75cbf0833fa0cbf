// TISO2022JPToUnicodeEncodingConverter: ISO-2022-JP -> Shift_JIS bytes -> UCS-2.
#include "tables/ISO2022JPConverters.h"

#include "tables/ShiftJISInner.h"
#include "tables/UTableIndex.h"
#include "tables/UTableScan.h"
#include "tables/UnicodeTableCatalogue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace iso2022jp;

namespace {

const char kUnit[] = "jisde";
const unsigned short kShiftJIS = 260;
const unsigned short kJIS0212 = 286;

// Where the source stood, and in which state, before the Shift_JIS byte at each
// position of the intermediate buffer was made: the inner converter's consumption is
// mapped back through it.
struct Mark {
    unsigned sourcePos;
    unsigned short state;
};

void writeUnit16(unsigned char* p, unsigned short u)
{
    std::memcpy(p, &u, 2);
}

// What one escape sequence at src[0] does: its length and new state, or a failure.
enum class Escape { kTaken, kDataFollows, kInvalid, kCut };
Escape readEscape(const unsigned char* src, unsigned left, unsigned* length, unsigned short* state)
{
    if (left < 3)
        return Escape::kCut;
    if (src[1] == '$') {
        const unsigned char c = src[2];
        if (c == '@' || c == 'B') {
            *state = kJISX0208;
            *length = 3;
            return Escape::kTaken;
        }
        if (c != '(') {
            *length = 1;  // only the ESC is dropped; what follows is data
            return Escape::kDataFollows;
        }
        if (left < 4)
            return Escape::kCut;
        if (src[3] != 'D')
            return Escape::kInvalid;
        *state = kJISX0212;
        *length = 4;
        return Escape::kTaken;
    }
    if (src[1] == '(') {
        const unsigned char c = src[2];
        if (c == 'B' || c == 'J')
            *state = kASCII;
        else if (c == 'I')
            *state = kKatakana;
        else
            return Escape::kInvalid;
        *length = 3;
        return Escape::kTaken;
    }
    return Escape::kInvalid;
}

}  // namespace

TISO2022JPToUnicodeEncodingConverter::TISO2022JPToUnicodeEncodingConverter()
    : TISO2022JPConverterBase("ISO-2022-JP", "ISO-10646-UCS-2", 0),
      fShiftJIS(FindUTable(kShiftJIS, gJPNUnicodeToTableList)),
      fShiftJISIndex(fShiftJIS ? FindUTableIndex(fShiftJIS) : nullptr),
      fShiftJISCells(utable::ShiftCellIndex(gShiftTables[kShiftJIS & 63])),
      fJIS0212(FindUTable(kJIS0212, gJPNUnicodeToTableList)),
      fJIS0212Index(fJIS0212 ? FindUTableIndex(fJIS0212) : nullptr)
{
    if ((!fShiftJIS || !fJIS0212 || !fShiftJISCells) && fStatus == NLS_SUCCESS)
        fStatus = NLS_TABLE_MISSING;
}

void TISO2022JPToUnicodeEncodingConverter::TargetBufferSize(const unsigned char* src,
                                                            unsigned srcLen, unsigned* size)
{
    *size = innerTargetBufferSize(src, srcLen);
}

namespace {

unsigned short lookUp(const unsigned short* table, const UTableIndex* index, unsigned short code)
{
    if (index)
        return LookupUTableIndex(index, code);
    unsigned short unit;
    MapUTableCode(table, code, &unit);
    return unit;
}

}  // namespace

unsigned TISO2022JPToUnicodeEncodingConverter::pairUnits(unsigned char j0, unsigned char j1,
                                                         unsigned short state,
                                                         unsigned short* units) const
{
    if (state == kJISX0212) {
        units[0] =
            lookUp(fJIS0212, fJIS0212Index, static_cast<unsigned short>((j0 << 8 | j1) & 0x7F7F));
        return 1;
    }
    // The pair's Shift_JIS bytes read as the Shift_JIS converter reads them, but on their
    // own: bytes of the pairs around never join them.
    unsigned char s[2];
    jisToShiftJIS(j0, j1, s);
    auto single = [&](unsigned char b) -> unsigned short {
        if (b < 0x20)
            return b;
        const unsigned cell = fShiftJISCells[b];
        return cell != 0xFF && (cell & 0xF) == 1 ? lookUp(fShiftJIS, fShiftJISIndex, b) : 0xFFFD;
    };
    const unsigned cell = fShiftJISCells[s[0]];
    if (cell != 0xFF && (cell & 0xF) == 2) {
        units[0] = lookUp(fShiftJIS, fShiftJISIndex, static_cast<unsigned short>(s[0] << 8 | s[1]));
        if (units[0] != 0xFFFD)
            return 1;
        units[1] = single(s[1]);  // U+FFFD for the lead byte, the trail byte read alone
        return 2;
    }
    units[0] = single(s[0]);
    units[1] = single(s[1]);
    return 2;
}

int TISO2022JPToUnicodeEncodingConverter::Convert(unsigned char* dst, unsigned* written,
                                                  unsigned dstCap, const unsigned char* src,
                                                  unsigned srcLen, unsigned* consumed)
{
    if (const int refused = refuseConvert(dst, written, dstCap, src, srcLen, consumed))
        return refused;
    // At most dstCap / 2 Shift_JIS bytes (one UCS-2 unit per character), but room for
    // one whole character, so that any capacity that holds a unit makes progress.
    const unsigned bufCap = std::max(dstCap / 2, 2u);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufCap + 1]);
    std::unique_ptr<Mark[]> marks(new (std::nothrow) Mark[bufCap + 1]);
    if (!buffer || !marks) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }

    // The source goes in segments: single bytes for the inner Shift_JIS converter (ASCII,
    // katakana, line ends), or a run of JIS X 0208 and JIS X 0212 pairs, each decoded
    // on its own here (so a pair gives the same units whatever surrounds it, and JIS X
    // 0212, which has no Shift_JIS code, goes through its own table).
    unsigned in = 0, out = 0;
    int result = NLS_SUCCESS;
    bool stopped = false;  // output full, or the inner converter stopped early
    while (!stopped && result == NLS_SUCCESS && in < srcLen) {
        // A unit and the terminator after it, or one unit alone into 2 or 3 bytes.
        const unsigned room = dstCap - out;
        if (room < (out ? 4u : 2u)) {
            stopped = true;
            break;
        }
        const unsigned limit = std::min(std::max(room / 2, 2u), bufCap);
        unsigned n = 0;
        bool pairs = false;
        while (in < srcLen) {
            const unsigned char b = src[in];
            const unsigned left = srcLen - in;
            if (b == kESC) {
                unsigned length = 0;
                unsigned short state = fState;
                const Escape e = readEscape(src + in, left, &length, &state);
                if (e == Escape::kCut || e == Escape::kInvalid) {
                    // Stop before it; the text before it stands, the state is that of
                    // the escape's position, and a cut one may be completed next call.
                    if (e == Escape::kCut)
                        NLS_ASSERT_LINE(kUnit);
                    result = NLS_INVALID_INPUT;
                    break;
                }
                fState = state;
                in += length;
                continue;
            }
            // A line feed ends a run of pairs. So does 0x10 (DLE, not the carriage return
            // 0x0D), as this decoder has always read it; texts that carry it decode as
            // they always did.
            const bool backToASCII = b == 0x0A || b == 0x10;
            const bool pair = (fState == kJISX0208 || fState == kJISX0212) && !backToASCII;
            if (n > 0 && pair != pairs)
                break;  // the segment ends before a character of the other kind
            if (n + (pair ? 2 : 1) > limit)
                break;  // the buffer is full: the rest stays for the next segment or call
            if (pair && left < 2) {
                NLS_ASSERT_LINE(kUnit);  // a pair cut by the end of the source
                result = NLS_INVALID_INPUT;
                break;
            }
            pairs = pair;
            marks[n] = Mark{in, fState};
            if (pair) {
                buffer[n++] = b;
                buffer[n++] = src[in + 1];
                in += 2;
            } else if (backToASCII) {
                buffer[n++] = b;
                fState = kASCII;
                in += 1;
            } else {
                buffer[n++] = fState == kKatakana ? static_cast<unsigned char>(b | 0x80) : b;
                in += 1;
            }
        }
        marks[n] = Mark{in, fState};
        if (n == 0)
            break;

        unsigned made = 0, used = 0;
        if (pairs) {
            // Each pair's units while they and the terminator fit (one unit alone into 2
            // or 3 bytes), then the terminator.
            unsigned short units[2];
            while (used < n) {
                const unsigned count =
                    pairUnits(buffer[used], buffer[used + 1], marks[used].state, units);
                if (room - made < 2 * count + 2 && !(out == 0 && made == 0 && room >= 2 * count))
                    break;
                for (unsigned k = 0; k < count; ++k)
                    writeUnit16(dst + out + made + 2 * k, units[k]);
                made += 2 * count;
                used += 2;
            }
            if (room - made >= 2)
                writeUnit16(dst + out + made, 0);
        } else {
            // An output of 2 or 3 bytes holds one unit but not the terminator after it:
            // the inner converter writes into a scratch buffer and the unit alone is
            // copied.
            unsigned char scratch[4];
            const bool small = room < 4;
            fInner->Convert(small ? scratch : dst + out, &made, small ? 4 : room, buffer.get(), n,
                            &used);
            if (small)
                std::memcpy(dst + out, scratch, made);  // at most one unit
        }
        out += made;
        if (used < n) {
            // The rest of the segment was not written (or the inner converter stopped at
            // a NUL or a cut character): the call ends where that rest starts.
            in = marks[used].sourcePos;
            fState = marks[used].state;
            result = NLS_SUCCESS;
            stopped = true;
        }
    }
    *written = out;
    *consumed = in;
    if (result != NLS_SUCCESS)
        return result;
    if (out == 0 && in == srcLen)
        return NLS_INVALID_ARGUMENT;  // no character: empty, or escape sequences only
    return in == srcLen ? NLS_SUCCESS : NLS_PARTIAL;
}
