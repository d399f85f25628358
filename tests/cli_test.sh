#!/usr/bin/env bash
# The command line: exit statuses, messages, standard streams, nothing left behind.
set -u
tarvik=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp LC_ALL=C.UTF-8
mkdir -p "$TMPDIR"
cd "$work"
failures=0 passed=0

# check NAME EXPECTED_STATUS STDERR_PATTERN -- command...   (an empty pattern: stderr stays empty)
check() {
  local name=$1 want=$2 pattern=$3
  shift 4
  "$@" >out 2>err
  local got=$?
  local said=yes
  if [ -z "$pattern" ]; then [ -s err ] && said=no; else grep -qE -- "$pattern" err || said=no; fi
  if [ "$got" != "$want" ] || [ "$said" = no ]; then
    echo "FAIL: $name: status $got (want $want), stderr: $(cat err)"
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
}

printf '  <p>a  b</p>\n' > page.html
echo precious > kept.html

check "compress" 0 '' -- "$tarvik" compress page.html small.html
[ "$(cat small.html)" = "<p>a b</p> " ] || { echo "FAIL: compress output: $(cat small.html)"; failures=$((failures + 1)); }
check "encrypt level 2 utf-8" 0 '' -- "$tarvik" encrypt --level 2 --charset utf-8 page.html enc.html
check "encrypt --level=3" 0 '' -- "$tarvik" encrypt --level=3 page.html enc3.html
check "help" 0 '' -- "$tarvik" --help
grep -q "tarvik encrypt \[--level N\]" out || { echo "FAIL: --help shows no usage"; failures=$((failures + 1)); }
grep -q "0x1A" out || { echo "FAIL: --help does not tell the 0x1A rule"; failures=$((failures + 1)); }
check "version" 0 '' -- "$tarvik" --version
grep -qE '^tarvik [0-9]' out || { echo "FAIL: --version: $(cat out)"; failures=$((failures + 1)); }

# Usage errors: status 2, and nothing written.
check "no command" 2 "缺少命令" -- "$tarvik"
check "unknown command" 2 "未知命令: squash" -- "$tarvik" squash page.html x.html
check "unknown option" 2 "未知选项: --fast" -- "$tarvik" encrypt --fast page.html x.html
check "level on compress" 2 "未知选项: --level" -- "$tarvik" compress --level 1 page.html x.html
check "level out of range" 2 "0 到 3: 4" -- "$tarvik" encrypt --level 4 page.html x.html
check "level not a number" 2 "0 到 3: one" -- "$tarvik" encrypt --level one page.html x.html
check "level without value" 2 "缺少参数" -- "$tarvik" encrypt page.html x.html --level
check "unknown charset" 2 "未知字符集: latin1 \\(可用: auto, .*gb_2312-80.*x-unicode20utf8" -- "$tarvik" encrypt --charset latin1 page.html x.html
check "not a label of the HTML standard" 2 "未知字符集: cp936" -- "$tarvik" encrypt --charset cp936 page.html x.html
check "utf-16 is no charset to read a page in" 2 "未知字符集: utf-16" -- "$tarvik" encrypt --charset utf-16 page.html x.html
for label in GBK Gb_2312-80 csISO58GB231280 X-GBK chinese UTF-8 Unicode-1-1-UTF-8 x-unicode20utf8 AUTO; do
  check "charset label $label" 0 '' -- "$tarvik" encrypt --charset "$label" page.html label.html
done
check "missing source" 2 "源文件路径不能为空!!" -- "$tarvik" compress
check "empty source" 2 "源文件路径不能为空!!" -- "$tarvik" compress "" x.html
check "missing destination" 2 "保存路径不能为空!!" -- "$tarvik" encrypt page.html
check "extra argument" 2 "多余的参数: z" -- "$tarvik" compress page.html x.html z
[ -e x.html ] && { echo "FAIL: a usage error wrote x.html"; failures=$((failures + 1)); }

