#!/usr/bin/env python3
"""Generates the Unicode property tables (categories, case partners, directions) into
lib/nls/generated/unicode/UnicodePropertyData.cpp.

Sources (Debian packages, read at generation time):
  - Python's unicodedata.ucd_3_2_0 (package python3): general category and
    bidirectional class;
  - DerivedAge.txt (package unicode-data, /usr/share/unicode): which characters exist in
    Unicode 2.0 (ages 1.1 and 2.0); every other unit is unassigned;
  - UnicodeData.txt (package unicode-data): simple case mappings. The source partner of
    an upper-case letter (Lu) is its lower-case mapping, of a lower-case letter (Ll) its
    upper-case mapping, when that partner exists in Unicode 2.0.
On top of them the rules of unicode_rules.txt are applied (maps first, then the rules for
single units). Each table is compacted with cycle 1, as CompactArray::compact does.

Usage:
  gen_unicode_props.py                      write the generated source
  gen_unicode_props.py --check              regenerate in memory and compare; exit 1 on a difference
  gen_unicode_props.py --dump-source FILE   write the source view (before the rules), one
                                            line per unit: code, category, direction, partner
  gen_unicode_props.py --stats              print how many units each rule changes
"""
import argparse
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_FILE = os.path.join(os.path.dirname(HERE), "generated", "unicode", "UnicodePropertyData.cpp")
RULES_FILE = os.path.join(HERE, "unicode_rules.txt")
UNICODE_DIR = "/usr/share/unicode"

# The library's numbering of the categories and directions.
CATEGORIES = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs",
              "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc",
              "Sk", "So"]
DIRECTIONS = ["L", "R", "EN", "ES", "ET", "AN", "CS", "B", "S", "WS", "ON"]
UNASSIGNED = "none"
NO_PARTNER = 0xFFFF

# --------------------------------------------------------------------------- sources


