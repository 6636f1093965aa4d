#!/bin/sh
# Signs a release file for the configurator's updater and prints the updates.ini lines for it.
#
#   scripts/sign-release.sh PRIVATE_KEY.pem FILE VERSION [PRODUCT] [SERVER_PATH]
#
# Writes FILE.sig: the raw 64-byte Ed25519 signature of FILE. Upload FILE and FILE.sig side by
# side below the update server's base address, at SERVER_PATH (default: the file's name).
# The private key stays with the publisher: keep it out of the repository.
#
# A key pair, once:
#   openssl genpkey -algorithm ed25519 -out publisher.pem
# and the [Updater] PublicKey value of zalvo3.conf for it:
#   scripts/sign-release.sh --public-key publisher.pem
set -eu

public_hex() {
    # The last 32 bytes of the DER public key are the raw Ed25519 key.
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n' |
        tr 'a-f' 'A-F'
    echo
}

if [ "${1:-}" = "--public-key" ]; then
    [ $# -eq 2 ] || { echo "usage: $0 --public-key PRIVATE_KEY.pem" >&2; exit 2; }
    public_hex "$2"
    exit 0
fi

if [ $# -lt 3 ] || [ $# -gt 5 ]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
key=$1
file=$2
version=$3
product=${4:-GPRS_Zalvo}
server_path=${5:-$(basename "$file")}

[ -f "$key" ] || { echo "no private key at $key" >&2; exit 1; }
[ -s "$file" ] || { echo "no release file at $file" >&2; exit 1; }

openssl pkeyutl -sign -rawin -inkey "$key" -in "$file" -out "$file.sig"
size=$(wc -c < "$file.sig")
[ "$size" -eq 64 ] || { echo "unexpected signature size $size (not an Ed25519 key?)" >&2; exit 1; }
# Check with the public half before anything is published.
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
openssl pkey -in "$key" -pubout -out "$tmp"
openssl pkeyutl -verify -rawin -pubin -inkey "$tmp" -in "$file" -sigfile "$file.sig" >/dev/null

echo "signed: $file.sig (public key $(public_hex "$key"))" >&2
printf '[%s]\r\nCurrent_version=%s\r\nFilename=%s\r\n' "$product" "$version" "$server_path"