# Operation failures: status 1, the headline, the path and the reason.
check "same path" 1 "保存路径不能与源文件路径相同!! page.html" -- "$tarvik" compress page.html page.html
ln -s page.html alias.html
check "same file by link" 1 "保存路径不能与源文件路径相同!!" -- "$tarvik" encrypt page.html alias.html
check "missing source file" 1 "无法读取源文件!! nope.html: No such file or directory" -- "$tarvik" compress nope.html kept.html
[ -e nope.html ] && { echo "FAIL: a missing source was created"; failures=$((failures + 1)); }
check "destination folder missing" 1 "无法写入保存路径!! no/dir/x.html: No such file or directory" -- "$tarvik" encrypt page.html no/dir/x.html
check "full device" 1 "无法写入保存路径!! /dev/full: No space left on device" -- "$tarvik" encrypt page.html /dev/full
check "temp folder missing" 1 "无法创建临时文件!! $work/none" -- env TMPDIR="$work/none" "$tarvik" encrypt --level 1 page.html kept.html
check "level 0 needs no temp folder" 0 '' -- env TMPDIR="$work/none" "$tarvik" encrypt page.html level0.html
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a failed run changed kept.html"; failures=$((failures + 1)); }

# Standard streams.
printf 'a  b' | "$tarvik" compress - - > piped.html 2>err
[ "$(cat piped.html)" = "a b" ] || { echo "FAIL: compress - -: $(cat piped.html) $(cat err)"; failures=$((failures + 1)); }
printf 'ab' | "$tarvik" encrypt --level 0 - - > piped.html 2>err
[ "$(cat piped.html)" = '<script>document.write(unescape("%61%62"));</script>' ] \
  || { echo "FAIL: encrypt - -: $(cat piped.html) $(cat err)"; failures=$((failures + 1)); }
"$tarvik" encrypt --level 2 page.html - > piped.html 2>err
cmp -s piped.html enc.html || { echo "FAIL: encrypt to standard output differs"; failures=$((failures + 1)); }
"$tarvik" compress - out.html < page.html 2>err
cmp -s out.html small.html || { echo "FAIL: compress from standard input differs"; failures=$((failures + 1)); }
"$tarvik" compress page.html - 2>err | true  # a closed pipe ends the run as it ends cat
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] || [ "$rc" = 141 ] || { echo "FAIL: compress into a closed pipe: $rc $(cat err)"; failures=$((failures + 1)); }

# Messages come out in the locale's encoding, our headline and the system's
# reason alike: here a GBK locale built for the test.
mkdir -p "$work/locales"
if command -v localedef >/dev/null && localedef -i zh_CN -f GBK "$work/locales/zh_CN.GBK" 2>/dev/null; then
  LOCPATH=$work/locales LC_ALL=zh_CN.GBK LANGUAGE= "$tarvik" compress nope.html x.html 2>err
  if iconv -f GBK -t UTF-8 err >err.utf8 2>/dev/null && grep -q "无法读取源文件!! nope.html: 没有那个文件或目录" err.utf8; then
    passed=$((passed + 1))
  else
    echo "FAIL: GBK locale: the message is not GBK throughout: $(od -c err | head -5)"; failures=$((failures + 1))
  fi
  LOCPATH=$work/locales LC_ALL=zh_CN.GBK LANGUAGE= "$tarvik" --help >out 2>&1
  iconv -f GBK -t UTF-8 out 2>/dev/null | grep -q "加密强度" || { echo "FAIL: GBK locale: --help is not GBK"; failures=$((failures + 1)); }
  rm -rf "$work/locales"
else
  echo "skip: no zh_CN locale source to build a GBK locale from"
fi

leftovers=$(ls -A "$TMPDIR"; ls -A | grep -E '^\.|tarvik-' || true)
[ -z "$leftovers" ] || { echo "FAIL: files left behind: $leftovers"; failures=$((failures + 1)); }

echo "cli: $passed passed, $failures failed"
[ "$failures" = 0 ]
