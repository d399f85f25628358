#!/usr/bin/env bash
# Whole folders: what lands in DST, failures that do not stop the rest,
# overlapping folders refused, an interrupted run, the terminal's progress line.
# Texts are matched by the paths they name, not their wording, so this holds
# in every language.
set -u
tarvik=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp LC_ALL=C.UTF-8
mkdir -p "$TMPDIR"
cd "$work"
failures=0 passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { passed=$((passed + 1)); }
# expect NAME CONDITION...: one check
expect() { local name=$1; shift; if "$@"; then ok; else fail "$name"; fi; }

# A small site: pages in any letter case, other files with bytes a text
# reading would change, an empty folder, links (one dangling), a FIFO.
mkdir -p site/sub/deep site/empty
printf '<p>a   b</p>\r\n' > site/index.html
printf '<P>\t Q </P>' > site/sub/Upper.HTM
printf '<!-- x -->  <b> c </b>' > site/sub/deep/page.htm
printf 'not  a  page\r\n\032tail' > site/sub/notes.html.txt
printf 'body  {  }\n' > site/style.css
head -c 3000 /dev/urandom > site/sub/image.png
chmod 750 site/sub/image.png
ln -s ../index.html site/sub/home.html
ln -s nowhere site/dangling
mkfifo site/pipe

check_site() {  # check_site NAME DST COMMAND-ARGS...: DST against single runs
  local name=$1 dst=$2; shift 2
  local page
  for page in index.html sub/Upper.HTM sub/deep/page.htm; do
    "$tarvik" "$@" "site/$page" "$work/single.out" 2>/dev/null
    cmp -s "$work/single.out" "$dst/$page" || fail "$name: $page differs from a single run"
  done
  for file in sub/notes.html.txt style.css sub/image.png; do
    cmp -s "site/$file" "$dst/$file" || fail "$name: $file not copied as it is"
  done
  [ "$(stat -c %a "$dst/sub/image.png")" = 750 ] || fail "$name: a copy lost its mode"
  [ "$(readlink "$dst/sub/home.html")" = ../index.html ] || fail "$name: link not made again"
  [ "$(readlink "$dst/dangling")" = nowhere ] || fail "$name: dangling link not made again"
  [ -d "$dst/empty" ] || fail "$name: empty folder missing"
  [ -e "$dst/pipe" ] && fail "$name: the FIFO was copied"
  ok
}

"$tarvik" compress site out1 >stdout 2>err
expect "compress a site: status 0" [ $? = 0 ]
check_site compress out1 compress
expect "the FIFO is named in a note" grep -q "site/pipe" err
expect "one summary line" [ "$(grep -c MB err)" = 1 ]
expect "nothing on standard output" [ ! -s stdout ]

"$tarvik" encrypt --level 2 --charset gbk --jobs 3 site out2 2>err
expect "encrypt a site: status 0" [ $? = 0 ]
check_site encrypt out2 encrypt --level 2 --charset gbk

# A second run over an existing copy replaces what it writes, keeps the rest.
echo mine > out1/extra.txt
echo stale > out1/index.html
"$tarvik" compress --quiet --jobs 1 site out1 2>err
expect "quiet rerun: status 0" [ $? = 0 ]
expect "quiet rerun: not even the note on the FIFO" [ ! -s err ]
check_site rerun out1 compress
expect "files of DST not in SRC stay" grep -qx mine out1/extra.txt

# One failing file does not stop the others: a folder stands where a page
# should be written.
mkdir -p out3/sub/Upper.HTM
"$tarvik" compress site out3 2>err
expect "a failure gives status 1" [ $? = 1 ]
expect "the failure names its path" grep -q "out3/sub/Upper.HTM" err
expect "the other pages are written" cmp -s out1/index.html out3/index.html
expect "deep pages too" cmp -s out1/sub/deep/page.htm out3/sub/deep/page.htm

expect "a folder in the way is one failure" grep -q "failed: 1," err

# DST mirrors SRC, and no link in it is followed: what stands in DST where
# SRC has something else is replaced, and nothing outside DST changes. A
# file where SRC has a folder stays, and is one failure for the folder and
# all it holds.
mkdir -p mirror/src/assets mirror/src/deep/deeper mirror/shared mirror/dst
printf '<p>a  b</p>' > mirror/src/index.html
printf 'body  {}' > mirror/src/style.css
printf '<i> x </i>' > mirror/src/page.htm
printf 'NEW' > mirror/src/assets/keep.css
ln -s index.html mirror/src/alias.html
ln -s index.html mirror/src/same.html
printf 'x' > mirror/src/deep/a.txt
printf 'y' > mirror/src/deep/deeper/b.html
printf 'ORIGINAL' > mirror/shared/keep.css
printf 'ORIGINAL' > mirror/shared/outside.html
ln -s ../shared mirror/dst/assets                   # a link where SRC has a folder
ln -s ../shared/outside.html mirror/dst/index.html  # ... a page
ln -s ../shared/outside.html mirror/dst/style.css   # ... a file
mkfifo mirror/dst/page.htm                          # a FIFO where SRC has a page
printf 'old' > mirror/dst/alias.html                # a file where SRC has a link
ln -s index.html mirror/dst/same.html               # the same link
printf 'mine' > mirror/dst/deep                     # a file where SRC has a folder
same_before=$(stat -c %i mirror/dst/same.html)
timeout 20 "$tarvik" compress mirror/src mirror/dst 2>err
status=$?
expect "mirror: status 1 for the file in the way, not $status" [ "$status" = 1 ]
expect "mirror: nothing outside DST changed" \
  [ "$(cat mirror/shared/keep.css mirror/shared/outside.html)" = ORIGINALORIGINAL ]
