#!/usr/bin/env python3
"""Generates the mapping tables of the table-driven converters into lib/nls/generated/.

Sources (Debian packages, read at generation time):
  - glibc's charmaps (package locales, /usr/share/i18n/charmaps): the ISO 8859 sets,
    Mac Roman (MACINTOSH), JIS X 0201 Roman (JIS_C6220-1969-RO), JIS X 0208 and
    JIS X 0212 (EUC-JP), Big5 (BIG5), CNS 11643 planes 1 and 2 (EUC-TW), KS C 5601
    (EUC-KR), GB 2312 (GB2312);
  - Python's codecs (package python3): Shift_JIS (shift_jis) and the JIS X 0201
    half-width katakana;
  - Perl's Encode (package perl): Mac Symbol (MacSymbol) and Mac Dingbats (MacDingbats).
On top of them the points where these tables keep the assignments of the Unicode
1.1/2.0 era are applied (see OVERRIDES below and docs/nls.md).

Usage:
  gen_nls_tables.py            write the generated sources
  gen_nls_tables.py --check    regenerate in memory and compare; exit 1 on a difference
"""
import argparse
import codecs
import gzip
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(os.path.dirname(HERE), "generated")
CHARMAPS = "/usr/share/i18n/charmaps"
NONE = 0xFFFD

# --------------------------------------------------------------------------- sources


def read_charmap(name):
    """Answers (decode, encode): bytes -> unicode for every line, and unicode -> bytes
    for the lines glibc also encodes (not marked %IRREVERSIBLE%). BMP only."""
    decode, encode = {}, {}
    line_re = re.compile(r"^(%IRREVERSIBLE%)?<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9a-fA-F]{2})+)")
    in_map = False
    with gzip.open(os.path.join(CHARMAPS, name + ".gz"), "rt", encoding="latin-1") as f:
        for line in f:
            if line.startswith("CHARMAP"):
                in_map = True
                continue
            if line.startswith("END CHARMAP"):
                break
            if not in_map:
                continue
            m = line_re.match(line)
            if not m:
                continue
            u = int(m.group(2), 16)
            if u > 0xFFFF:
                continue
            code = bytes(int(x, 16) for x in m.group(3).split("/x")[1:])
            decode.setdefault(code, u)
            if not m.group(1):
                encode.setdefault(u, code)
    return decode, encode


def python_decode(codec, data):
    try:
        s = codecs.decode(data, codec)
    except UnicodeDecodeError:
        return None
    return ord(s) if len(s) == 1 else None


def python_encode(codec, u):
    try:
        return codecs.encode(chr(u), codec)
    except UnicodeEncodeError:
        return None


def perl_single_byte(encoding):
    """Answers (decode, encode) of a Perl Encode single-byte set for bytes 0x20-0xFF."""
    script = r'''
use Encode;
my $e = shift;
for my $b (0x20..0xFF) {
    my $s = decode($e, chr($b), Encode::FB_QUIET);
    next unless length($s) == 1;
    my $u = ord($s);
    next if $u == 0xFFFD || $u > 0xFFFF;
    my $back = encode($e, $s, Encode::FB_QUIET);
    printf "%02X %04X %s\n", $b, $u, length($back) == 1 ? sprintf("%02X", ord($back)) : "-";
}
'''
    out = subprocess.run(["perl", "-e", script, encoding], check=True, capture_output=True,
                         text=True).stdout
    decode, encode = {}, {}
    for line in out.splitlines():
        b, u, back = line.split()
        decode[bytes([int(b, 16)])] = int(u, 16)
        if back != "-":
            encode.setdefault(int(u, 16), bytes([int(back, 16)]))
    return decode, encode


def seven_bit(code):
    """Row/cell key of an EUC byte pair (high bits cleared)."""
    return ((code[-2] << 8) | code[-1]) & 0x7F7F

# --------------------------------------------------------------------------- tables


class Mapping:
    """One direction of one table: a key -> value mapping, with optional items that
    come first (rules whose order matters)."""

    def __init__(self, pairs, lead_items=()):
        self.pairs = dict(pairs)
        self.lead_items = list(lead_items)   # (format, a, b, c) with format 0 or 2


