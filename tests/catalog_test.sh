#!/usr/bin/env bash
# The catalogs keep up with the sources: every English text that goes
# through `translate` has a translation in each po/*.po (not empty, not
# fuzzy), and no catalog holds a text the sources no longer use.
# `make po` brings a catalog up to date for translating.
#
# Usage: catalog_test.sh SOURCE_DIR
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$root/po/extract.sh" "$work/tarvik.pot" || { echo "FAIL: extracting the texts"; exit 1; }
# A sign that extraction still finds the texts where they are.
grep -qxF 'msgid "cannot read the source file"' "$work/tarvik.pot" ||
  { echo "FAIL: the extracted texts lack the source headline: is the keyword still 'translate'?"; failures=$((failures + 1)); }

# The same with a header, as the catalogs have one.
{ printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'; cat "$work/tarvik.pot"; } >"$work/headed.pot"

for po in "$root"/po/*.po; do
  if ! msgcmp "$po" "$work/tarvik.pot" 2>"$work/missing"; then
    echo "FAIL: $(basename "$po") has no translation (or a fuzzy one) for:"
    msgmerge --quiet --no-fuzzy-matching "$po" "$work/tarvik.pot" -o - |
      msgattrib --no-obsolete --no-wrap --no-location --untranslated - | grep '^msgid "..*"' | sed 's/^/  /'
    msgattrib --no-wrap --no-location --only-fuzzy "$po" | grep '^msgid "..*"' | sed 's/^/  (fuzzy) /'
    failures=$((failures + 1))
  fi
  if ! msgcmp --use-untranslated "$work/headed.pot" "$po" 2>"$work/stale"; then
    echo "FAIL: $(basename "$po") holds texts the sources no longer use (make po removes them):"
    sed -n 's/^[^:]*\.po:\([0-9]*\): this message is used but not defined.*/\1/p' "$work/stale" |
      while read -r line; do awk -v n="$line" '/^msgid/ { m = $0 } NR == n { print "  " m }' "$po"; done
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] && echo "catalogs: every text translated"
[ "$failures" = 0 ]
