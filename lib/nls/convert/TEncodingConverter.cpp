// TEncodingConverter: construction, the shared virtual operations, table loading and
// the table-driven conversion in both directions.
#include "TEncodingConverter.h"

#include "tables/UTableIndex.h"
#include "tables/UTableScan.h"

#include <cstring>

namespace {

const char kUnit[] = "enccn";
const unsigned short kReplacement = 0xFFFD;

void clearSlots(uTableSet* slots)
{
    for (int k = 0; k < 4; ++k) {
        slots->mappingTable[k] = nullptr;
        slots->shiftTable[k] = nullptr;
        slots->range[k] = UnicodeTableRange{0, 0xFF, 0};
    }
}

// UCS-2 units are host-order 16-bit values at any byte alignment of the caller's buffer.
inline unsigned short readUnit(const unsigned char* p)
{
    unsigned short u;
    std::memcpy(&u, p, 2);
    return u;
}

inline void writeUnit(unsigned char* p, unsigned short u)
{
    std::memcpy(p, &u, 2);
}

// A loaded slot as the conversion loops use it, copied to the stack so that writes to
// the caller's buffer (which may alias anything) do not force it to be read again.
struct ActiveSlot {
    const unsigned short* table;
    const unsigned short* const* pages;  // the table's lookup index, or null
    const unsigned short* shift;
    const unsigned char* cells;          // the shift table's cell index, or null
    unsigned char first, last;
    bool ranged;  // first bytes limited to first..last

    // Writes code's bytes at out (at least 4 bytes of room); false when no cell of the
    // shift table writes it. The common classes are written here, the rest by the engine.
    bool generate(unsigned short code, unsigned char* out, unsigned short room,
                  unsigned short* length) const
    {
        switch (shift ? static_cast<short>(shift[1]) : -1) {
        case utable::kOneByte:
            out[0] = static_cast<unsigned char>(code);
            *length = 1;
            return true;
        case utable::kEuc2:
            out[0] = static_cast<unsigned char>((code >> 8) | 0x80);
            out[1] = static_cast<unsigned char>(code | 0x80);
            *length = 2;
            return true;
        default:
            return GenerateUTable(shift, 0, code, out, room, length);
        }
    }
    unsigned short lookUp(unsigned short code) const
    {
        if (pages)
            return pages[code >> 8][code & 0xFF];
        unsigned short value;
        MapUTableCode(table, code, &value);
        return value;
    }
};

// The slots with a mapping table, in slot order; answers their number.
int activeSlots(const uTableSet& slots, const UTableIndex* const* index, ActiveSlot* active)
{
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        if (!slots.mappingTable[k])
            continue;
        // The index kept at loading time, unless the slot was loaded again since.
        const UTableIndex* ix = index[k];
        if (!ix || ix->table != slots.mappingTable[k])
            ix = FindUTableIndex(slots.mappingTable[k]);
        active[n++] = ActiveSlot{slots.mappingTable[k],
                                 ix ? ix->pages : nullptr,
                                 slots.shiftTable[k],
                                 utable::ShiftCellIndex(slots.shiftTable[k]),
                                 slots.range[k].firstByte,
                                 slots.range[k].lastByte,
                                 slots.range[k].firstByte != 0 || slots.range[k].lastByte != 0xFF};
    }
    return n;
}

// The to-Unicode loop for the common case of one slot over every first byte, with a
// class-2 shift table and a lookup index (Shift_JIS, for one): the same steps as the
// general loop with the slot search and the cell decoding unrolled. It stops before a
// character cut by the end of the source and leaves it to the general loop. Answers
// the output bytes; *in receives the source bytes used.
unsigned convertOneIndexedSlot(const ActiveSlot& slot, unsigned char* dst, unsigned cap,
                               const unsigned char* src, unsigned srcLen, unsigned* inOut)
{
    const unsigned short* const* pages = slot.pages;
    const unsigned char* cells = slot.cells;
    unsigned in = 0, out = 0;
    while (in < srcLen && cap - out > 2 && src[in] != 0) {
        const unsigned char b = src[in];
        unsigned short unit = kReplacement;
        unsigned used = 1;
        const unsigned cell = cells[b];
        const unsigned left = srcLen - in;
        if (b < 0x20) {
            unit = b;
        } else if (cell != 0xFF && left < (cell & 0xFu)) {
            break;
        } else if (cell != 0xFF) {
            const unsigned type = cell >> 4, length = cell & 0xF;
            unsigned short value = kReplacement;
            if (type == utable::kCellPair) {
                value = pages[b][src[in + 1]];
            } else if (type == utable::kCellByte) {
                value = pages[0][b];
            } else {
                unsigned short code, n;
                const unsigned short scanLen = left > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(left);
                if (utable::readCell(type, length, src + in, &code, scanLen, &n))
                    value = pages[code >> 8][code & 0xFF];
            }
            if (value != kReplacement) {
                unit = value;
                used = length;
            }
        }
        writeUnit(dst + out, unit);
        out += 2;
        in += used;
    }
    *inOut = in;
    return out;
}

}  // namespace

