#!/usr/bin/env bash
# The command line: exit statuses, messages, standard streams, nothing left
# behind; its texts in English and, under a Chinese locale, in Chinese.
set -u
tarvik=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LANG LANGUAGE LC_MESSAGES
export TMPDIR=$work/tmp LC_ALL=C.UTF-8
mkdir -p "$TMPDIR"
cd "$work"
failures=0 passed=0

# The two languages of the table.
ENGLISH=C.UTF-8 CHINESE=zh_CN.UTF-8
if ! locale -a 2>/dev/null | grep -qixF zh_CN.utf8; then
  echo "FAIL: no $CHINESE locale to test the Chinese texts in: 'make locales' generates it"
  exit 1
fi

# check NAME EXPECTED_STATUS ENGLISH_PATTERN CHINESE_PATTERN -- command...
# Runs the command in each language; the pattern of that language must match
# its stderr (extended regular expressions; an empty one: stderr stays empty).
check() {
  local name=$1 want=$2 english=$3 chinese=$4
  shift 5
  local lang pattern
  for lang in $ENGLISH $CHINESE; do
    pattern=$english
    [ "$lang" = "$CHINESE" ] && pattern=$chinese
    LC_ALL=$lang "$@" >out 2>err
    local got=$?
    local said=yes
    if [ -z "$pattern" ]; then [ -s err ] && said=no; else grep -qE -- "$pattern" err || said=no; fi
    if [ "$got" != "$want" ] || [ "$said" = no ]; then
      echo "FAIL: $name ($lang): status $got (want $want), stderr: $(cat err)"
      failures=$((failures + 1))
    else
      passed=$((passed + 1))
    fi
  done
}

printf '  <p>a  b</p>\n' > page.html
echo precious > kept.html

check "compress" 0 '' '' -- "$tarvik" compress page.html small.html
[ "$(cat small.html)" = "<p>a b</p> " ] || { echo "FAIL: compress output: $(cat small.html)"; failures=$((failures + 1)); }
check "encrypt level 2 utf-8" 0 '' '' -- "$tarvik" encrypt --level 2 --charset utf-8 page.html enc.html
check "encrypt --level=3" 0 '' '' -- "$tarvik" encrypt --level=3 page.html enc3.html
for lang in $ENGLISH $CHINESE; do
  LC_ALL=$lang "$tarvik" --help >out 2>err
  [ $? = 0 ] && [ ! -s err ] || { echo "FAIL: --help ($lang): $(cat err)"; failures=$((failures + 1)); }
  grep -q "tarvik encrypt \[--level N\]" out || { echo "FAIL: --help ($lang) shows no usage"; failures=$((failures + 1)); }
  grep -q "0x1A" out || { echo "FAIL: --help ($lang) does not tell the 0x1A rule"; failures=$((failures + 1)); }
  grep -q "gb_2312-80" out || { echo "FAIL: --help ($lang) lists no charset names"; failures=$((failures + 1)); }
done
LC_ALL=$ENGLISH "$tarvik" --help | grep -q '^Usage:$' || { echo "FAIL: --help is not English"; failures=$((failures + 1)); }
LC_ALL=$CHINESE "$tarvik" --help | grep -q '^用法:$' || { echo "FAIL: --help is not Chinese"; failures=$((failures + 1)); }
check "version" 0 '' '' -- "$tarvik" --version
grep -qE '^tarvik [0-9]' out || { echo "FAIL: --version: $(cat out)"; failures=$((failures + 1)); }

