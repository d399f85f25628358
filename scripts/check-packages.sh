#!/usr/bin/env bash
# Builds the Debian packages from a configured build tree and checks them:
#   - lintian finds no errors (its whole report is printed);
#   - each package holds what it should, the command line depends only on
#     the C and C++ runtime, the desktop program on tarvik of the same version;
#   - the versions of the changelog, the metainfo and the manual pages agree;
#   - the unpacked programs run; the icons have the size their folder says;
#   - the desktop entry, the metainfo and the manual pages validate;
#   - the bash completion parses and completes.
#
# Usage: scripts/check-packages.sh [BUILD_DIR]    (default build)
# Needs lintian, desktop-file-utils, appstream, dpkg-dev, file, man-db.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== building the packages"
rm -f "$build"/packages/*.deb
if ! cpack --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
cli_deb=$(ls "$build"/packages/tarvik_*_"$arch".deb)
gui_deb=$(ls "$build"/packages/tarvik-gui_*_"$arch".deb)
version=$(dpkg-deb -f "$cli_deb" Version)
echo "$(basename "$cli_deb") $(basename "$gui_deb")"

echo "== lintian"
# Errors fail the check; warnings and notes are shown for whoever reads on.
lintian_status=0
lintian --display-info --fail-on error "$cli_deb" "$gui_deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || echo "(no tags)"
[ "$lintian_status" = 0 ] || fail "lintian exits with $lintian_status"

echo "== control fields"
names() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | tr '\n' ' '; }
[ "$(names "$cli_deb")" = "libc6 libgcc-s1 libstdc++6 " ] ||
  fail "tarvik depends on: $(dpkg-deb -f "$cli_deb" Depends)"
[ "$(dpkg-deb -f "$cli_deb" Recommends)" = bash-completion ] ||
  fail "tarvik does not recommend bash-completion, which loads its completion: $(dpkg-deb -f "$cli_deb" Recommends)"
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
[[ ", $gui_depends," == *", tarvik (= $version),"* ]] || fail "tarvik-gui does not depend on tarvik (= $version): $gui_depends"
for lib in libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ " $(names "$gui_deb")" == *" $lib "* ]] || fail "tarvik-gui does not depend on $lib: $gui_depends"
done
for deb in "$cli_deb" "$gui_deb"; do
  for field in Maintainer Section Priority Homepage Description; do
    [ -n "$(dpkg-deb -f "$deb" $field)" ] || fail "$(basename "$deb") has no $field"
  done
done

echo "== versions"
changelog_version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "packaging/changelog is at $changelog_version, the packages at $version"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root"/packaging/*.metainfo.xml | head -1)
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, the packages are at $version"
for page in "$root"/man/*.1 "$root"/man/*/*.1; do
  grep -q "^\.TH .* \"tarvik $version\"" "$page" || fail "${page#"$root"/} is not marked tarvik $version"
done

echo "== contents"
mkdir "$work/cli" "$work/gui"
dpkg-deb -x "$cli_deb" "$work/cli"
dpkg-deb -x "$gui_deb" "$work/gui"
cli_files=(usr/bin/tarvik usr/share/man/man1/tarvik.1.gz usr/share/man/zh_CN/man1/tarvik.1.gz
           usr/share/bash-completion/completions/tarvik usr/share/doc/tarvik/copyright
           usr/share/doc/tarvik/changelog.gz usr/share/doc/tarvik/README.md)
# The message catalog, once the tree has one.
if [ -f "$root/po/zh_CN.po" ]; then cli_files+=(usr/share/locale/zh_CN/LC_MESSAGES/tarvik.mo); fi
gui_files=(usr/bin/tarvik-gui usr/share/applications/tarvik-gui.desktop
           usr/share/metainfo/org.example.tarvik.gui.metainfo.xml
           usr/share/man/man1/tarvik-gui.1.gz usr/share/man/zh_CN/man1/tarvik-gui.1.gz
           usr/share/doc/tarvik-gui/copyright usr/share/doc/tarvik-gui/changelog.gz)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do gui_files+=("usr/share/icons/hicolor/${size}x$size/apps/tarvik-gui.png"); done
for f in "${cli_files[@]}"; do [ -f "$work/cli/$f" ] || fail "tarvik lacks /$f"; done
for f in "${gui_files[@]}"; do [ -f "$work/gui/$f" ] || fail "tarvik-gui lacks /$f"; done
# Nothing else, so that a stray install rule shows up here.
unexpected() {
  local dir=$1
  shift
  (cd "$dir" && find . -type f -printf '%P\n' | sort) | grep -vxF -f <(printf '%s\n' "$@") || true
}
extra=$(unexpected "$work/cli" "${cli_files[@]}" usr/share/locale/zh_CN/LC_MESSAGES/tarvik.mo)
[ -z "$extra" ] || fail "tarvik holds files nobody listed: $extra"
extra=$(unexpected "$work/gui" "${gui_files[@]}")
[ -z "$extra" ] || fail "tarvik-gui holds files nobody listed: $extra"
for program in "$work/cli/usr/bin/tarvik" "$work/gui/usr/bin/tarvik-gui"; do
  file -b "$program" | grep -q ', stripped' || fail "$(basename "$program") is not stripped"
  [ "$(stat -c %a "$program")" = 755 ] || fail "$(basename "$program") has mode $(stat -c %a "$program")"
