// UnicodeStreamReader: byte forms and the byte-order mark.
#include "resources/UnicodeStreamReader.h"

#include <cstring>

// 2 means not yet determined; determineEndianism() replaces it with 0 or 1 and then leaves it
// alone.
int UnicodeStreamReader::fgEndian = 2;

void UnicodeStreamReader::determineEndianism()
{
    if (fgEndian != 2)
        return;
    unsigned short mark = 0xFEFF;
    unsigned char first;
    // The byte stored first tells the order: FE on a big-endian host gives 0, FF on a
    // little-endian one gives 1.
    std::memcpy(&first, &mark, 1);
    fgEndian = first == 0xFE ? 0 : 1;
}

UnicodeStreamReader::UnicodeStreamReader(FILE* file, CharFormat format)
    : fFile(file), fFormat(format), fPushedBack(0)
{
    determineEndianism();
    if (fFormat == kNative) {
        fFormat = fgEndian == 0 ? kBigEndian : kLittleEndian;
    } else if (fFormat == kDetect) {
        fFormat = kEightBit;
        int first = fFile ? std::fgetc(fFile) : EOF;
        // Neither mark starts with a byte below 0xFE, so this one is data and goes back; an empty
        // file also stays 8-bit.
        if (first == EOF || first < 0xFE) {
            if (first != EOF)
                std::ungetc(first, fFile);
            return;
        }
        int second = std::fgetc(fFile);
        // Without a full mark both bytes are data, and rewinding restores them because ungetc
        // guarantees only one byte of pushback.
        if (first == 0xFE && second == 0xFF)
            fFormat = kBigEndian;
        else if (first == 0xFF && second == 0xFE)
            fFormat = kLittleEndian;
        else
            std::rewind(fFile);
    }
}

UnicodeStreamReader::~UnicodeStreamReader()
{
    if (fFile)
        std::fclose(fFile);
}

void UnicodeStreamReader::reset()
{
    std::rewind(fFile);
    // A unit left here would be returned ahead of the file's first one.
    fPushedBack = 0;
    if (fFormat == kBigEndian || fFormat == kLittleEndian) {
        short status = 0;
        unsigned short unit = get(status);
        if (status == 0 && unit != 0xFEFF && unit != 0xFFFE)
            putback(unit, status);
    }
}

unsigned short UnicodeStreamReader::get(short& status)
{
    if (status != 0)
        return 0;
    // Zero can mean an empty slot because the 16-bit branch below never delivers U+0000.
    if (fPushedBack != 0) {
        unsigned short unit = fPushedBack;
        fPushedBack = 0;
        return unit;
    }
    if (fFormat == kEightBit) {
        int c = std::fgetc(fFile);
        // A zero byte is returned with status 0, so only status tells it from the end.
        if (c == EOF || std::ferror(fFile)) {
            status = 1;
            return 0;
        }
        return static_cast<unsigned short>(c);
    }
    if (fFormat == kBigEndian || fFormat == kLittleEndian) {
        int a = std::fgetc(fFile);
        // A lone trailing byte counts as the end and is dropped.
        int b = a == EOF ? EOF : std::fgetc(fFile);
        if (b == EOF || std::ferror(fFile) || (a == 0 && b == 0)) {
            status = 1;
            return 0;
        }
        return fFormat == kBigEndian ? static_cast<unsigned short>((a << 8) | b)
                                     : static_cast<unsigned short>((b << 8) | a);
    }
    status = 1;
    return 0;
}

void UnicodeStreamReader::putback(unsigned short unit, short status)
{
    if (status != 0)
        return;
    // The 16-bit slot holds one unit, so a second putback before a get overwrites the first.
    if (fFormat == kEightBit)
        std::ungetc(unit & 0xFF, fFile);
    else
        fPushedBack = unit;
}
