// Unicode: properties of single units, looked up in the compacted tables.
#include "Unicode.h"

#include <mutex>
#include <new>

// Classifies and case-maps single 16-bit units through three compacted tables: category, case
// partner and direction. Each table object is made on first use over constant arrays and published
// through an atomic pointer, after which lookups take no lock. Most predicates only compare the
// number from getType with constants or ranges, so they depend on how the categories are numbered.
// Case mapping needs both the partner and the category. When an object can't be allocated, lookups
// answer with a neutral fallback instead of failing.
bool Unicode::tablesCreated = false;
bool Unicode::ulTablesCreated = false;
bool Unicode::dirTablesCreated = false;
std::atomic<CompactByteArray*> Unicode::tables{nullptr};
std::atomic<CompactShortArray*> Unicode::ulTables{nullptr};
std::atomic<CompactByteArray*> Unicode::dirTables{nullptr};

namespace {

// Serialises the making of the table objects, so racing first lookups make one object
// each (an object over the constant arrays can never be deleted again).
std::mutex gCreateLock;

// Makes the object over the constant arrays once; a failed allocation is tried again
// on the next call.
template <typename Value>
void createOnce(std::atomic<CompactArray<Value>*>& slot, const unsigned short* index,
                const Value* values, int count) {
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // object, without taking the lock.
    if (slot.load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard<std::mutex> guard(gCreateLock);
    // Another thread may have made the object while this one waited. The mutex already orders the
    // two, so a relaxed load is enough.
    if (slot.load(std::memory_order_relaxed) != nullptr) return;
    // The object only reads these arrays: it is never changed nor destroyed.
    slot.store(new (std::nothrow) CompactArray<Value>(const_cast<unsigned short*>(index),
                                                      const_cast<Value*>(values), count),
               std::memory_order_release);
}

// The table's value for c, or fallback when its object could not be made.
template <typename Value>
int lookup(const std::atomic<CompactArray<Value>*>& slot, unsigned short c, int fallback) {
    const CompactArray<Value>* table = slot.load(std::memory_order_acquire);
    return table != nullptr ? table->get(c) : fallback;
}

struct WidthRange {
    unsigned short start;
    int widthClass;
};

// A unit belongs to the last range whose start is at or below it.
const WidthRange kWidthRanges[] = {
    {0x0000, Unicode::HALF_WIDTH}, {0x1100, Unicode::FULL_WIDTH}, {0x1160, Unicode::ZERO_WIDTH},
    {0x1E00, Unicode::HALF_WIDTH}, {0x2000, Unicode::NEUTRAL},    {0x3000, Unicode::FULL_WIDTH},
    {0xD800, Unicode::NEUTRAL},    {0xF900, Unicode::FULL_WIDTH}, {0xFB00, Unicode::HALF_WIDTH},
    {0xFE30, Unicode::FULL_WIDTH}, {0xFE70, Unicode::HALF_WIDTH}, {0xFF00, Unicode::FULL_WIDTH},
    {0xFF60, Unicode::HALF_WIDTH}, {0xFFE0, Unicode::FULL_WIDTH}, {0xFFE8, Unicode::HALF_WIDTH},
    {0xFFF0, Unicode::ZERO_WIDTH},
};

// Both ends are included.
bool inRange(int t, int low, int high) { return t >= low && t <= high; }

}  // namespace

void Unicode::createTables() { createOnce(tables, indicies, values, offsetCount); }
void Unicode::createUlTables() { createOnce(ulTables, caseIndex, caseValues, caseCount); }
void Unicode::createDirTables() { createOnce(dirTables, fCharDirIndices, fCharDirValues, fCharDirCount); }

int Unicode::getType(unsigned short c) {
    if (!tablesCreated) createTables();
    return lookup(tables, c, UNASSIGNED);
}

int Unicode::characterDirection(unsigned short c) {
    if (!dirTablesCreated) createDirTables();
    return lookup(dirTables, c, OTHER_NEUTRAL);
}

// Returns -1 both when the table could not be made and when its entry is -1, and the case
// functions treat either as no partner.
int Unicode::casePartner(unsigned short c) {
    if (!ulTablesCreated) createUlTables();
    return lookup(ulTables, c, -1);
}

int Unicode::isDefined(unsigned short c) { return getType(c) > 0; }
int Unicode::isLowerCase(unsigned short c) { return getType(c) == LOWERCASE_LETTER; }
int Unicode::isUpperCase(unsigned short c) { return getType(c) == UPPERCASE_LETTER; }
int Unicode::isTitleCase(unsigned short c) { return getType(c) == TITLECASE_LETTER; }
int Unicode::isDigit(unsigned short c) { return getType(c) == DECIMAL_DIGIT_NUMBER; }
// The five letter categories must stay numbered 1 to 5; isUnicodeIdentifierPart and
// isJavaIdentifierStart repeat the same range.
int Unicode::isLetter(unsigned short c) { return inRange(getType(c), 1, 5); }
int Unicode::isUnicodeIdentifierStart(unsigned short c) { return isLetter(c); }
// Overlaps isControl: categories 13 and 14 satisfy both.
int Unicode::isSpaceChar(unsigned short c) { return inRange(getType(c), 12, 14); }
int Unicode::isControl(unsigned short c) { return inRange(getType(c), 13, 16); }

// Leaves out 15 to 18 and whatever lies outside 1 to 27.
int Unicode::isPrintable(unsigned short c) {
    int t = getType(c);
    return inRange(t, 1, 14) || inRange(t, 19, 27);
}

int Unicode::isBaseForm(unsigned short c) {
    return isLetter(c) || isDigit(c) || inRange(getType(c), 6, 8);
}

int Unicode::isJavaIdentifierStart(unsigned short c) {
    int t = getType(c);
    return inRange(t, 1, 5) || t == CURRENCY_SYMBOL || t == CONNECTOR_PUNCTUATION;
}

// Adds currency symbols to the Unicode rule, which already covers the letters and connectors that
// may start a Java identifier.
int Unicode::isJavaIdentifierPart(unsigned short c) {
    return getType(c) == CURRENCY_SYMBOL || isUnicodeIdentifierPart(c);
}

int Unicode::isUnicodeIdentifierPart(unsigned short c) {
    int t = getType(c);
    return inRange(t, 1, 5) || t == CONNECTOR_PUNCTUATION || t == DECIMAL_DIGIT_NUMBER ||
           t == LETTER_NUMBER || t == COMBINING_SPACING_MARK || t == NON_SPACING_MARK ||
           isIdentifierIgnorable(c);
}

// Goes by unit value alone, without a table. Tab and the line breaks, 0x0009 to 0x000D, fall
// between the first two ranges and are not ignorable.
int Unicode::isIdentifierIgnorable(unsigned short c) {
    return c <= 0x0008 || inRange(c, 0x000E, 0x001B) || inRange(c, 0x007F, 0x009F) ||
           inRange(c, 0x200A, 0x200F) || inRange(c, 0x206A, 0x206F) || c == 0xFEFF;
}

// The category is tested first, so an unassigned unit or a non-spacing mark has zero width even
// inside a full-width range. The ranges settle the others: 0x0041 stays in the one from 0x0000 and
// is half width, while 0x3042 reaches the one from 0x3000 and is full width.
int Unicode::getCellWidth(unsigned short c) {
    switch (getType(c)) {
    case UNASSIGNED: case NON_SPACING_MARK: case ENCLOSING_MARK: case LINE_SEPARATOR:
    case PARAGRAPH_SEPARATOR: case CONTROL: case FORMAT:
        return ZERO_WIDTH;
    default:
        break;
    }
    int width = HALF_WIDTH;
    for (const WidthRange& range : kWidthRanges) {
        // Stopping here relies on the ranges being sorted by start; one out of order would hide
        // those after it.
        if (range.start > c) break;
        width = range.widthClass;
    }
    return width;
}

unsigned short Unicode::toUpperCase(unsigned short c) {
    int p = casePartner(c);
    // The same partner table serves both directions, so the category decides whether the partner
    // is the upper-case one. The cast restores partners above 0x7FFF, which a short holds as
    // negative: 0xFF21 arrives as -223.
    if (p != -1 && isLowerCase(c)) return static_cast<unsigned short>(p);
    return c;
}

unsigned short Unicode::toLowerCase(unsigned short c) {
    if (isTitleCase(c)) {
        switch (c) {
        case 0x01C5: return 0x01C4;
        case 0x01C8: return 0x01C7;
        case 0x01CB: return 0x01CA;
        case 0x01F2: return 0x01F1;
        default: return c;
        }
    }
    int p = casePartner(c);
    if (p != -1 && isUpperCase(c)) return static_cast<unsigned short>(p);
    return c;
}

// Four groups of three units have a title form of their own, so 0x01C4 and 0x01C6 both give
// 0x01C5. For other units the title form is the upper-case one.
unsigned short Unicode::toTitleCase(unsigned short c) {
    switch (c) {
    case 0x01C4: case 0x01C5: case 0x01C6: return 0x01C5;
    case 0x01C7: case 0x01C8: case 0x01C9: return 0x01C8;
    case 0x01CA: case 0x01CB: case 0x01CC: return 0x01CB;
    case 0x01F1: case 0x01F2: case 0x01F3: return 0x01F2;
    default: return toUpperCase(c);
    }
}