# Usage errors: status 2, and nothing written.
see_help_en='Run tarvik --help for usage\.' see_help_zh='用 tarvik --help 查看用法。'
check "no command" 2 "^tarvik: missing command$" "^tarvik: 缺少命令$" -- "$tarvik"
check "see the help" 2 "^$see_help_en$" "^$see_help_zh$" -- "$tarvik"
check "unknown command" 2 "unknown command: squash" "未知命令: squash" -- "$tarvik" squash page.html x.html
check "unknown option" 2 "unknown option: --fast" "未知选项: --fast" -- "$tarvik" encrypt --fast page.html x.html
check "a % in an argument" 2 "unknown option: --%s%n$" "未知选项: --%s%n$" -- "$tarvik" encrypt --%s%n page.html x.html
check "level on compress" 2 "unknown option: --level" "未知选项: --level" -- "$tarvik" compress --level 1 page.html x.html
check "level out of range" 2 "must be 0 to 3: 4" "0 到 3: 4" -- "$tarvik" encrypt --level 4 page.html x.html
check "level not a number" 2 "must be 0 to 3: one" "0 到 3: one" -- "$tarvik" encrypt --level one page.html x.html
check "level without value" 2 "option --level needs a value" "选项 --level 缺少参数" -- "$tarvik" encrypt page.html x.html --level
check "jobs out of range" 2 "--jobs must be a number from 1 to 256: 0" "--jobs 必须是 1 到 256 之间的数: 0" -- "$tarvik" compress --jobs 0 page.html x.html
check "unknown charset" 2 "unknown charset: latin1 \(accepted: auto, .*gb_2312-80.*x-unicode20utf8, .*unicodefffe\)" \
  "未知字符集: latin1 \(可用: auto, .*gb_2312-80.*x-unicode20utf8, .*unicodefffe\)" -- "$tarvik" encrypt --charset latin1 page.html x.html
check "not a label of the HTML standard" 2 "unknown charset: cp936" "未知字符集: cp936" -- "$tarvik" encrypt --charset cp936 page.html x.html
check "utf-32 is no charset" 2 "unknown charset: utf-32" "未知字符集: utf-32" -- "$tarvik" encrypt --charset utf-32 page.html x.html
for label in GBK Gb_2312-80 csISO58GB231280 X-GBK chinese UTF-8 Unicode-1-1-UTF-8 x-unicode20utf8 AUTO UTF-16 unicodeFFFE; do
  check "charset label $label" 0 '' '' -- "$tarvik" encrypt --charset "$label" page.html label.html
done
check "missing source" 2 "source path must not be empty" "源文件路径不能为空!!" -- "$tarvik" compress
check "empty source" 2 "source path must not be empty" "源文件路径不能为空!!" -- "$tarvik" compress "" x.html
check "missing destination" 2 "destination path must not be empty" "保存路径不能为空!!" -- "$tarvik" encrypt page.html
check "extra argument" 2 "extra argument: z" "多余的参数: z" -- "$tarvik" compress page.html x.html z
[ -e x.html ] && { echo "FAIL: a usage error wrote x.html"; failures=$((failures + 1)); }

# Operation failures: status 1, the headline, the path and the reason.
check "same path" 1 "^tarvik: destination path must not be the same as the source path: page.html$" \
  "^tarvik: 保存路径不能与源文件路径相同!! page.html$" -- "$tarvik" compress page.html page.html
ln -s page.html alias.html
check "same file by link" 1 "must not be the same as the source path" "保存路径不能与源文件路径相同!!" -- "$tarvik" encrypt page.html alias.html
check "missing source file" 1 "^tarvik: cannot read the source file: nope.html: No such file or directory$" \
  "^tarvik: 无法读取源文件!! nope.html: 没有那个文件或目录$" -- "$tarvik" compress nope.html kept.html
[ -e nope.html ] && { echo "FAIL: a missing source was created"; failures=$((failures + 1)); }
check "destination folder missing" 1 "cannot write the destination: no/dir/x.html: No such file or directory" \
  "无法写入保存路径!! no/dir/x.html: 没有那个文件或目录" -- "$tarvik" encrypt page.html no/dir/x.html
check "full device" 1 "cannot write the destination: /dev/full: No space left on device" \
  "无法写入保存路径!! /dev/full: 设备上没有空间" -- "$tarvik" encrypt page.html /dev/full
check "temp folder missing" 1 "cannot create a temporary file: $work/none" "无法创建临时文件!! $work/none" \
  -- env TMPDIR="$work/none" "$tarvik" encrypt --level 1 page.html kept.html