def invert(to_map, encode_choice, extra_encodes=()):
    """From-Unicode pairs: each value of to_map back to a key; where several keys give
    the value, the reference encoder's choice, else the lowest key. extra_encodes are
    (unit, key) pairs the reference also encodes (several units to one code); those
    whose key is in to_map are added."""
    back = {}
    for key in sorted(to_map):
        u = to_map[key]
        if u == NONE:
            continue
        back.setdefault(u, key)
    for u in list(back):
        choice = encode_choice(u)
        if choice is not None and to_map.get(choice) == u:
            back[u] = choice
    for u, key in extra_encodes:
        if key is not None and key in to_map and u not in back:
            back[u] = key
    return back


def charmap_single(name, overrides=None, upper=range(0xA0, 0x100)):
    decode, encode = read_charmap(name)
    to = {}
    for b in list(range(0x20, 0x7F)) + list(upper):
        u = decode.get(bytes([b]))
        if u is not None:
            to[b] = u
    for b, u in (overrides or {}).items():
        if u is None:
            to.pop(b, None)
        else:
            to[b] = u
    frm = invert(to, lambda u: encode[u][0] if u in encode and len(encode[u]) == 1 else None,
                 [(u, c[0]) for u, c in encode.items() if len(c) == 1 and 0x20 <= c[0] and
                  u not in (overrides or {}).values() and c[0] not in (overrides or {})])
    return Mapping(to), Mapping(frm)


def latin1():
    items = [(0, 0x00, 0x7E, 0x00), (0, 0xA0, 0xFF, 0xA0)]
    return Mapping({}, items), Mapping({}, items)


def perl_table(encoding):
    decode, encode = perl_single_byte(encoding)
    to = {b[0]: u for b, u in decode.items()}
    frm = invert(to, lambda u: encode[u][0] if u in encode else None)
    return Mapping(to), Mapping(frm)


def jis0201():
    # Roman half from glibc's JIS X 0201 Roman set, katakana from Python's Shift_JIS
    # single bytes. Bytes 0x20-0x7E read as ASCII (the first item), so the Roman
    # set's yen sign and overline only count from Unicode.
    decode_ro, _ = read_charmap("JIS_C6220-1969-RO")
    kana = {b: python_decode("shift_jis", bytes([b])) for b in range(0xA1, 0xE0)}
    roman_singles = {b[0]: u for b, u in decode_ro.items()
                     if len(b) == 1 and 0x20 <= b[0] <= 0x7E and u != b[0]}
    to_lead = [(0, 0x20, 0x7E, 0x20)] + [(2, b, 0, u) for b, u in sorted(roman_singles.items())]
    to = Mapping(kana, to_lead)
    frm = {b: b for b in range(0x20, 0x7F)}
    frm.update({u: b for b, u in roman_singles.items()})
    frm.update({u: b for b, u in kana.items()})
    return to, Mapping(frm)


