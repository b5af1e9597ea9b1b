#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every file is where the freedesktop
# conventions put it, then starts the installed program once from an empty folder and checks
# that its first start imported the shipped settings script.
# Usage: install-test.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

for program in vesk-ftp vesk-ftp-cli; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing or not executable"
done
cmp -s "$prefix/share/vesk-ftp/vesk-ftp.reg" "$source/settings/vesk-ftp.reg" || fail "share/vesk-ftp/vesk-ftp.reg missing or changed"
icon=$prefix/share/icons/hicolor/scalable/apps/vesk-ftp.svg
cmp -s "$icon" "$source/resources/icons/vesk-ftp.svg" || fail "the scalable icon is missing"
grep -q '<svg' "$icon" || fail "the icon is no SVG"

entry=$prefix/share/applications/vesk-ftp.desktop
[ -f "$entry" ] || fail "share/applications/vesk-ftp.desktop missing"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n1 "$entry")" = "[Desktop Entry]" ] || fail "the desktop entry has no [Desktop Entry] group"
[ "$(value Type)" = Application ] || fail "Type is not Application"
[ "$(value Name)" = "VESK FTP" ] || fail "Name is not VESK FTP"
[ -n "$(value Comment)" ] || fail "no Comment"
[ "$(value Exec)" = vesk-ftp ] || fail "Exec does not start vesk-ftp"
[ "$(value Icon)" = vesk-ftp ] || fail "Icon does not name the installed icon"
[[ ";$(value Categories)" == *";Network;"* && "$(value Categories)" == *"FileTransfer;"* ]] || fail "Categories lack Network;FileTransfer;"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
fi

# First start: no settings yet and no script in the working folder; the program grabs its
# window after start-up and ends (the connect dialog is still open then).
mkdir "$work/empty"
cd "$work/empty"
QT_QPA_PLATFORM=offscreen VESK_FTP_SETTINGS="$work/settings.reg" XDG_DATA_HOME="$work/data" \
  VESK_FTP_SCREENSHOT="$work/shot.png" VESK_FTP_SCREENSHOT_DELAY_MS=300 \
  timeout 120 "$prefix/bin/vesk-ftp" >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed program did not end cleanly"; }
[ -s "$work/shot.png" ] || { cat "$work/run.log" >&2; fail "the installed program never showed its window"; }
grep -q 'Config\\Exts\]' "$work/settings.reg" || fail "the first start did not import the installed script"
grep -q '^"cpp"=""' "$work/settings.reg" || fail "the imported text extensions are missing"
echo "install-test: ok"