check "level 0 needs no temp folder" 0 '' '' -- env TMPDIR="$work/none" "$tarvik" encrypt page.html level0.html
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a failed run changed kept.html"; failures=$((failures + 1)); }
printf 'ab\x1acd' > cut.html
check "0x1A warning" 0 "^tarvik: the source has a 0x1A byte at byte 3; nothing after it was processed$" \
  "^tarvik: 源文件在第 3 字节处遇到 0x1A, 其后的内容未处理$" -- "$tarvik" encrypt cut.html cut.out.html

# Folders: refusals, notes and the summary.
mkdir -p site/sub
cp page.html site/a.html; cp page.html site/sub/b.htm; cp cut.html site/cut.html; echo x > site/c.txt; mkfifo site/fifo
check "folder into a stream" 1 "the source is a folder, so the destination must be a folder too: site" \
  "源路径是文件夹, 保存路径也必须是文件夹: site" -- "$tarvik" compress site -
check "folders overlap" 1 "source and destination folders must not overlap: site, site/in" \
  "源文件夹与保存文件夹不能重叠: site, site/in" -- "$tarvik" compress site site/in
check "folder: a special file" 0 "skipped special file: site/fifo" "跳过特殊文件: site/fifo" -- "$tarvik" encrypt site site.out
check "folder: a 0x1A byte" 0 "site/cut.html: the source has a 0x1A byte at byte 3" "site/cut.html: 源文件在第 3 字节处遇到 0x1A" \
  -- "$tarvik" encrypt site site.out
check "folder: summary" 0 "pages processed: 3, files copied: 1, skipped: 1, [0-9.]+ MB -> [0-9.]+ MB, time: [0-9.]+ s$" \
  "处理了 3 个网页, 复制了 1 个文件, 跳过 1 个, [0-9.]+ MB → [0-9.]+ MB, 用时 [0-9.]+ 秒$" -- "$tarvik" encrypt site site.out
check "folder: quiet" 0 '' '' -- "$tarvik" compress --quiet site/sub quiet.out
rm -rf site site.out quiet.out

# How the language is chosen: as gettext reads the environment.
lang_of() {  # ENV-ASSIGNMENTS...: "English" or "Chinese", by the missing-command error
  env -u LC_ALL "$@" "$tarvik" 2>&1 | head -1 | sed -e 's/^tarvik: missing command$/English/' -e 's/^tarvik: 缺少命令$/Chinese/'
}
while read -r want assignments; do
  # shellcheck disable=SC2086  # the assignments are words of their own
  got=$(lang_of $assignments)
  if [ "$got" = "$want" ]; then passed=$((passed + 1)); else
    echo "FAIL: $assignments: $got, not $want"; failures=$((failures + 1))
  fi
done <<'ROWS'
Chinese LANG=zh_CN.UTF-8
English LANG=en_US.UTF-8
English LANG=C
English LANG=C.UTF-8
Chinese LANG=C.UTF-8 LC_MESSAGES=zh_CN.UTF-8
English LANG=zh_CN.UTF-8 LC_MESSAGES=C.UTF-8
Chinese LANG=en_US.UTF-8 LANGUAGE=zh_CN
English LANG=C LANGUAGE=zh_CN
English LANG=zh_CN.UTF-8 LANGUAGE=en
ROWS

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

# Decrypting: the page back from every level, line-break runs as one LF and
# tab runs as one space; a page that is not encrypted is refused with where
# it breaks, status 1, and nothing written.
printf '<p>\xcd\xf8  a\r\n\r\n\tb</p>' > gbk.html
printf '<p>\xcd\xf8  a\n b</p>' > want.html
for level in 0 1 2 3; do
  check "encrypt level $level to decrypt" 0 '' '' -- "$tarvik" encrypt --level "$level" gbk.html "enc$level.html"
  check "decrypt level $level" 0 '' '' -- "$tarvik" decrypt "enc$level.html" "back$level.html"
  cmp -s "back$level.html" want.html || { echo "FAIL: decrypt level $level: $(od -c "back$level.html" | head -3)"; failures=$((failures + 1)); }
