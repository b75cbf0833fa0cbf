#!/bin/sh
# Makes the locales of the charset conversion tests under DIR, read through LOCPATH:
#   DIR/legacy/de  de_DE in ISO-8859-1     DIR/legacy/ja  ja_JP in EUC-JP
#   DIR/legacy/ko  ko_KR in EUC-KR         DIR/utf8/de    de_DE in UTF-8
# localedef answers 1 for warnings about the definitions; the locale is there all the same,
# so success is judged by the files it leaves.
set -u
dir=$1
make_locale() {  # source charset output
    mkdir -p "$(dirname "$3")"
    localedef -c -i "$1" -f "$2" "$3" >/dev/null 2>&1
    if [ ! -s "$3/LC_CTYPE" ]; then
        echo "localedef -i $1 -f $2 made no locale at $3" >&2
        exit 1
    fi
}
make_locale de_DE ISO-8859-1 "$dir/legacy/de"
make_locale ja_JP EUC-JP "$dir/legacy/ja"
make_locale ko_KR EUC-KR "$dir/legacy/ko"
make_locale de_DE UTF-8 "$dir/utf8/de"