def read_unicode20():
    """The set of BMP code points that exist in Unicode 2.0."""
    present = set()
    with open(os.path.join(UNICODE_DIR, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = [x.strip() for x in line.split(";")]
            if age not in ("1.1", "2.0"):
                continue
            lo, _, hi = cps.partition("..")
            lo = int(lo, 16)
            hi = int(hi, 16) if hi else lo
            present.update(c for c in range(lo, min(hi, 0xFFFF) + 1))
    return present


def read_case_mappings():
    """Simple (upper, lower) mappings of the BMP from UnicodeData.txt."""
    upper, lower = {}, {}
    with open(os.path.join(UNICODE_DIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                continue
            if fields[12]:
                upper[cp] = int(fields[12], 16)
            if fields[13]:
                lower[cp] = int(fields[13], 16)
    return upper, lower


def source_view():
    """Per unit (category, direction, partner) before the rules."""
    present = read_unicode20()
    upper, lower = read_case_mappings()
    ucd = unicodedata.ucd_3_2_0
    view = []
    for cp in range(0x10000):
        if cp not in present:
            view.append(("Cn", UNASSIGNED, NO_PARTNER))
            continue
        ch = chr(cp)
        cat = ucd.category(ch)
        bidi = ucd.bidirectional(ch)
        if cat == "Cn":
            # The noncharacters U+FFFE and U+FFFF have an age but are no characters.
            view.append(("Cn", UNASSIGNED, NO_PARTNER))
            continue
        partner = NO_PARTNER
        if cat == "Lu":
            partner = lower.get(cp, NO_PARTNER)
        elif cat == "Ll":
            partner = upper.get(cp, NO_PARTNER)
        if partner not in present:
            partner = NO_PARTNER
        view.append((cat, bidi, partner))
    return view

# --------------------------------------------------------------------------- rules


def parse_range(text):
    lo, _, hi = text.partition("..")
    return int(lo, 16), int(hi or lo, 16)


def read_rules():
    rules = []
    with open(RULES_FILE, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 3 or words[0] not in ("catmap", "dirmap", "category", "direction", "case"):
                sys.exit("%s:%d: cannot read the rule" % (RULES_FILE, number))
            rules.append((number, words[0], words[1], words[2]))
    return rules


def apply_rules(view, rules):
    """The library's view and, per rule line, how many units it changed."""
    cats = [v[0] for v in view]
    dirs = [v[1] for v in view]
    partners = [v[2] for v in view]
    changed = {}
    # Maps first, then the rules for single units.
    ordered = [r for r in rules if r[1].endswith("map")] + [r for r in rules if not r[1].endswith("map")]
    for number, kind, a, b in ordered:
        n = 0
        if kind in ("catmap", "dirmap"):
            target = cats if kind == "catmap" else dirs
            for cp in range(0x10000):
                if target[cp] == a:
                    target[cp] = b
                    n += 1
        elif kind in ("category", "direction"):
            target = cats if kind == "category" else dirs
            lo, hi = parse_range(a)
            for cp in range(lo, hi + 1):
                n += target[cp] != b
                target[cp] = b
        else:
            cp = int(a, 16)
            value = NO_PARTNER if b == "none" else int(b, 16)
            n += partners[cp] != value
            partners[cp] = value
        changed[number] = n
    cat_values = [CATEGORIES.index(c) for c in cats]
    dir_values = [DIRECTIONS.index(d) for d in dirs]
    return cat_values, dir_values, partners, changed

# --------------------------------------------------------------------------- compaction


def compact(values):
    """CompactArray::compact with cycle 1: (index of 512 offsets, compacted values)."""
    placed = list(values[0:128])
    index = [0]
    for b in range(1, 512):
        block = values[128 * b:128 * b + 128]
        size = len(placed)
        p = find_block(placed, block)
        if p is None:
            p = next(q for q in range(max(0, size - 127), size + 1)
                     if placed[q:] == block[:size - q])
        if p + 128 > size:
            placed.extend(block[size - p:])
        index.append(p)
    return index, placed


def find_block(placed, block):
    """The first offset where the whole block lies inside the placed values, or None."""
    # Values as characters so str.find does the search.
    hay = "".join(chr(v & 0xFFFF) for v in placed)
    needle = "".join(chr(v & 0xFFFF) for v in block)
    p = hay.find(needle)
    return None if p < 0 else p

# --------------------------------------------------------------------------- output


def c_array(decl, values, width):
    lines = [decl + " = {"]
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join("%*d" % (width, v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def signed16(v):
    return v - 0x10000 if v >= 0x8000 else v


def generate():
    view = source_view()
    cats, dirs, partners, _ = apply_rules(view, read_rules())
    cat_index, cat_values = compact(cats)
    case_index, case_values = compact([signed16(p) for p in partners])
    dir_index, dir_values = compact(dirs)
    parts = [
        "// GENERATED by lib/nls/tools/gen_unicode_props.py from Python's unicodedata.ucd_3_2_0,",
        "// the Debian package unicode-data (DerivedAge.txt, UnicodeData.txt) and",
        "// lib/nls/tools/unicode_rules.txt. Do not edit; run the generator instead.",
        "#include \"Unicode.h\"",
        "",
        "// Categories.",
        "const int Unicode::offsetCount = %d;" % len(cat_values),
        c_array("const unsigned short Unicode::indicies[512]", cat_index, 5),
        c_array("const signed char Unicode::values[%d]" % len(cat_values), cat_values, 2),
        "",
        "// Case partners (-1: none).",
        "const int Unicode::caseCount = %d;" % len(case_values),
        c_array("const unsigned short Unicode::caseIndex[512]", case_index, 5),
        c_array("const short Unicode::caseValues[%d]" % len(case_values), case_values, 6),
        "",
        "// Directions.",
        "const int Unicode::fCharDirCount = %d;" % len(dir_values),
        c_array("const unsigned short Unicode::fCharDirIndices[512]", dir_index, 5),
        c_array("const signed char Unicode::fCharDirValues[%d]" % len(dir_values), dir_values, 2),
        "",
    ]
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the committed source")
    parser.add_argument("--dump-source", metavar="FILE", help="write the source view")
    parser.add_argument("--stats", action="store_true", help="units changed by each rule")
    args = parser.parse_args()
    if args.dump_source:
        with open(args.dump_source, "w", encoding="ascii") as f:
            for cp, (cat, bidi, partner) in enumerate(source_view()):
                f.write("%04X %s %s %s\n" % (cp, cat, bidi, "-" if partner == NO_PARTNER else "%04X" % partner))
        return 0
    if args.stats:
        _, _, _, changed = apply_rules(source_view(), read_rules())
        with open(RULES_FILE, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for number in sorted(changed):
            print("%6d  %s" % (changed[number], lines[number - 1].split("#", 1)[0].strip()))
        return 0
    text = generate()
    if args.check:
        with open(OUT_FILE, encoding="utf-8") as f:
            if f.read() != text:
                print("%s differs from what the generator makes" % OUT_FILE, file=sys.stderr)
                return 1
        print("generated Unicode property tables are up to date")
        return 0
    os.makedirs(os.path.dirname(OUT_FILE), exist_ok=True)
    with open(OUT_FILE, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