done
"$tarvik" decrypt - - < enc2.html > piped.html 2>err
cmp -s piped.html want.html || { echo "FAIL: decrypt - -: $(cat err)"; failures=$((failures + 1)); }
check "decrypt --crlf --charset utf-8" 0 '' '' -- "$tarvik" decrypt --crlf --charset UTF-8 enc1.html crlf.html
printf '<p>\xe7\xbd\x91  a\r\n b</p>' > want.html
cmp -s crlf.html want.html || { echo "FAIL: decrypt --crlf --charset utf-8: $(od -c crlf.html | head -3)"; failures=$((failures + 1)); }
printf '<!-- c -->\r\n<!DOCTYPE html>\r\n<p>x</p>' > typed.html
check "encrypt --keep-doctype" 0 '' '' -- "$tarvik" encrypt --level 1 --keep-doctype typed.html typed.enc.html
[ "$(head -n 1 typed.enc.html)" = $'<!DOCTYPE html>\r' ] || { echo "FAIL: --keep-doctype: $(head -c 60 typed.enc.html)"; failures=$((failures + 1)); }
check "decrypt a kept doctype" 0 '' '' -- "$tarvik" decrypt typed.enc.html typed.back.html
[ "$(cat typed.back.html)" = $'<!-- c -->\n<!DOCTYPE html>\n<p>x</p>' ] || { echo "FAIL: decrypt after --keep-doctype: $(cat typed.back.html)"; failures=$((failures + 1)); }
check "decrypt a plain page" 1 "^tarvik: the source is not an encrypted page: page\.html: the format breaks at byte offset 3$" \
  "^tarvik: 源文件不是加密的网页!! page\.html: 偏移 3 字节处不符合加密网页的格式$" -- "$tarvik" decrypt page.html plain.html
head -c 50 enc0.html > cut.html
check "decrypt a page cut short" 1 "not an encrypted page: cut\.html: the format breaks at byte offset 50$" \
  "源文件不是加密的网页!! cut\.html: 偏移 50 字节处" -- "$tarvik" decrypt cut.html kept.html
"$tarvik" encrypt --level 1 page.html twice.html && cp twice.html broken.html && printf 'x' >> broken.html
check "decrypt a page with garbage after it" 1 "the format breaks at byte offset $(( $(wc -c < twice.html) ))$" \
  "偏移 $(( $(wc -c < twice.html) )) 字节处" -- "$tarvik" decrypt broken.html kept.html
[ -e plain.html ] && { echo "FAIL: a refused decrypt wrote plain.html"; failures=$((failures + 1)); }
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a refused decrypt changed kept.html"; failures=$((failures + 1)); }
# UTF-16 pages (Notepad's "Unicode"): read by their byte-order mark, 0x1A
# and CR LF bytes inside units included (U+4E1A, U+0D0A), and written back
# as UTF-16 when asked.
printf '\xff\xfe<\0p\0>\0\x1a\x4e \0 \0\x0a\x0d\r\0\n\0\t\0' > u16.html
check "encrypt a UTF-16 page" 0 '' '' -- "$tarvik" encrypt --level 1 u16.html u16.enc.html
check "decrypt it to UTF-16BE" 0 '' '' -- "$tarvik" decrypt --charset utf-16be u16.enc.html u16.back.html
cmp -s u16.back.html <(printf '\xfe\xff\0<\0p\0>\x4e\x1a\0 \0 \x0d\x0a\0\n\0 ') ||
  { echo "FAIL: UTF-16 round trip: $(od -An -tx1 u16.back.html)"; failures=$((failures + 1)); }
check "compress a UTF-16 page" 0 '' '' -- "$tarvik" compress u16.html u16.min.html
cmp -s u16.min.html <(printf '\xff\xfe<\0p\0>\0\x1a\x4e \0\x0a\x0d \0') ||
  { echo "FAIL: UTF-16 compress: $(od -An -tx1 u16.min.html)"; failures=$((failures + 1)); }

