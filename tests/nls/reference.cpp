/*
 * Gets conversions from glibc iconv inside the process, or from Python and Perl in child
 * processes, for tests to compare with. Iconv requests go through one descriptor that is reset
 * before every conversion. The others write a script to a temporary folder, run it and parse the
 * hex pairs it prints. Both routes fill the same kind of map, in which whatever the reference
 * cannot convert is simply absent. The differences list is read once into records the caller
 * keeps, and looking up a code counts its use in them.
 */
#include "reference.h"

#include "testsupport.hpp"

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nlstest {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// Units are copied to and from unsigned short with memcpy, so iconv must use the host's order:
// U+0041 is 41 00 on a little-endian host. Naming the order also keeps byte order marks out of the
// matter.
const char kHostUCS2[] = "UCS-2BE";
#else
const char kHostUCS2[] = "UCS-2LE";
#endif

IconvConverter::IconvConverter(const char* to, const char* from)
    : fCd(iconv_open(to, from)), fWhat(std::string(from) + " -> " + to)
{
    // iconv_open reports failure as -1, not null. Throwing here means the destructor does not run,
    // so an invalid descriptor is never closed.
    if (fCd == reinterpret_cast<void*>(-1))
        throw std::runtime_error("iconv_open " + fWhat);
}

IconvConverter::~IconvConverter()
{
    iconv_close(static_cast<iconv_t>(fCd));
}

bool IconvConverter::convert(const std::string& in, std::string& out, std::string* why)
{
    const iconv_t cd = static_cast<iconv_t>(fCd);
    // Returns the descriptor to its initial state; a failed earlier call may have left it inside a
    // shift sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Only a first guess at the room. The added 64 keeps the buffer nonempty for empty input, so
    // that doubling it always makes progress.
    out.assign(in.size() * 4 + 64, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    size_t done = 0;
    // A second pass with no input closes an open shift sequence (ISO-2022-JP, UTF-7).
    for (bool flush = false;;) {
        char* op = &out[done];
        size_t ol = out.size() - done;
        const size_t rc = flush ? iconv(cd, nullptr, nullptr, &op, &ol)
                                : iconv(cd, &ip, &il, &op, &ol);
        // Saved at once, since later library calls may change errno.
        const int error = errno;
        done = out.size() - ol;
        // iconv has already moved ip and il past what it converted, and done counts the bytes
        // written, so the next round resumes there. op is taken anew at the top because resize may
        // move the buffer. A flush that runs out of room is repeated the same way.
        if (rc == static_cast<size_t>(-1) && error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // Only -1 or leftover input is a failure; a positive count, by which iconv reports
        // irreversible conversions, is accepted. The output is cleared so that no partial text
        // reaches the caller.
        if (rc == static_cast<size_t>(-1) || il != 0) {
            if (why)
                *why = "iconv " + fWhat + ": " + std::strerror(error) + " at byte " +
                       std::to_string(in.size() - il);
            out.clear();
            return false;
        }
        if (flush)
            break;
        flush = true;
    }
    out.resize(done);
    return true;
}

std::string iconvAll(const char* to, const char* from, const std::string& in)
{
    IconvConverter cd(to, from);
    std::string out, why;
    if (!cd.convert(in, out, &why))
        throw std::runtime_error(why);
    return out;
}

std::string runReference(const std::string& program, const std::vector<std::string>& args)
{
    const zebtest::RunResult r = zebtest::runProgram(program, args, {}, std::chrono::minutes(5));
    if (r.exitCode != 0) {
        std::string command = program;
        for (const std::string& a : args)
            command += " " + a;
        throw std::runtime_error("reference failed (exit " + std::to_string(r.exitCode) +
                                 "): " + command + "\n" + r.err);
    }
    return r.out;
}

std::string runCommand(const std::string& command)
{
    // Going through the shell lets callers use pipes, quotes and redirections. For a pipeline the
    // exit status checked is that of its last command.
    return runReference("/bin/sh", {"-c", command});
}

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    // The unsigned loop variable matters: a signed char from 0x80 up would give a negative index
    // into digits.
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string& h)
{
    std::string b;
    // Takes two digits at a time; an odd digit at the end is dropped.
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
// Surrogates are skipped because they are not characters. A unit the codec refuses raises an error
// and prints nothing, which leaves it out of the map.
const char kPythonEncode[] =
    "import sys\n"
    "for u in range(0x10000):\n"
    "    if 0xD800 <= u <= 0xDFFF: continue\n"
    "    try: print('%04X' % u, chr(u).encode(sys.argv[1]).hex().upper())\n"
    "    except UnicodeEncodeError: pass\n";
// FB_QUIET stops at malformed input instead of dying, and the length test then drops the code.
// U+FFFD is dropped too, as it stands for a failed decoding.
const char kPerlDecode[] =
    "use Encode; open(my $f, '<', $ARGV[0]) or die;\n"
    "while (my $h = <$f>) { chomp $h; my $s = decode($ARGV[1], pack('H*', $h), Encode::FB_QUIET);\n"
    "  printf \"%s %04X\\n\", $h, ord($s) if length($s) == 1 && ord($s) != 0xFFFD && ord($s) < 0x10000; }\n";
// With FB_QUIET, encode removes from $s what it has converted, so an empty $s shows that the
// character was really encoded.
const char kPerlEncode[] =
    "use Encode;\n"
    "for my $u (0..0xFFFF) { next if $u >= 0xD800 && $u <= 0xDFFF;\n"
    "  my $s = chr($u); my $b = encode($ARGV[0], $s, Encode::FB_QUIET);\n"
    "  printf \"%04X %s\\n\", $u, uc(unpack('H*', $b)) if length($s) == 0 && length($b) > 0; }\n";

// The arguments of /usr/bin/env that run one of the scripts above, written into dir.
std::vector<std::string> scriptCommand(const zebtest::TempDir& dir, Reference::Kind kind,
                                       const std::string& script)
{
    const bool python = kind == Reference::Python;
    const std::string file = dir.file(python ? "reference.py" : "reference.pl");
    zebtest::writeFile(file, script);
    return {python ? "python3" : "perl", file};
}

}  // namespace

std::map<std::string, unsigned short> referenceDecode(const Reference& ref,
                                                      const std::vector<std::string>& codes)
{
    std::map<std::string, unsigned short> result;
    if (ref.kind == Reference::Iconv) {
        IconvConverter cd(kHostUCS2, ref.name.c_str());
        std::string out;
        for (const std::string& code : codes) {
            unsigned short unit;
            // Two bytes are exactly one unit. A code that decodes to a base character and a
            // combining mark gives four and is left out.
            if (cd.convert(code, out) && out.size() == 2) {
                std::memcpy(&unit, out.data(), 2);
                result[code] = unit;
            }
        }
        return result;
    }
    std::string list;
    for (const std::string& code : codes)
        list += hex(code) + "\n";
    const zebtest::TempDir dir("nlsref");
    const std::string codeFile = dir.file("codes.txt");
    zebtest::writeFile(codeFile, list);
    std::vector<std::string> command =
        scriptCommand(dir, ref.kind, ref.kind == Reference::Python ? kPythonDecode : kPerlDecode);
    // The scripts expect the code file first and the codec name second.
    command.insert(command.end(), {codeFile, ref.name});
    std::istringstream lines(runReference("/usr/bin/env", command));
    std::string h, u;
    // The script repeats each code beside its unit, so skipped codes cannot shift the pairing.
    // "82A0 3042" stores 0x3042 under the bytes 82 A0.
    while (lines >> h >> u)
        result[unhex(h)] = static_cast<unsigned short>(std::stoul(u, nullptr, 16));
    return result;
}

std::map<unsigned short, std::string> referenceEncode(const Reference& ref)
{
    std::map<unsigned short, std::string> result;
    if (ref.kind == Reference::Iconv) {
        IconvConverter cd(ref.name.c_str(), kHostUCS2);
        std::string out;
        // The counter is wider than a unit because an unsigned short would wrap to 0 after 0xFFFF
        // and never end the loop. Surrogates are offered here too, and iconv's refusal keeps them
        // out.
        for (unsigned u = 0; u < 0x10000; ++u) {
            const unsigned short unit = static_cast<unsigned short>(u);
            std::string in(2, '\0');
            std::memcpy(&in[0], &unit, 2);
            if (cd.convert(in, out) && !out.empty())
                result[unit] = out;
        }
        return result;
    }
    const zebtest::TempDir dir("nlsref");
    std::vector<std::string> command =
        scriptCommand(dir, ref.kind, ref.kind == Reference::Python ? kPythonEncode : kPerlEncode);
    command.push_back(ref.name);
    std::istringstream lines(runReference("/usr/bin/env", command));
    std::string u, h;
    while (lines >> u >> h)
        result[static_cast<unsigned short>(std::stoul(u, nullptr, 16))] = unhex(h);
    return result;
}

std::vector<Allowed> readDifferenceList(const std::string& path)
{
    std::vector<Allowed> list;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("missing differences list " + path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        Allowed a;
        std::string range;
        f >> a.encoding >> a.direction >> range;
        std::getline(f, a.rule);
        // The range is hexadecimal: "8160-8163" gives first 0x8160 and last 0x8163, while a single
        // "5C" gives 0x5C for both. A line without a range makes stoul throw.
        const size_t dash = range.find('-');
        a.first = std::stoul(range.substr(0, dash), nullptr, 16);
        a.last = dash == std::string::npos ? a.first : std::stoul(range.substr(dash + 1), nullptr, 16);
        list.push_back(a);
    }
    return list;
}

bool differenceAllowed(std::vector<Allowed>& list, const std::string& encoding,
                       const std::string& direction, unsigned long code)
{
    for (Allowed& a : list)
        if (a.encoding == encoding && a.direction == direction && a.first <= code && code <= a.last) {
            // Both ends of the range are included. The first matching line takes the use, so a
            // later overlapping line is not counted.
            ++a.uses;
            return true;
        }
    return false;
}

}  // namespace nlstest