def shift_jis():
    to = {}
    for b in list(range(0x00, 0x80)) + list(range(0xA1, 0xE0)):
        u = python_decode("shift_jis", bytes([b]))
        if u is not None:
            to[b] = u
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            u = python_decode("shift_jis", bytes([lead, trail]))
            if u is not None:
                to[lead << 8 | trail] = u
    to[0x815F] = 0x005C                         # JIS X 0208 0x2140 is U+005C
    frm = {}
    for u in range(0x10000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        code = python_encode("shift_jis", u)
        if code is None:
            continue
        frm[u] = code[0] if len(code) == 1 else code[0] << 8 | code[1]
    frm.pop(0xFF3C, None)                       # not in the Shift_JIS from-Unicode table
    frm[0x005C] = 0x5C
    return Mapping(to), Mapping(frm)


def euc_double(charmap, length, prefix, overrides=None, keep=None):
    """Two-byte (length 2) or prefixed (length 3/4) EUC characters of a charmap, keyed
    by their 7-bit row/cell code."""
    decode, encode = read_charmap(charmap)
    to = {}
    for code, u in decode.items():
        if len(code) != length or code[:len(prefix)] != prefix:
            continue
        if length == 2 and code[0] < 0xA1:
            continue
        to[seven_bit(code)] = u

    def choice(u):
        code = encode.get(u)
        if code is None or len(code) != length or code[:len(prefix)] != prefix:
            return None
        return seven_bit(code)
    # The from-Unicode table is the charmap's own; overrides change the to-Unicode
    # direction only (JIS X 0208 0x2140 reads as U+005C but U+FF3C still writes it).
    frm = invert(to, choice, [(u, choice(u)) for u in encode])
    to = dict(to)
    for k, u in (overrides or {}).items():
        if u is None:
            to.pop(k, None)
        else:
            to[k] = u
    return Mapping(to), Mapping(frm)


def big5():
    decode, encode = read_charmap("BIG5")
    to = {code[0] << 8 | code[1]: u for code, u in decode.items() if len(code) == 2}
    for k in (0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE):
        to.pop(k, None)                         # no entry in the Big5 of the time

    def choice(u):
        code = encode.get(u)
        return code[0] << 8 | code[1] if code is not None and len(code) == 2 else None
    return Mapping(to), Mapping(invert(to, choice, [(u, choice(u)) for u in encode]))


def ksc5601():
    # Hangul syllables at U+AC00-U+D7A3, as the charmap has them (the Unicode 1.1 block
    # at U+3400 they once had is gone since Unicode 2.0).
    return euc_double("EUC-KR", 2, b"")

# --------------------------------------------------------------------------- catalogue

ISO_OVERRIDES = {
    "ISO-8859-6": {0x30 + d: 0x0660 + d for d in range(10)},
    "ISO-8859-7": {0xA1: 0x02BD, 0xA2: 0x02BC, 0xA4: None, 0xA5: None, 0xAA: None},
    "ISO-8859-8": {0xAF: 0x203E, 0xFD: None, 0xFE: None},
}


def catalogue():
    """(module file, [(to name, from name, builder)]) in table-list order."""
    def iso(n):
        name = "ISO-8859-%d" % n
        return lambda: charmap_single(name, ISO_OVERRIDES.get(name))
    mac_roman = lambda: charmap_single("MACINTOSH", {0xBD: 0x2126, 0xDB: 0x00A4},
                                       upper=range(0x80, 0x100))
    return [
        ("StaticTables", [("iso88591ToTbl", "iso88591FromTbl", latin1),
                          ("macRomanToTbl", "macRomanFromTbl", mac_roman)]),
        ("JapaneseTables", [
            ("JIS0208ToTbl", "JIS0208FromTbl",
             lambda: euc_double("EUC-JP", 2, b"", {0x2140: 0x005C})),
            ("JIS0201ToTbl", "JIS0201FromTbl", jis0201),
            ("JIS0212ToTbl", "JIS0212FromTbl", lambda: euc_double("EUC-JP", 3, b"\x8f")),
            ("SJISToTbl", "SJISFromTbl", shift_jis)]),
        ("ChineseKoreanTables", [
            ("Big5ToTbl", "Big5FromTbl", big5),
            ("_cck_iso88591ToTbl", "_cck_iso88591FromTbl", latin1),
            ("CNS11643_1ToTbl", "CNS11643_1FromTbl", lambda: euc_double("EUC-TW", 2, b"")),
            ("CNS11643_2ToTbl", "CNS11643_2FromTbl",
             lambda: euc_double("EUC-TW", 4, b"\x8e\xa2")),
            ("GB2312ToTbl", "GB2312FromTbl",
             lambda: euc_double("GB2312", 2, b"", {0x212C: 0x2225})),
            ("KSC5601ToTbl", "KSC5601FromTbl", ksc5601)]),
        ("SingleByteTables", [("iso8859%dToTbl" % n, "iso8859%dFromTbl" % n, iso(n))
                              for n in range(2, 10)] + [
            ("SymbolToTbl", "SymbolFromTbl", lambda: perl_table("MacSymbol")),
            ("DingbatsToTbl", "DingbatsFromTbl", lambda: perl_table("MacDingbats"))]),
    ]

# --------------------------------------------------------------------------- encoding

GAP = 6          # holes up to this size stay inside a mapped range (filled with U+FFFD)
MIN_RANGE = 4    # linear runs at least this long become range items


def make_items(mapping):
    """Items and map words for a mapping: lead items first, then the pairs in key
    order as range (0), mapped-range (1) and single (2) items."""
    items = list(mapping.lead_items)
    words = []
    keys = sorted(mapping.pairs)
    # Linear runs: consecutive keys with consecutive values.
    runs = []
    for k in keys:
        v = mapping.pairs[k]
        if runs and runs[-1][1] == k - 1 and (mapping.pairs[runs[-1][1]] + 1) & 0xFFFF == v:
            runs[-1][1] = k
        else:
            runs.append([k, k])
    # Short runs close to each other are merged into mapped ranges.
    group = []

    def flush():
        if not group:
            return
        a, b = group[0][0], group[-1][1]
        if len(group) == 1 and a == b:
            items.append((2, a, 0, mapping.pairs[a]))
        elif len(group) == 1:
            items.append((0, a, b, mapping.pairs[a]))
        else:
            items.append((1, a, b, len(words)))
            words.extend(mapping.pairs.get(k, NONE) for k in range(a, b + 1))
        group.clear()

    for a, b in runs:
        if b - a + 1 >= MIN_RANGE:
            flush()
            group.append((a, b))
            flush()
            continue
        if group and a - group[-1][1] - 1 > GAP:
            flush()
        group.append((a, b))
    flush()
    return items, words


def table_words(mapping):
    items, words = make_items(mapping)
    n = len(items)
    fmt_off = 4
    item_off = fmt_off + (n + 3) // 4
    map_off = item_off + 3 * n
    assert n < 0x8000 and map_off < 0x10000 and len(words) < 0x10000
    formats = [0] * ((n + 3) // 4)
    for i, it in enumerate(items):
        formats[i // 4] |= it[0] << (4 * (i % 4))
    out = [n, fmt_off, item_off, map_off] + formats
    for f, a, b, c in items:
        out += [a, b, c & 0xFFFF]
    return out + words


HEADER = ("// GENERATED by lib/nls/tools/gen_nls_tables.py from glibc charmaps, Python codecs\n"
          "// and Perl Encode. Do not edit: change the generator and run it again.\n")


def emit_array(name, words):
    lines = ["const unsigned short %s[] = {" % name]
    for i in range(0, len(words), 12):
        lines.append("    " + ", ".join("0x%04X" % w for w in words[i:i + 12]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def generate():
    files = {}
    decls = []
    for module, tables in catalogue():
        parts = [HEADER, '#include "UnicodeMappingTables.h"\n']
        for to_name, from_name, build in tables:
            to, frm = build()
            for name, mapping in ((to_name, to), (from_name, frm)):
                parts.append("\n" + emit_array(name, table_words(mapping)))
                decls.append("extern const unsigned short %s[];" % name)
        files[module + ".cpp"] = "".join(parts)
    files["UnicodeMappingTableNames.inc"] = (
        HEADER + "// Every mapping table by name, for NLS_MAPPING_TABLE(name) expansions.\n"
        + "".join("NLS_MAPPING_TABLE(%s)\n" % d.split()[4][:-3] for d in decls))
    files["UnicodeMappingTables.h"] = (
        HEADER + "// Mapping tables of the table-driven converters (format: UnicodeTables.h).\n"
        "#ifndef NLS_GENERATED_UNICODEMAPPINGTABLES_H\n#define NLS_GENERATED_UNICODEMAPPINGTABLES_H\n\n"
        + "\n".join(decls) + "\n\n#endif\n")
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="regenerate in memory and compare with the committed files")
    parser.add_argument("--out", default=OUT_DIR)
    args = parser.parse_args()
    files = generate()
    if args.check:
        bad = []
        for name, text in sorted(files.items()):
            path = os.path.join(args.out, name)
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() == text:
                        continue
            except OSError:
                pass
            bad.append(name)
        if bad:
            print("generated tables differ from the generator's output: " + ", ".join(bad))
            return 1
        print("generated tables match (%d files)" % len(files))
        return 0
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(args.out, name), "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