TEncodingConverter::TEncodingConverter(const char* from, const char* to, const UnicodeTableSet* set,
                                       const UnicodeTableList* fromList,
                                       const UnicodeTableList* toList, unsigned short csid,
                                       unsigned short maxBytes, resourceMapTable* resourceMap,
                                       unsigned int word, char direction)
    : fTableSet(set),
      fToUnicodeList(toList),
      fFromUnicodeList(fromList),
      fCSID(csid),
      fSourceName(from),
      fTargetName(to),
      fCallerWord(word),
      fResourceMap(resourceMap),
      fMaxBytesPerUnit(maxBytes),
      fDirection(static_cast<signed char>(direction)),
      fLoadedSlots(0),
      fStatus(NLS_SUCCESS),
      fSlotIndex{}
{
    clearSlots(&fFromUnicodeSlots);
    clearSlots(&fToUnicodeSlots);
    if (resourceMap)
        LoadUCS2TableSet(csid, direction == 1 ? &fFromUnicodeSlots : &fToUnicodeSlots,
                         direction == 1);
}

void TEncodingConverter::Reset() {}

TEncodingConverter::~TEncodingConverter() = default;

void TEncodingConverter::ReleaseEncodingConverter()
{
    delete this;
}

void TEncodingConverter::TargetBufferSize(const unsigned char*, unsigned srcLen, unsigned* size)
{
    *size = srcLen * fMaxBytesPerUnit + 2;
}

int TEncodingConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                const unsigned char* src, unsigned srcLen, unsigned* consumed)
{
    if (fDirection == 0)
        return ConvertToUnicode(dst, written, dstCap, src, srcLen, consumed);
    return ConvertFromUnicode(dst, written, dstCap, src, srcLen, consumed);
}

int TEncodingConverter::GetStatus()
{
    return fStatus;
}

int TEncodingConverter::LoadUCS2TableSet(unsigned short, uTableSet* slots, int fromUnicode)
{
    clearSlots(slots);
    for (int k = 0; k < 4; ++k)
        fSlotIndex[k] = nullptr;
    fLoadedSlots = 0;
    for (int k = 0; fTableSet && k < 4 && fTableSet->slots[k].tableId != 0; ++k) {
        const UnicodeTableRange& r = fTableSet->slots[k];
        slots->range[k] = r;
        const unsigned short* table = fromUnicode ? LoadFromUCS2Table(r.tableId)
                                                  : LoadToUCS2Table(r.tableId);
        if (!table) {
            fStatus = NLS_TABLE_MISSING;
            return NLS_TABLE_MISSING;
        }
        slots->mappingTable[k] = table;
        slots->shiftTable[k] = gShiftTables[r.tableId & 63];
        fSlotIndex[k] = FindUTableIndex(table);
        fLoadedSlots = static_cast<unsigned>(k + 1);
    }
    fStatus = NLS_SUCCESS;
    return NLS_SUCCESS;
}

void TEncodingConverter::UnloadUCS2TableSet(uTableSet* slots, int fromUnicode)
{
    for (int k = 0; k < 4; ++k) {
        const unsigned short id = slots->range[k].tableId;
        if (id != 0 && slots->mappingTable[k]) {
            if (fromUnicode)
                UnloadFromUCS2Table(id);
            else
                UnloadToUCS2Table(id);
        }
        slots->range[k].tableId = 0;
        slots->mappingTable[k] = nullptr;
        slots->shiftTable[k] = nullptr;
    }
}

const unsigned short* TEncodingConverter::LoadFromUCS2Table(unsigned short id)
{
    return FindUTable(id, fFromUnicodeList);
}

const unsigned short* TEncodingConverter::LoadToUCS2Table(unsigned short id)
{
    return FindUTable(id, fToUnicodeList);
}

void TEncodingConverter::UnloadFromUCS2Table(unsigned short) {}

void TEncodingConverter::UnloadToUCS2Table(unsigned short) {}

