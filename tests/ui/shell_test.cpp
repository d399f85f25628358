/*
 * Checks the shell helpers: how a target becomes a URL, how a pipe-separated filter string ending
 * in "||" splits into labels and Qt name filters, and how CFileDialog answers through a
 * RecordingShell.
 */
#include <gtest/gtest.h>

#include "framework/cfiledialog.h"
#include "framework/shell.h"
#include "recording_shell.h"

TEST(UrlForTarget, OpensAddressesMailAndFiles) {
  const struct {
    const char* target;
    const char* url;
  } cases[] = {
      {"dravel@example.org", "mailto:dravel@example.org"},
      {"https://tarvik.example.org/", "https://tarvik.example.org/"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"/tmp/a b/README.md", "file:///tmp/a%20b/README.md"},
      {"", ""},
  };
  // A bare address gains mailto:, an address with a scheme is kept, a local path becomes a file
  // URL with its space percent-encoded, and empty stays empty.
  for (const auto& c : cases)
    EXPECT_EQ(UrlForTarget(QString::fromUtf8(c.target)).toString(QUrl::FullyEncoded).toStdString(),
              c.url)
        << c.target;
}

TEST(FileFilter, KeepsTheLabelsAndMatchesEveryFileForStarDotStar) {
  QStringList labels, filters;
  ParseFileFilter(
      QStringLiteral(u"html文件(*.html)|*.html|htm文件 (*.htm)|*.htm|所有类型(*.*)|*.*||"),
      labels, filters);
  // Labels are kept verbatim. Each filter is its label followed by its patterns in parentheses,
  // and "*.*" becomes "*" so that files without an extension match too.
  EXPECT_EQ(labels, (QStringList{QStringLiteral(u"html文件(*.html)"), QStringLiteral(u"htm文件 (*.htm)"),
                                 QStringLiteral(u"所有类型(*.*)")}));
  EXPECT_EQ(filters, (QStringList{QStringLiteral(u"html文件(*.html) (*.html)"),
                                  QStringLiteral(u"htm文件 (*.htm) (*.htm)"),
                                  QStringLiteral(u"所有类型(*.*) (*)")}));

  // Semicolon-separated patterns join with spaces in one filter. The lists end up holding only
  // this call's result, not the earlier three entries plus this one.
  ParseFileFilter(QStringLiteral("Pages|*.html;*.htm||"), labels, filters);
  EXPECT_EQ(filters, QStringList{QStringLiteral("Pages (*.html *.htm)")});
}

TEST(FileDialog, CancelGivesBackTheInitialNameAndOkTheChoice) {
  RecordingShell shell;
  // With no queued answer the recorded dialog cancels, and the initial name is what GetPathName
  // still gives. A first argument of true asks for opening, false for saving.
  CFileDialog cancelled(true, "html", "/home/u/index.html", OFN_OVERWRITEPROMPT, "A|*.a||", nullptr);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.GetPathName(), "/home/u/index.html");
  // The overwrite prompt belongs to saving only.
  EXPECT_FALSE(shell.fileRequests.back().overwritePrompt);

  // The queued answer is what the next file dialog returns.
  shell.fileAnswers.push_back(QStringLiteral("/tmp/chosen.html"));
  CFileDialog chosen(false, "html", "/home/u/index1.html", OFN_OVERWRITEPROMPT, "A|*.a||", nullptr);
  EXPECT_EQ(chosen.DoModal(), IDOK);
  EXPECT_EQ(chosen.GetPathName(), "/tmp/chosen.html");
  EXPECT_TRUE(shell.fileRequests.back().overwritePrompt);
}
