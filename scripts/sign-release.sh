#!/bin/sh
# Publishes a release of the configurator: writes into DIR every file an update server serves,
# so that a web server whose base address points at DIR serves a complete update.
#
#   sh scripts/sign-release.sh --key PRIVATE.pem [--passin ARG] --product GPRS_Zalvo \
#       --version V --file PROGRAM [--server URL]... [--valid-days N] [--name PATH] \
#       [--platform P] --out DIR
#
#   DIR/updates.ini       the signed release statement: product, version, platform, file name,
#                         length, SHA-256, issue time (and expiry, with --valid-days), and the
#                         server list when --server is given (the programs take it once one of
#                         its servers answers)
#   DIR/updates.ini.sig   the raw 64-byte Ed25519 signature of updates.ini
#   DIR/PATH              a copy of PROGRAM (PATH: --name, default the program file's name)
#
# PROGRAM is asked for its version (PROGRAM --version prints "GPRS_Zalvo3_Velorin V"): a build
# that does not start here, or says another version than --version, is not published. The
# platform (default: this machine's, as "linux-x86_64") must be the one the build runs on: the
# programs ignore statements for other platforms. One DIR holds one product's statement.
#
# The programs act only on a statement that verifies against one of their [Updater] PublicKey
# keys and is younger than their MaxAgeDays (30 by default): publish again before that, even
# with no new version, or the on-demand check reports the update information as out of date.
# --valid-days beyond MaxAgeDays is refused, since the programs would not wait that long.
# --passin takes openssl's pass phrase argument (pass:..., env:VAR, file:PATH, fd:N) for a key
# kept encrypted.
#
# The private key stays with the publisher: keep it out of the repository. A key pair, once:
#   openssl genpkey -algorithm ed25519 -out publisher.pem
# and the [Updater] PublicKey value for it:
#   sh scripts/sign-release.sh --public-key publisher.pem
set -eu

usage() {
    sed -n '2,35p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

die() {
    echo "sign-release: $*" >&2
    exit 1
}

warn() {
    echo "sign-release: warning: $*" >&2
}

# The product and the statement age the configurator checks for; the age from the shipped
# configuration, so that the two cannot drift apart.
configurator_product=GPRS_Zalvo
shipped_configuration="$(dirname "$0")/../resources/config/zalvo3.conf"
freeze_days=$(sed -n 's/^MaxAgeDays=\([0-9][0-9]*\).*/\1/p' "$shipped_configuration" 2>/dev/null |
    head -n 1)
[ -n "$freeze_days" ] || freeze_days=30

# This machine's platform as the programs name it (Qt's names of the processors).
host_platform() {
    machine=$(uname -m)
    case $machine in
    aarch64) machine=arm64 ;;
    i?86) machine=i386 ;;
    esac
    printf '%s-%s' "$(uname -s | tr 'A-Z' 'a-z')" "$machine"
}

passin=
public_hex() {
    # The last 32 bytes of the DER public key are the raw Ed25519 key.
    openssl pkey -in "$1" ${passin:+-passin "$passin"} -pubout -outform DER | tail -c 32 |
        od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'
}

command -v openssl >/dev/null 2>&1 || die "openssl is needed"

if [ "${1:-}" = "--public-key" ]; then
    [ $# -eq 2 ] || usage
    public_hex "$2"
    echo
    exit 0
fi

key= product= version= file= out= name= valid_days= servers= platform=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --key) key=$2 ;;
    --passin) passin=$2 ;;
    --platform) platform=$2 ;;
    --product) product=$2 ;;
    --version) version=$2 ;;
    --file) file=$2 ;;
    --out) out=$2 ;;
    --name) name=$2 ;;
    --valid-days) valid_days=$2 ;;
    --server) servers="$servers$2
" ;;
    *) usage ;;
    esac
    shift 2
done
[ -n "$key" ] && [ -n "$product" ] && [ -n "$version" ] && [ -n "$file" ] && [ -n "$out" ] ||
    usage
[ -f "$key" ] || die "no private key at $key"
[ -f "$file" ] && [ -s "$file" ] || die "no release file at $file"
[ -n "$name" ] || name=$(basename "$file")
[ -n "$platform" ] || platform=$(host_platform)
[ "$product" = "$configurator_product" ] ||
    warn "--product $product: the configurator looks for $configurator_product only"

# What goes into an INI line must stay one line of printable text.
for value in "$product" "$version" "$name" "$platform"; do
    case $value in
    *[!A-Za-z0-9._/+-]*) die "'$value': only letters, digits and . _ / + - are allowed" ;;
    esac
