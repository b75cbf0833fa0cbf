/*
 * Builds maps from code bytes to UCS-2 units, and back, by asking converters other than the one
 * under test. An iconv reference is run in this process, one code or unit at a time. The other
 * kinds write a script to a temporary file, run it once and parse the two hex columns it prints;
 * hex keeps zero bytes and line breaks in a code from upsetting the text. What a reference cannot
 * convert is left out of the map, but a converter that will not open or a command that fails
 * throws.
 */
#include "nls_reference.hpp"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace nlstest {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// Matching the host's byte order lets a unit be copied to and from an unsigned short with memcpy.
const char kHostUCS2[] = "UCS-2BE";
#else
const char kHostUCS2[] = "UCS-2LE";
#endif

namespace {

// Owns one descriptor for many conversions. A copy would close it a second time, so keep it as a
// single local object.
struct Iconv {
    iconv_t cd;
    Iconv(const std::string& to, const std::string& from) : cd(iconv_open(to.c_str(), from.c_str()))
    {
        // iconv_open reports failure as -1, not null. Throwing here also keeps the destructor from
        // closing that value.
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv_open " + from + " -> " + to);
    }
    ~Iconv() { iconv_close(cd); }
    // Converts all of in; false on any error.
    bool run(const std::string& in, std::string& out)
    {
        // Returns to the initial shift state, so a code that failed half way cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = buf;
        size_t ol = sizeof buf;
        // Output beyond the 64 bytes of buf also counts as an error, which is ample for the single
        // codes passed here.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
            return false;
        // Writes out what the converter still holds, such as a closing shift sequence.
        if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1))
            return false;
        out.assign(buf, op);
        return true;
    }
};

// Bytes are taken as unsigned, since a negative char would index before the digits. 0x8A gives 8
// and 10, hence "8A".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string& h)
{
    std::string b;
    // Takes two digits at a time; an odd one at the end is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// Python and Perl read hex codes from a file and print "HEXCODE HEXUNIT" per decoded
// code, or print "HEXUNIT HEXBYTES" per encodable BMP unit.
const char kPythonDecode[] =
    "import sys\n"
    "for line in open(sys.argv[1]):\n"
    "    b = bytes.fromhex(line.strip())\n"
    "    try: s = b.decode(sys.argv[2])\n"
    "    except UnicodeDecodeError: continue\n"
    "    if len(s) == 1 and ord(s) < 0x10000: print(line.strip(), '%04X' % ord(s))\n";
const char kPythonEncode[] =
    "import sys\n"
    "for u in range(0x10000):\n"
    "    if 0xD800 <= u <= 0xDFFF: continue\n"
    "    try: print('%04X' % u, chr(u).encode(sys.argv[1]).hex().upper())\n"
    "    except UnicodeEncodeError: pass\n";
const char kPerlDecode[] =
    "use Encode; open(my $f, '<', $ARGV[0]) or die;\n"
    "while (my $h = <$f>) { chomp $h; my $s = decode($ARGV[1], pack('H*', $h), Encode::FB_QUIET);\n"
    "  printf \"%s %04X\\n\", $h, ord($s) if length($s) == 1 && ord($s) != 0xFFFD && ord($s) < 0x10000; }\n";
// With FB_QUIET, encode leaves in $s what it could not convert, so an empty $s means that the
// character was encoded.
const char kPerlEncode[] =
    "use Encode;\n"
    "for my $u (0..0xFFFF) { next if $u >= 0xD800 && $u <= 0xDFFF;\n"
    "  my $s = chr($u); my $b = encode($ARGV[0], $s, Encode::FB_QUIET);\n"
    "  printf \"%04X %s\\n\", $u, uc(unpack('H*', $b)) if length($s) == 0 && length($b) > 0; }\n";

// mkstemp reserves a unique name, to which the suffix is added. The caller has to remove the file.
std::string writeTemp(const std::string& text, const char* suffix)
{
    char path[] = "/tmp/nlsrefXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    close(fd);
    std::string p = std::string(path);
    // The unnamed stream closes at the end of the statement, so the text is on file before a child
    // process reads it.
    std::ofstream(p + suffix) << text;
    unlink(path);
    return p + suffix;
}

// The callers find the script's path after the first space in order to delete it, so nothing may
// come between interpreter and path.
std::string scriptCommand(Reference::Kind kind, const std::string& script)
{
    const std::string file = writeTemp(script, kind == Reference::Python ? ".py" : ".pl");
    return std::string(kind == Reference::Python ? "python3 " : "perl ") + file;
}

}  // namespace