done
for size in "${sizes[@]}"; do
  icon=$work/gui/usr/share/icons/hicolor/${size}x$size/apps/tarvik-gui.png
  if [ -f "$icon" ] && ! file -b "$icon" | grep -q "^PNG image data, $size x $size,"; then
    fail "the ${size}x$size icon is $(file -b "$icon")"
  fi
done

echo "== the unpacked programs"
tarvik=$work/cli/usr/bin/tarvik
out=$("$tarvik" --version) || fail "tarvik --version exits with $?"
[ "$out" = "tarvik $version" ] || fail "tarvik --version says: $out"
"$tarvik" --help >"$work/help" 2>&1 || fail "tarvik --help exits with $?"
grep -q 'compress' "$work/help" || fail "tarvik --help shows no usage: $(cat "$work/help")"
printf '  <p>a  b</p>\n' >"$work/page.html"
out=$("$tarvik" compress "$work/page.html" -) || fail "tarvik compress exits with $?"
[ "$out" = "<p>a b</p> " ] || fail "tarvik compress wrote: $out"
missing=$(ldd "$work/gui/usr/bin/tarvik-gui" | grep 'not found' || true)
[ -z "$missing" ] || fail "tarvik-gui needs libraries that are not installed: $missing"

echo "== desktop entry, metainfo, manual pages"
desktop-file-validate "$work/gui/usr/share/applications/tarvik-gui.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/gui/usr/share/metainfo/org.example.tarvik.gui.metainfo.xml" ||
  fail "appstreamcli validate"
for page in "$work"/cli/usr/share/man/*/*.1.gz "$work"/cli/usr/share/man/*/*/*.1.gz \
            "$work"/gui/usr/share/man/*/*.1.gz "$work"/gui/usr/share/man/*/*/*.1.gz; do
  # What lintian runs, and groff's own warnings on the source.
  said=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  said+=$(zcat "$page" | groff -k -Tutf8 -man -ww -z 2>&1)
  [ -z "$said" ] || fail "${page#"$work"/*/}: $said"
done

echo "== bash completion"
completion=$work/cli/usr/share/bash-completion/completions/tarvik
bash -n "$completion" || fail "the completion does not parse"
mkdir "$work/site" && touch "$work/site/index.html" "$work/site/about.htm" && mkdir "$work/site/img"
# complete WORD... : what the completion offers for the last word.
complete_line() {
  (cd "$work/site" && bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _tarvik
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@")
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "compress decrypt encrypt " tarvik ""
expect "encrypt " tarvik en
expect "--help --version " tarvik --
expect "--charset --help --jobs --keep-doctype --keep-pre --level --quiet " tarvik encrypt --
expect "--charset --crlf --help --jobs --layers --quiet " tarvik decrypt --
expect "" tarvik decrypt --layers ""
expect "--help --jobs --keep-pre --quiet " tarvik compress --
expect "--charset --help --jobs --keep-doctype --keep-pre " tarvik encrypt --level 2 --quiet --
expect "0 1 2 3 " tarvik encrypt --level ""
expect "0 1 2 3 " tarvik encrypt --level =
expect "" tarvik compress --level ""
expect "gb2312 gb_2312 gb_2312-80 gbk " tarvik encrypt --charset GB
expect "utf-16 utf-16be utf-16le utf-8 utf8 " tarvik decrypt --charset = utf
expect "--charset=utf-16 --charset=utf-16be --charset=utf-16le --charset=utf-8 --charset=utf8 " tarvik encrypt --charset=utf
expect "about.htm img index.html " tarvik compress ""
expect "img index.html " tarvik encrypt --level 1 i
expect "" tarvik compress -- -
# The completion offers the labels tarvik --help lists, and tarvik takes each.
labels=$(complete_line tarvik encrypt --charset "")
listed=$(tr -s ' \n' '  ' <"$work/help" | grep -oE 'auto(, [a-z0-9_-]+)+' | head -1 | sed 's/, /\n/g' | sort | tr '\n' ' ')
[ "$labels" = "$listed" ] || fail "the completion offers the labels '$labels', tarvik --help lists '$listed'"
for label in $labels; do
  "$tarvik" encrypt --charset "$label" "$work/page.html" "$work/enc.html" 2>"$work/err" ||
    fail "tarvik refuses --charset $label, which the completion offers: $(cat "$work/err")"
done

if [ "$failures" -gt 0 ]; then
  echo "check-packages: $failures failure(s)"
  exit 1
fi
echo "check-packages: both packages pass"
