#!/usr/bin/env python3
"""Prints random shell-expression cases with fnmatch.fnmatchcase's answer.

Each line: pattern, TAB, subject, TAB, 1 or 0. Patterns use '*', '?', plain lists and
letter-letter ranges only; '$', '~', '(', '\\', '^', '!' and '-' in lists are left out
because fnmatch reads them differently.
"""
import fnmatch
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 23)
count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
letters = "abcxyz"
plain = letters + "0.9"


def piece():
    r = rng.random()
    if r < 0.2:
        return "*" * rng.randint(1, 2)
    if r < 0.35:
        return "?"
    if r < 0.45:
        return "[" + "".join(rng.sample(plain, rng.randint(1, 3))) + "]"
    if r < 0.55:
        a, b = sorted(rng.sample(letters, 2))
        return "[" + a + "-" + b + "]"
    return rng.choice(plain)


for _ in range(count):
    pattern = "".join(piece() for _ in range(rng.randint(0, 6)))
    subject = "".join(rng.choice(plain) for _ in range(rng.randint(0, 7)))
    print(f"{pattern}\t{subject}\t{int(fnmatch.fnmatchcase(subject, pattern))}")
