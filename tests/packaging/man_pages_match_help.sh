#!/bin/sh
# Every option a program lists in --help (and every command zalvo3ctl lists) must appear in its
# man page, so that the pages keep up with the programs.
#   man_pages_match_help.sh BIN_DIR MAN_DIR
set -u
bin=$1
man=$2
export QT_QPA_PLATFORM=offscreen
status=0

# The option column of --help's "Options:" part: "-o, --output <FILE>" -> "-o --output".
options_of() {
    sed -n '/^Options:/,/^[A-Z][a-z]*:/p' | grep '^ *-' | sed 's/   .*//; s/<[^>]*>//g' |
        tr ',' ' ' | tr -s ' ' '\n' | grep '^-'
}

# zalvo3ctl's "Commands:" part: the first word of each entry.
commands_of() {
    sed -n '/^Commands:/,/^$/p' | grep '^  [a-z]' | awk '{print $1}'
}

# The page's text with roff's escapes of "-" and its font changes taken out.
page_text() {
    sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\(..//g' "$1"
}

mentions() { # TEXT_FILE WORD
    grep -Eq -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|\$)" "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in zalvo3ctl zalvo3-modsim zalvo3-relaysim GPRS_Zalvo3_Velorin; do
    page="$man/$program.1"
    if [ ! -f "$page" ]; then
        echo "no man page $page"
        status=1
        continue
    fi
    if ! "$bin/$program" --help >"$tmp/help" 2>&1; then
        echo "$program --help failed:"
        cat "$tmp/help"
        status=1
        continue
    fi
    page_text "$page" >"$tmp/page"
    words=$(options_of <"$tmp/help")
    [ "$program" = zalvo3ctl ] && words="$words $(commands_of <"$tmp/help")"
    [ -n "$words" ] || { echo "$program: no options found in --help"; status=1; }
    for word in $words; do
        if ! mentions "$tmp/page" "$word"; then
            echo "$program: $word is in --help but not in $page"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "every option of --help is in the man pages"
exit $status
