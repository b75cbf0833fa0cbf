#!/usr/bin/env python3
"""Reference conversions for the encoding library's tests, made with python's codecs.

Usage: python_codec.py decode CODEC IN OUT   IN in CODEC, OUT as UTF-16LE
       python_codec.py encode CODEC IN OUT   IN as UTF-16LE, OUT in CODEC
UTF-16LE is read and written with lone surrogates allowed (surrogatepass).
"""
import sys


def main():
    op, codec, src, dst = sys.argv[1:5]
    with open(src, "rb") as f:
        data = f.read()
    if op == "decode":
        out = data.decode(codec).encode("utf-16-le", "surrogatepass")
    elif op == "encode":
        out = data.decode("utf-16-le", "surrogatepass").encode(codec)
    else:
        sys.exit("unknown operation " + op)
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
