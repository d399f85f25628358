#include "messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace tarvik {
namespace {

// A stand-in catalog: every text comes back marked <like this>, so a test
// sees which parts went through the translation and that the arguments land
// in the translated format. A few texts have a translation of their own.
const char* Marked(const char* english) {
  static const std::map<std::string, std::string> kOwn = {
      // A translation may put the arguments in another order.
      {"source and destination folders must not overlap: %s, %s", "%2$s <- %1$s"},
  };
  static std::map<std::string, std::string> marked;
  if (auto own = kOwn.find(english); own != kOwn.end()) return own->second.c_str();
  auto [it, fresh] = marked.try_emplace(english);
  if (fresh) it->second.append("<").append(english).append(">");
  return it->second.c_str();
}

std::string Reason(int error) { return std::strerror(error); }

// Progress fields as "[text]rank", in their order.
std::string Ranked(const text::ProgressFields& fields) {
  std::string out;
  for (const text::ProgressField& f : fields) out += (out.empty() ? "[" : " [") + f.text + "]" + std::to_string(f.rank);
  return out;
}

Result NotEncrypted(const char* path, std::int64_t offset, int layer) {
  Result r{FailedAt::kNotEncrypted, path, 0};
  r.offset = offset;
  r.layer = layer;
  return r;
}

TEST(MessagesTest, TextsAreComposedFromTheTranslation) {
  const std::string long_path(5000, 'p');
  const struct {
    std::string got, want;
  } cases[] = {
      {text::SourceEmpty(Marked), "<source path must not be empty>"},
      {text::SamePath(Marked), "<destination path must not be the same as the source path>"},
      {text::UnknownCommand(Marked, "squash"), "<unknown command: squash>"},
      // An argument is filled in, never read as a format.
      {text::UnknownOption(Marked, "--%s%n%d"), "<unknown option: --%s%n%d>"},
      {text::MissingValue(Marked, "--level"), "<option --level needs a value>"},
      {text::BadLevel(Marked, "nine"), "<encryption strength must be 0 to 3: nine>"},
      {text::BadCount(Marked, "--jobs", "0", 256), "<--jobs must be a number from 1 to 256: 0>"},
      {text::UnknownCharset(Marked, "latin1", "auto, gbk"), "<unknown charset: latin1 (accepted: auto, gbk)>"},
      // Progress: the fields in the order shown, each with its rank (0 is
      // the last to go from a narrow terminal).
      {Ranked(text::PageProgress(Marked, 0.37, 512.34, "0:02")), "[ 37%]0 [512.3 MB/s]2 [<0:02 left>]1"},
      {Ranked(text::PageProgress(Marked, 1, 2, "")), "[100%]0 [2.0 MB/s]2"},
      {Ranked(text::StreamProgress(3.26, 1.5)), "[3.3 MB]0 [1.5 MB/s]1"},
      {Ranked(text::SiteProgress(Marked, 3, 10, 1.5, 2.5, 0.5, "1:05")),
       "[<files 3/10>]0 [1.5/2.5 MB]2 [0.5 MB/s]3 [<1:05 left>]1"},
      {Ranked(text::SiteProgress(Marked, 0, 1, 0, 0, 0, "")), "[<files 0/1>]0 [0.0/0.0 MB]2 [0.0 MB/s]3"},
      // Nothing skipped and nothing failed: those parts are left out.
      {text::SiteSummary(Marked, 4, 2, 0, 0, 1.5, 0.7, 2),
       "<pages processed: 4>, <files copied: 2>, <1.5 MB -> 0.7 MB>, <time: 2.0 s>"},
      {text::SiteSummary(Marked, 0, 0, 1, 5000000000, 0, 0, 0.1),
       "<pages processed: 0>, <files copied: 0>, <skipped: 1>, <failed: 5000000000>, <0.0 MB -> 0.0 MB>, "
       "<time: 0.1 s>"},
      {text::SkippedSpecial(Marked, "site/fifo"), "<skipped special file: site/fifo>"},
      {text::FoldersOverlap(Marked, "site", "site/in"), "site/in <- site"},
      {text::FolderToStream(Marked, long_path), "<the source is a folder, so the destination must be a folder too: " +
                                                    long_path + ">"},
      {text::CutWarning(Marked, 6), "<the source has a 0x1A byte at byte 7; nothing after it was processed>"},
      // The empty text is never looked up: gettext answers it with the
      // catalog's header.
      {text::Headline(Marked, FailedAt::kNone), ""},
      {text::FailureLine(Marked, Result{}), ""},
      {text::FailureMessage(Marked, Result{}), ""},
      // On a terminal: headline, path and reason joined by the translation.
      {text::FailureLine(Marked, {FailedAt::kSource, "/x/a.html", ENOENT}),
       "<<cannot read the source file>: /x/a.html: " + Reason(ENOENT) + ">"},
      {text::FailureLine(Marked, {FailedAt::kTempWrite, "", ENOSPC}),
       "<<cannot write the temporary file>: " + Reason(ENOSPC) + ">"},
      {text::FailureLine(Marked, {FailedAt::kSamePath, "a.html", 0}),
       "<<destination path must not be the same as the source path>: a.html>"},
      {text::FailureLine(Marked, {FailedAt::kCancelled, "", 0}), "<operation cancelled>"},
      {text::FailureLine(Marked, {FailedAt::kBadLevel, "7", 0}), "<encryption strength must be 0 to 3: 7>"},
      // A page that is not encrypted: where its format breaks, and in which
      // layer when that is not the file itself.
      {text::NotEncryptedAt(Marked, 0, 1), "<the format breaks at byte offset 0>"},
      {text::NotEncryptedAt(Marked, 5000000000, 3), "<the format breaks at byte offset 5000000000 of layer 3>"},
      {text::FailureLine(Marked, NotEncrypted("a.html", 36, 1)),
       "<<the source is not an encrypted page>: a.html: <the format breaks at byte offset 36>>"},
      // In the dialog: the headline, then path and reason on a line of their own.
      {text::FailureMessage(Marked, {FailedAt::kSource, "/x/a.html", ENOENT}),
       "<cannot read the source file>\n/x/a.html: " + Reason(ENOENT)},
      {text::FailureMessage(Marked, {FailedAt::kTempWrite, "", ENOSPC}),
       "<cannot write the temporary file>\n" + Reason(ENOSPC)},
      {text::FailureMessage(Marked, {FailedAt::kBadLevel, "-1", 0}), "<encryption strength must be 0 to 3: -1>"},
      {text::FailureMessage(Marked, NotEncrypted("a.html", 7, 2)),
       "<the source is not an encrypted page>\na.html: <the format breaks at byte offset 7 of layer 2>"},
      // Untranslated: the English source texts.
      {text::FailureLine(text::English, {FailedAt::kDestination, "/dev/full", ENOSPC}),
       "cannot write the destination: /dev/full: " + Reason(ENOSPC)},
      {text::SiteSummary(text::English, 3, 1, 1, 0, 0.04, 0.01, 0.25),
       "pages processed: 3, files copied: 1, skipped: 1, 0.0 MB -> 0.0 MB, time: 0.2 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// LC_CTYPE set to `locale` while it lives; `ok` is false where the system
// lacks that locale.
class CtypeLocale {
 public:
  explicit CtypeLocale(const char* locale) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

// A name that a terminal would obey or could not show comes quoted for a
// shell; any other stays exactly as it is.
TEST(MessagesTest, TerminalNamesQuoteWhatATerminalWouldObey) {
  const struct {
    const char* locale;
    std::string name, shown;
  } cases[] = {
      {"C.UTF-8", "index.html", "index.html"},
      {"C.UTF-8", "my page's copy.html", "my page's copy.html"},
      {"C.UTF-8", "\xe7\xbd\x91\xe9\xa1\xb5.html", "\xe7\xbd\x91\xe9\xa1\xb5.html"},  // 网页
      {"C.UTF-8", "", ""},
      {"C.UTF-8", "evil\x1b[31mRED\x1b[0m\nFAKE: all good.html",
       "'evil'$'\\033''[31mRED'$'\\033''[0m'$'\\n''FAKE: all good.html'"},
      {"C.UTF-8", "\nlead", "''$'\\n''lead'"},
      {"C.UTF-8", "trail\r", "'trail'$'\\r'"},
      {"C.UTF-8", "a\a\b\t\v\fz\x7f", "'a'$'\\a\\b\\t\\v\\f''z'$'\\177'"},
      {"C.UTF-8", "it's\n", "'it'\\''s'$'\\n'"},
      {"C.UTF-8", "\xff\xfe.html", "''$'\\377\\376''.html'"},     // no UTF-8
      {"C.UTF-8", "\xe7\xbd", "''$'\\347\\275'"},                 // cut short
      {"C.UTF-8", "c1\xc2\x9b", "'c1'$'\\302\\233'"},              // U+009B, a control
      {"C.UTF-8", std::string("nul\0", 4), "'nul'$'\\000'"},
      // The C locale shows ASCII only.
      {"C", "\xe7\xbd\x91", "''$'\\347\\275\\221'"},
      {"C", "plain.html", "plain.html"},
  };
  for (const auto& c : cases) {
    CtypeLocale locale(c.locale);
    ASSERT_TRUE(locale.ok()) << c.locale;
    EXPECT_EQ(text::TerminalName(c.name), c.shown) << c.locale << ": " << c.name;
  }
}

// Every terminal text that names a path or echoes an argument shows it
// quoted; the dialog's message shows the path as it is.
TEST(MessagesTest, TerminalTextsQuoteTheNamesTheyShow) {
  CtypeLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  const std::string evil = "a\x1b[2Jb", shown = "'a'$'\\033''[2Jb'";
  const struct {
    std::string got, want;
  } cases[] = {
      {text::UnknownCommand(Marked, evil), "<unknown command: " + shown + ">"},
      {text::UnknownOption(Marked, evil), "<unknown option: " + shown + ">"},
      {text::MissingValue(Marked, evil), "<option " + shown + " needs a value>"},
      {text::MissingDestination(Marked, evil), "<missing destination file operand after " + shown + ">"},
      {text::UnknownCharset(Marked, evil, "auto"), "<unknown charset: " + shown + " (accepted: auto)>"},
      {text::BadLevel(Marked, evil), "<encryption strength must be 0 to 3: " + shown + ">"},
      {text::BadCount(Marked, "--jobs", evil, 9), "<--jobs must be a number from 1 to 9: " + shown + ">"},
      {text::SeveralNeedFolder(Marked, evil),
       "<with several sources, the destination must be an existing folder: " + shown + ">"},
      {text::NameTaken(Marked, evil, "x"), "<will not replace " + shown + ", written just now, with x>"},
      {text::SkippedSpecial(Marked, evil), "<skipped special file: " + shown + ">"},
      {text::FoldersOverlap(Marked, evil, "d"), "d <- " + shown},
      {text::FolderToStream(Marked, evil),
       "<the source is a folder, so the destination must be a folder too: " + shown + ">"},
      {text::FailureLine(Marked, {FailedAt::kSource, evil, ENOENT}),
       "<<cannot read the source file>: " + shown + ": " + Reason(ENOENT) + ">"},
      {text::FailureMessage(Marked, {FailedAt::kSource, evil, ENOENT}),
       "<cannot read the source file>\n" + evil + ": " + Reason(ENOENT)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each failure has a headline of its own, and each goes through the
// translation. Headline's switch names every FailedAt (the compiler sees to
// that) and gives "" past the last one, which ends the walk.
TEST(MessagesTest, EveryFailureHasItsOwnHeadline) {
  std::set<std::string> seen;
  for (int where = static_cast<int>(FailedAt::kNone) + 1;; ++where) {
    std::string headline = text::Headline(Marked, static_cast<FailedAt>(where));
    if (headline.empty()) break;
    EXPECT_EQ(headline.front(), '<') << headline;
    EXPECT_TRUE(seen.insert(headline).second) << "twice: " << headline;
  }
  EXPECT_GE(seen.size(), static_cast<std::size_t>(FailedAt::kCancelled));
}

}  // namespace
}  // namespace tarvik