done
case $name in /* | *..*) die "--name must be a path below the server's base address" ;; esac
if [ -n "$valid_days" ]; then
    case $valid_days in '' | *[!0-9]*) die "--valid-days takes a number of days" ;; esac
    [ "$valid_days" -gt 0 ] || die "--valid-days takes a positive number of days"
    [ "$valid_days" -le "$freeze_days" ] ||
        die "--valid-days $valid_days: the programs take a statement older than $freeze_days days for out of date"
fi
printf '%s' "$servers" | while IFS= read -r server; do
    case $server in
    http://?*/ | https://?*/) ;;
    *) die "--server $server: an http(s) base address ending with /" ;;
    esac
    case $server in *[!!-~]*) die "--server $server: not a plain address" ;; esac
done

# One folder, one statement: a second product's would take the place of the first one's.
if [ -f "$out/updates.ini" ]; then
    published=$(sed -n '1s/^\[\(.*\)\]\r\{0,1\}$/\1/p' "$out/updates.ini")
    [ "$published" = "$product" ] ||
        die "$out already holds the statement of ${published:-another product}: use another --out"
fi

# The build must start here and be the version it is published as.
[ -x "$file" ] || die "$file is not executable: it cannot be asked for its version"
said=$(QT_QPA_PLATFORM=offscreen timeout 10 "$file" --version 2>/dev/null </dev/null) ||
    die "$file --version failed: the build does not start (a library missing?)"
if [ "$product" = "$configurator_product" ]; then
    [ "$said" = "GPRS_Zalvo3_Velorin $version" ] ||
        die "$file says '$said', not 'GPRS_Zalvo3_Velorin $version'"
else
    [ "${said##* }" = "$version" ] || die "$file says '$said', not version $version"
fi

# The key must be an Ed25519 key whose public half verifies what it signs.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl pkey -in "$key" ${passin:+-passin "$passin"} -pubout -out "$tmp/public.pem" 2>/dev/null ||
    die "$key is not a private key (or its pass phrase is wrong)"
printf 'probe' >"$tmp/probe"
openssl pkeyutl -sign -rawin -inkey "$key" ${passin:+-passin "$passin"} -in "$tmp/probe" \
    -out "$tmp/probe.sig" 2>/dev/null || die "$key cannot sign (not an Ed25519 key?)"
[ "$(wc -c <"$tmp/probe.sig")" -eq 64 ] || die "$key is not an Ed25519 key"

length=$(wc -c <"$file" | tr -d ' ')
digest=$(openssl dgst -sha256 -r "$file" | cut -c1-64)
issued=$(date -u +%Y-%m-%dT%H:%M:%SZ)
{
    printf '[%s]\r\n' "$product"
    printf 'Current_version=%s\r\nPlatform=%s\r\nFilename=%s\r\n' "$version" "$platform" "$name"
    printf 'Length=%s\r\nSHA256=%s\r\nIssued=%s\r\n' "$length" "$digest" "$issued"
    if [ -n "$valid_days" ]; then
        printf 'Expires=%s\r\n' "$(date -u -d "@$(($(date -u +%s) + valid_days * 86400))" \
            +%Y-%m-%dT%H:%M:%SZ)"
    fi
    if [ -n "$servers" ]; then
        printf '[IP_ADDRESS]\r\n'
        printf '%s' "$servers" | awk '{ printf "%d=%s\r\n", NR, $0 }'
    fi
} >"$tmp/updates.ini"
openssl pkeyutl -sign -rawin -inkey "$key" ${passin:+-passin "$passin"} -in "$tmp/updates.ini" \
    -out "$tmp/updates.ini.sig"
[ "$(wc -c <"$tmp/updates.ini.sig")" -eq 64 ] || die "unexpected signature size"
openssl pkeyutl -verify -rawin -pubin -inkey "$tmp/public.pem" -in "$tmp/updates.ini" \
    -sigfile "$tmp/updates.ini.sig" >/dev/null 2>&1 ||
    die "the public half of $key does not verify its own signature: nothing written"

# The statement goes last, so that a server copying DIR never names a file it does not hold.
mkdir -p "$out/$(dirname "$name")"
cp "$file" "$out/$name.part"
mv -f "$out/$name.part" "$out/$name"
cp "$tmp/updates.ini.sig" "$out/updates.ini.sig.part"
cp "$tmp/updates.ini" "$out/updates.ini.part"
mv -f "$out/updates.ini.sig.part" "$out/updates.ini.sig"
mv -f "$out/updates.ini.part" "$out/updates.ini"

echo "published $product $version for $platform in $out (public key $(public_hex "$key"))" >&2
