// UnicodeStreamReader: UTF-16 units from an open stdio stream in one of several byte
// forms (8-bit Latin-1, UTF-16 big- or little-endian), chosen by the caller or by the
// file's byte-order mark. The reader owns the stream and closes it.
//
// Read status (short, in/out): 0 reading may go on; 1 the input has ended (end of file,
// a stream error, or U+0000 in the 16-bit forms); 3 it ended inside a comment (set by
// ResourceFormatReader). Once nonzero, every read answers 0 and changes nothing.
#ifndef NLS_UNICODESTREAMREADER_H
#define NLS_UNICODESTREAMREADER_H

#include <cstdio>

class UnicodeStreamReader {
public:
    enum CharFormat {
        kEightBit = 0,
        kBigEndian = 1,
        kLittleEndian = 2,
        kDetect = 3,   // from the byte-order mark, else 8-bit
        kNative = 4    // the host's byte order
    };

    UnicodeStreamReader(FILE* file, CharFormat format);
    ~UnicodeStreamReader();

    UnicodeStreamReader(const UnicodeStreamReader&) = delete;
    UnicodeStreamReader& operator=(const UnicodeStreamReader&) = delete;

    // Rewinds and skips a byte-order mark (16-bit forms).
    void reset();
    unsigned short get(short& status);
    // Gives one unit back; nothing when status is nonzero.
    void putback(unsigned short unit, short status);
    CharFormat format() const { return fFormat; }

    // Sets fgEndian once: 0 big-endian host, 1 little-endian.
    static void determineEndianism();
    static int fgEndian;

private:
    FILE* fFile;
    CharFormat fFormat;
    unsigned short fPushedBack;
};

#endif