expect "mirror: nothing made outside DST" [ "$(ls -A mirror/shared)" = "keep.css
outside.html" ]
expect "mirror: a link became the folder" [ -d mirror/dst/assets ] && [ ! -L mirror/dst/assets ]
expect "mirror: the folder's file" [ "$(cat mirror/dst/assets/keep.css)" = NEW ]
for f in index.html style.css page.htm; do
  expect "mirror: $f is a file" [ -f mirror/dst/$f ] && [ ! -L mirror/dst/$f ]
done
expect "mirror: the page" [ "$(cat mirror/dst/index.html)" = "<p>a b</p>" ]
expect "mirror: the page over the FIFO" [ "$(cat mirror/dst/page.htm)" = "<i> x </i>" ]
expect "mirror: the copy" [ "$(cat mirror/dst/style.css)" = "body  {}" ]
expect "mirror: a file became the link" [ "$(readlink mirror/dst/alias.html)" = index.html ]
expect "mirror: the same link is left alone" [ "$(stat -c %i mirror/dst/same.html)" = "$same_before" ]
expect "mirror: the file in the way stays" [ "$(cat mirror/dst/deep)" = mine ]
expect "mirror: one line for it" [ "$(grep -c mirror/dst/deep err)" = 1 ]
expect "mirror: counted once" grep -q "failed: 1," err
expect "mirror: no staging names left" [ -z "$(find mirror -name '.*tarvik-*')" ]

# Overlapping folders are refused before anything is written.
ln -s site alias
mkdir -p outer/inner
cp site/index.html outer/inner/
before=$(find site outer | sort | xargs ls -ld 2>/dev/null | md5sum)
for pair in "site site" "site site/sub/out" "site ./site/new/deeper" "site/sub site" "site alias/x" \
            "alias site/." "outer/inner outer" "outer outer/inner/x"; do
  set -- $pair
  "$tarvik" compress "$1" "$2" 2>err
  status=$?
  if [ "$status" != 1 ] || ! grep -q "$1" err; then fail "overlap $1 $2: status $status: $(cat err)"; else ok; fi
done
after=$(find site outer | sort | xargs ls -ld 2>/dev/null | md5sum)
expect "refused runs wrote nothing" [ "$before" = "$after" ]
expect "refused runs made no folder" [ ! -e site/sub/out ] && [ ! -e site/new ]

# A file or a stream as DST is refused.
"$tarvik" compress site out1/extra.txt 2>err
expect "DST a file: status 1" [ $? = 1 ]
expect "DST a file: unchanged" grep -qx mine out1/extra.txt
"$tarvik" compress site - >stdout 2>err
expect "DST standard output: status 1" [ $? = 1 ]

# Interrupted at random moments: what is there is complete, nothing half-made
# or temporary remains, and the run ends by the signal.
mkdir -p big/a big/b
for i in $(seq 1 400); do printf '<p>%s    page</p>\n' "$i" > big/a/p$i.html; done
head -c 40000000 /dev/zero | tr '\0' ' ' > big/b/large.html
"$tarvik" encrypt --level 1 --quiet big full 2>/dev/null
for delay in 0.05 0.2 0.5; do
  rm -rf cut
  timeout --preserve-status -s INT "$delay" "$tarvik" encrypt --level 1 --quiet big cut 2>err
  status=$?
  [ "$status" = 130 ] || [ "$status" = 0 ] || fail "interrupted after ${delay}s: status $status: $(cat err)"
  [ "$status" = 130 ] && ! grep -q cancelled err && fail "interrupted after ${delay}s: no word of it: $(cat err)"
  if [ -d cut ]; then
    bad=$(cd cut && find . -type f | while read -r f; do cmp -s "$f" "../full/$f" || echo "$f"; done)
    [ -z "$bad" ] || fail "interrupted after ${delay}s: incomplete files: $bad"
    strays=$(find cut -name '.*' | head -3)
    [ -z "$strays" ] || fail "interrupted after ${delay}s: leftovers: $strays"
  fi
  ok
done
expect "no temporary files remain" [ -z "$(ls -A "$TMPDIR")" ]

# The progress line: on a terminal only, and only for work past a second.
# A FIFO fed slowly keeps a single page running long enough.
if command -v script >/dev/null; then
  mkfifo slow.fifo
  (printf '<p>a'; sleep 1.6; printf '  b</p>') > slow.fifo &
  script -qec "'$tarvik' compress slow.fifo slow.html" /dev/null > tty.log
  wait
  expect "progress line on a terminal" grep -q "MB/s" tty.log
  expect "the line is wiped at the end" grep -q $'\r\e\[K' tty.log
  (printf '<p>a'; sleep 1.6; printf '  b</p>') > slow.fifo &
  script -qec "'$tarvik' compress --quiet slow.fifo slow.html" /dev/null > tty.log
  wait
  expect "--quiet: no progress line" [ -z "$(tr -d '\r\n' < tty.log)" ]
  (printf '<p>a'; sleep 1.6; printf '  b</p>') > slow.fifo &
  "$tarvik" compress slow.fifo slow.html 2>err
  wait
  expect "no progress line off a terminal" [ ! -s err ]
else
  echo "skip: no script(1) for a terminal"
fi

echo "site: $passed passed, $failures failed"
[ "$failures" = 0 ]