std::string iconvAll(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    // Allows four output bytes for each input byte; if that is too little, iconv fails and the
    // function throws instead of cutting the text short.
    std::string out(in.size() * 4 + 64, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = &out[0];
    size_t ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    // Closed before the check, so that the throw does not leak it.
    iconv_close(cd);
    if (!ok)
        throw std::runtime_error(std::string("iconv ") + from + " -> " + to);
    // ol is the room left over, so the difference is what was written.
    out.resize(out.size() - ol);
    return out;
}

std::string runCommand(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("popen " + command);
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the command. A nonzero status throws, so output that stopped early is not
    // taken for a full table.
    if (pclose(p) != 0)
        throw std::runtime_error("command failed: " + command);
    return out;
}

std::map<std::string, unsigned short> referenceDecode(const Reference& ref,
                                                      const std::vector<std::string>& codes)
{
    std::map<std::string, unsigned short> result;
    if (ref.kind == Reference::Iconv) {
        Iconv cd(kHostUCS2, ref.name);
        std::string out;
        for (const std::string& code : codes) {
            unsigned short unit;
            // Two bytes are exactly one unit; a code that gives two units yields four and is left
            // out.
            if (cd.run(code, out) && out.size() == 2) {
                std::memcpy(&unit, out.data(), 2);
                result[code] = unit;
            }
        }
        return result;
    }
    std::string list;
    for (const std::string& code : codes)
        list += hex(code) + "\n";
    const std::string codeFile = writeTemp(list, ".txt");
    const std::string command = scriptCommand(ref.kind, ref.kind == Reference::Python ? kPythonDecode
                                                                                     : kPerlDecode);
    std::istringstream lines(runCommand(command + " " + codeFile + " " + ref.name));
    // runCommand has read everything by now, so both files can go.
    std::remove(codeFile.c_str());
    std::remove(command.substr(command.find(' ') + 1).c_str());
    std::string h, u;
    // The line "82A0 3042" maps the bytes 82 A0 to the unit 0x3042.
    while (lines >> h >> u)
        result[unhex(h)] = static_cast<unsigned short>(std::stoul(u, nullptr, 16));
    return result;
}

std::map<unsigned short, std::string> referenceEncode(const Reference& ref)
{
    std::map<unsigned short, std::string> result;
    if (ref.kind == Reference::Iconv) {
        Iconv cd(ref.name, kHostUCS2);
        std::string out;
        // The counter is wider than a unit: an unsigned short would wrap from 0xFFFF to 0 and
        // never end the loop.
        for (unsigned u = 0; u < 0x10000; ++u) {
            const unsigned short unit = static_cast<unsigned short>(u);
            std::string in(2, '\0');
            std::memcpy(&in[0], &unit, 2);
            if (cd.run(in, out) && !out.empty())
                result[unit] = out;
        }
        return result;
    }
    const std::string command = scriptCommand(ref.kind, ref.kind == Reference::Python ? kPythonEncode
                                                                                     : kPerlEncode);
    std::istringstream lines(runCommand(command + " " + ref.name));
    std::remove(command.substr(command.find(' ') + 1).c_str());
    std::string u, h;
    // The columns are the other way round from decoding: unit first, then its bytes.
    while (lines >> u >> h)
        result[static_cast<unsigned short>(std::stoul(u, nullptr, 16))] = unhex(h);
    return result;
}

}  // namespace nlstest
