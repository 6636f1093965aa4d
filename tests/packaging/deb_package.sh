#!/bin/sh
# Builds the .deb from this build tree, unpacks it into a throw-away root and checks that
# everything an installation needs is in it and that the unpacked programs run.
#   deb_package.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
set -- "$tmp"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "no single .deb in $tmp/out: $*"
deb=$1
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gprs-zalvo3 ] || fail "package name $(field Package)"
[ "$(field Version)" = 1.15 ] || fail "package version $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Homepage)" ] || fail "no homepage"
case $(field Depends) in
*libqt6widgets6*libqt6svg6* | *libqt6svg6*libqt6widgets6*) ;;
*) fail "dependencies not computed: $(field Depends)" ;;
esac

mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
[ -x "$tmp/control/postinst" ] || fail "no executable postinst"
sh -n "$tmp/control/postinst" || fail "postinst does not parse"
grep -qx /etc/zalvo3/zalvo3.conf "$tmp/control/conffiles" || fail "configuration not a conffile"
# Without udevadm (a chroot, a container) the script must succeed all the same.
PATH=/nonexistent "$tmp/control/postinst" configure || fail "postinst fails without udevadm"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
for file in \
    usr/bin/GPRS_Zalvo3_Velorin usr/bin/zalvo3ctl usr/bin/zalvo3-modsim usr/bin/zalvo3-relaysim \
    etc/zalvo3/zalvo3.conf \
    usr/share/applications/gprs-zalvo3.desktop \
    usr/share/icons/hicolor/scalable/apps/gprs-zalvo3.svg \
    usr/lib/udev/rules.d/70-zalvo3.rules \
    usr/share/man/man1/GPRS_Zalvo3_Velorin.1.gz usr/share/man/man1/zalvo3ctl.1.gz \
    usr/share/man/man1/zalvo3-modsim.1.gz usr/share/man/man1/zalvo3-relaysim.1.gz \
    usr/share/doc/gprs-zalvo3/README.md usr/share/doc/gprs-zalvo3/user-guide.md \
    usr/share/doc/gprs-zalvo3/copyright usr/share/doc/gprs-zalvo3/changelog.gz \
    usr/share/systemd/user/zalvo3-sweep.service usr/share/systemd/user/zalvo3-sweep.timer; do
    [ -f "$root/$file" ] || fail "missing /$file"
done
for program in GPRS_Zalvo3_Velorin zalvo3ctl zalvo3-modsim zalvo3-relaysim; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# The sweep's service starts the packaged program, not one of the build machine's prefix.
grep -q "' /usr/bin/zalvo3ctl\$" "$root/usr/share/systemd/user/zalvo3-sweep.service" ||
    fail "the sweep service does not start /usr/bin/zalvo3ctl"
# The installed file overrides nothing: every shipped key is there, commented out, and the
# publisher's key is not there at all, so that a new program's keys are the ones in force.
installed=$root/etc/zalvo3/zalvo3.conf
! grep -q '^[A-Za-z][A-Za-z0-9_]*=' "$installed" || fail "/etc/zalvo3/zalvo3.conf sets values"
grep -q '^;PublicKey=$' "$installed" || fail "/etc/zalvo3/zalvo3.conf names a publisher key"
grep -q '[0-9A-Fa-f]\{64\}' "$installed" && fail "/etc/zalvo3/zalvo3.conf holds a key"
for key in $(sed -n 's/^\([A-Za-z][A-Za-z0-9_]*\)=.*/\1/p' "$source/resources/config/zalvo3.conf"); do
    grep -q "^;$key=" "$installed" || fail "/etc/zalvo3/zalvo3.conf lacks $key"
done

for program in zalvo3ctl zalvo3-modsim zalvo3-relaysim GPRS_Zalvo3_Velorin; do
    # Qt's own notes (no XDG_RUNTIME_DIR, ...) go to standard error.
    out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --version 2>"$tmp/stderr") ||
        fail "$program --version: $out $(cat "$tmp/stderr")"
    [ "$out" = "$program 1.15" ] || fail "$program --version printed '$out'"
done
# The unpacked command line works on its own, with the configuration it was installed with.
out=$("$root/usr/bin/zalvo3ctl" --simulate identity 2>&1) || fail "zalvo3ctl --simulate: $out"
echo "$out" | grep -q Zalvo3 || fail "zalvo3ctl --simulate identity printed '$out'"

if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$root/usr/share/applications/gprs-zalvo3.desktop" ||
        fail "desktop-file-validate"
else
    echo "desktop-file-validate not installed: desktop entry not validated"
fi
# Debian's own checker: no error and no warning (notes and hints are not faults).
if command -v lintian >/dev/null 2>&1; then
    lintian --no-cfg --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 ||
        { cat "$tmp/lintian"; fail "lintian"; }
    grep -E '^[EW]: ' "$tmp/lintian" && fail "lintian reports errors or warnings"
    echo "lintian: no error, no warning"
else
    echo "lintian not installed: package not checked by it"
fi
echo "package complete: $(field Package) $(field Version)"