int TEncodingConverter::ConvertToUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                                         const unsigned char* src, unsigned srcLen,
                                         unsigned* consumed)
{
    if (!dst || !written || dstCap == 0 || !src || srcLen == 0 || !consumed)
        return NLS_INVALID_ARGUMENT;
    // Whole units only: an odd last byte of the buffer is never written.
    const unsigned cap = dstCap & ~1u;
    ActiveSlot slots[4];
    const int slotCount = activeSlots(fToUnicodeSlots, fSlotIndex, slots);
    unsigned in = 0, out = 0;
    if (slotCount == 1 && slots[0].pages && slots[0].cells && slots[0].first == 0 &&
        slots[0].last == 0xFF)
        out = convertOneIndexedSlot(slots[0], dst, cap, src, srcLen, &in);
    // The loop keeps room for the terminating zero unit.
    while (in < srcLen && cap - out > 2 && src[in] != 0) {
        const unsigned char b = src[in];
        unsigned short unit = kReplacement;
        unsigned used = 1;
        if (b < 0x20) {
            unit = b;
        } else {
            const unsigned left = srcLen - in;
            const unsigned short scanLen = left > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(left);
            bool cut = false;  // a slot would read a character the source end cuts
            for (int k = 0; k < slotCount; ++k) {
                const ActiveSlot& slot = slots[k];
                if (b < slot.first || b > slot.last)
                    continue;
                unsigned short code, length;
                if (!utable::scanCodeIndexed(slot.shift, slot.cells, src + in, &code, scanLen,
                                             &length)) {
                    cut = cut ||
                          (left < 4 && utable::cutByEnd(slot.shift, slot.cells, src + in, left));
                    continue;
                }
                const unsigned short value = slot.lookUp(code);
                if (value == kReplacement)
                    continue;
                unit = value;
                used = length;
                break;
            }
            // The rest of a cut character may come with the caller's next source.
            if (cut && unit == kReplacement)
                break;
        }
        writeUnit(dst + out, unit);
        out += 2;
        in += used;
    }
    if (cap - out >= 2)
        writeUnit(dst + out, 0);
    *written = out;
    *consumed = in;
    return in == srcLen ? NLS_SUCCESS : NLS_PARTIAL;
}

int TEncodingConverter::ConvertFromUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                                           const unsigned char* src, unsigned srcLen,
                                           unsigned* consumed)
{
    // Checked as ConvertToUnicode checks them: nothing is dereferenced before this.
    if (!dst || !written || dstCap == 0 || !src || srcLen == 0 || !consumed)
        return NLS_INVALID_ARGUMENT;
    ActiveSlot slots[4];
    const int slotCount = activeSlots(fFromUnicodeSlots, fSlotIndex, slots);
    const unsigned units = srcLen / 2;
    unsigned taken = 0, out = 0;
    // One byte of the output is always kept for the terminating zero.
    while (taken < units && dstCap - out >= 2) {
        const unsigned short c = readUnit(src + 2 * taken);
        const unsigned room = dstCap - out - 1;
        // The common case first: the first slot that maps the unit writes it, in its
        // range, with room for any character.
        if (room >= 4) {
            int k = 0;
            unsigned short code = kReplacement;
            while (k < slotCount && (code = slots[k].lookUp(c)) == kReplacement)
                ++k;
            unsigned short length = 0;
            if (k < slotCount &&
                slots[k].generate(code, dst + out, room > 0xFFFF ? 0xFFFF : room, &length) &&
                (!slots[k].ranged || (dst[out] >= slots[k].first && dst[out] <= slots[k].last))) {
                out += length;
                ++taken;
                continue;
            }
        }
        // Where the bytes are made: the output itself when any character fits there.
        unsigned char scratch[4];
        unsigned char* const at = room >= sizeof scratch ? dst + out : scratch;
        const unsigned short atLen = room >= 0xFFFF           ? 0xFFFF
                                     : room >= sizeof scratch ? static_cast<unsigned short>(room)
                                                              : sizeof scratch;
        unsigned short length = 0;
        bool mapped = false;
        for (int k = 0; k < slotCount && !mapped; ++k) {
            const unsigned short code = slots[k].lookUp(c);
            if (code == kReplacement)
                continue;
            if (!slots[k].generate(code, at, atLen, &length)) {
                NLS_ASSERT_LINE(kUnit);  // no cell writes this code
                at[0] = '?';
                length = 1;
                mapped = true;
                break;
            }
            // A slot serves the characters whose first byte lies in its range: the
            // ISO 8859-1 slot of Big5 or EUC-KR holds ASCII only, not Latin-1 letters.
            mapped = !slots[k].ranged || (at[0] >= slots[k].first && at[0] <= slots[k].last);
        }
        if (!mapped) {
            at[0] = c <= 0x20 ? static_cast<unsigned char>(c) : '?';
            length = 1;
        }
        if (length > room)
            break;  // the character waits for an output with room for it
        if (at == scratch)
            std::memcpy(dst + out, scratch, length);
        out += length;
        ++taken;
    }
    dst[out] = 0;
    *written = out;
    *consumed = 2 * taken;
    return *consumed == srcLen ? NLS_SUCCESS : NLS_PARTIAL;
}