# --keep-pre: code samples stay as they are.
printf '<p>a  b</p>\r\n<pre>\r\n  x\t\ty\r\n\r\n</pre>\r\n' > code.html
check "compress --keep-pre" 0 '' '' -- "$tarvik" compress --keep-pre code.html code.min.html
cmp -s code.min.html <(printf '<p>a b</p> <pre>\r\n  x\t\ty\r\n\r\n</pre> ') ||
  { echo "FAIL: compress --keep-pre: $(od -c code.min.html)"; failures=$((failures + 1)); }
check "encrypt --keep-pre" 0 '' '' -- "$tarvik" encrypt --keep-pre --level 2 code.html code.enc.html
check "decrypt what --keep-pre kept" 0 '' '' -- "$tarvik" decrypt --crlf code.enc.html code.back.html
cmp -s code.back.html code.html || { echo "FAIL: --keep-pre round trip: $(od -c code.back.html)"; failures=$((failures + 1)); }
check "--keep-pre is not for decrypt" 2 "unknown option: --keep-pre" "未知选项: --keep-pre" -- \
  "$tarvik" decrypt --keep-pre enc0.html x.html
check "--crlf is for decrypt" 2 "unknown option: --crlf" "未知选项: --crlf" -- "$tarvik" encrypt --crlf page.html x.html
check "--keep-doctype is for encrypt" 2 "unknown option: --keep-doctype" "未知选项: --keep-doctype" -- \
  "$tarvik" decrypt --keep-doctype enc0.html x.html
check "--level is for encrypt" 2 "unknown option: --level" "未知选项: --level" -- "$tarvik" decrypt --level 1 enc0.html x.html

# Messages come out in the locale's encoding, our texts, the system's reason
# and the user's own bytes alike, each converted once: here a GBK locale
# built for the test.
mkdir -p "$work/locales"
if command -v localedef >/dev/null && localedef -i zh_CN -f GBK "$work/locales/zh_CN.GBK" 2>/dev/null; then
  in_gbk() { LOCPATH=$work/locales LC_ALL=zh_CN.GBK LANGUAGE= "$@"; }
  gbk_says() {  # NAME TEXT: stderr, read as GBK, holds TEXT
    if iconv -f GBK -t UTF-8 err >err.utf8 2>/dev/null && grep -qF -- "$2" err.utf8; then
      passed=$((passed + 1))
    else
      echo "FAIL: GBK locale: $1: not GBK throughout: $(od -c err | head -5)"; failures=$((failures + 1))
    fi
  }
  in_gbk "$tarvik" compress nope.html x.html 2>err
  gbk_says "a failure" "tarvik: 无法读取源文件!! nope.html: 没有那个文件或目录"
  # An option typed in GBK (选项) comes back as it was typed.
  in_gbk "$tarvik" compress "$(printf -- '--\xd1\xa1\xcf\xee')" page.html x.html 2>err
  gbk_says "a usage error" "tarvik: 未知选项: --选项"
  in_gbk "$tarvik" compress "" x.html 2>err
  gbk_says "the help hint" "用 tarvik --help 查看用法。"
  in_gbk "$tarvik" --help >out 2>&1
  iconv -f GBK -t UTF-8 out >out.utf8 2>/dev/null && cmp -s out.utf8 <(LC_ALL=$CHINESE "$tarvik" --help) ||
    { echo "FAIL: GBK locale: --help is not the Chinese help in GBK"; failures=$((failures + 1)); }
  rm -rf "$work/locales"
else
  echo "skip: no zh_CN locale source to build a GBK locale from"
fi

leftovers=$(ls -A "$TMPDIR"; ls -A | grep -E '^\.|tarvik-' || true)
[ -z "$leftovers" ] || { echo "FAIL: files left behind: $leftovers"; failures=$((failures + 1)); }

echo "cli: $passed passed, $failures failed"
[ "$failures" = 0 ]
