#!/usr/bin/env bash
# Makes the Debian package from the build with cpack, into a temporary folder, and checks what
# a user installs with it: the file list with owners and modes, programs without debugging
# information, the control fields with Depends found from the programs' libraries, the
# metadata's screenshot, and lintian's verdict when lintian is there.
# Usage: package-test.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package-test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}

arch=$(dpkg --print-architecture)
version=$(sed -n 's/^project(vesk-ftp VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$(basename "$deb")" = "vesk-ftp_${version}_$arch.deb" ] || fail "unexpected file name $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vesk-ftp ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section is $(field Section)"

# Every library the programs load, each named once by its Debian package.
depends=", $(field Depends),"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libssl3 libsodium23; do
  [[ $depends == *", $library "* || $depends == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done

# Regular files with owner and mode, as dpkg will put them.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/files"
cat >"$work/expected" <<LIST
-rw-r--r-- root/root ./usr/share/applications/vesk-ftp.desktop
-rw-r--r-- root/root ./usr/share/doc/vesk-ftp/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vesk-ftp/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vesk-ftp.svg
-rw-r--r-- root/root ./usr/share/man/man1/vesk-ftp-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vesk-ftp.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/io.github.vesk_ftp.metainfo.xml
-rw-r--r-- root/root ./usr/share/vesk-ftp/vesk-ftp.reg
-rwxr-xr-x root/root ./usr/bin/vesk-ftp
-rwxr-xr-x root/root ./usr/bin/vesk-ftp-cli
LIST
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the expected list"

dpkg-deb -x "$deb" "$work/root"
for program in vesk-ftp vesk-ftp-cli; do
  if readelf -S "$work/root/usr/bin/$program" | grep -q '\.debug_info'; then
    fail "usr/bin/$program keeps its debugging information"
  fi
done
cmp -s "$work/root/usr/share/vesk-ftp/vesk-ftp.reg" "$source/settings/vesk-ftp.reg" || fail "the settings script changed"
zcat "$work/root/usr/share/doc/vesk-ftp/changelog.gz" | head -n1 | grep -q "^vesk-ftp ($version) " ||
  fail "the changelog does not start with this version"

# The software centre shows the picture of the README.
metainfo=$work/root/usr/share/metainfo/io.github.vesk_ftp.metainfo.xml
picture=$(sed -n 's:.*<image>.*/\(docs/[^<]*\)</image>.*:\1:p' "$metainfo")
[ -n "$picture" ] && grep -qF "($picture)" "$source/README.md" || fail "the metadata's screenshot is not the README's"
grep -qF '<launchable type="desktop-id">vesk-ftp.desktop</launchable>' "$metainfo" || fail "the metadata does not name the desktop entry"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the metadata names no licence"
grep -q '^License: GPL-3+$' "$work/root/usr/share/doc/vesk-ftp/copyright" || fail "the copyright file names no GPL-3+"
[ "$("$work/root/usr/bin/vesk-ftp-cli" --version)" = "vesk-ftp-cli $version" ] || fail "vesk-ftp-cli --version is not $version"
[ "$("$work/root/usr/bin/vesk-ftp" --version)" = "vesk-ftp $version" ] || fail "vesk-ftp --version is not $version"
zcat "$work/root/usr/share/man/man1/vesk-ftp-cli.1.gz" | head -n1 | grep -qF "\"VESK FTP $version\"" ||
  fail "the manual page is not of version $version"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli refuses the metadata"; }
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
fi
echo "package-test: ok ($(basename "$deb"))"
