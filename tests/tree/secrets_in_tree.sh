#!/bin/sh
# No key, password or private key in the source tree outside the shipped configuration defaults:
# the defaults live in resources/config/zalvo3.conf only, so that a site that replaces them
# there replaces them everywhere, and no test or tool carries a copy that could leak or go stale.
set -eu
src=${1:?usage: secrets_in_tree.sh SOURCE_DIR}
cd "$src"
defaults=resources/config/zalvo3.conf

if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
    files=$(git ls-files)
else
    files=$(find . -type f -not -path './build*' -not -path './.git/*' | sed 's|^\./||')
fi

status=0
list() { printf '%s\n' "$files" | grep -v -x -F "$defaults" | grep -v -x -F "tests/tree/secrets_in_tree.sh"; }
# The listed files that hold a match of grep's arguments: one grep over many files, not one a
# file, so that the check takes a second rather than a minute.
holding() { list | tr '\n' '\0' | xargs -0 grep -l -s "$@" -- || true; }

# Private keys of any kind.
found=$(holding -e '-----BEGIN [A-Z ]*PRIVATE KEY-----')
if [ -n "$found" ]; then
    echo "private key material in: $found"
    status=1
fi

# Every key of the defaults (16 or more hexadecimal digits) appears nowhere else.
for value in $(grep -E '^[A-Za-z]+=[0-9A-Fa-f]{16,}$' "$defaults" | cut -d= -f2); do
    found=$(holding -i -F -e "$value")
    if [ -n "$found" ]; then
        echo "a configured key ($(grep -F "=$value" "$defaults" | cut -d= -f1)) is copied into: $found"
        status=1
    fi
done
[ $status -eq 0 ] && echo "no keys outside $defaults"
exit $status
