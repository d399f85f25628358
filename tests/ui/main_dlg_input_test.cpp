// The main dialog's input beyond its buttons: addresses that cannot be
// opened, page switching from the keyboard, files dropped from outside.
#include <QDropEvent>
#include <QMimeData>
#include <QSlider>
#include <functional>
#include <memory>

#include "app_info.h"
#include "main_dlg_fixture.h"
#include "page_ids.h"
#include "tool_app.h"

using namespace dialog_test;

namespace {

class MainDlgInputTest : public MainDlgTest {
 protected:
  std::string Text(int id) { return Edit(id)->text().toStdString(); }

  // Through the window, so that whatever control is under the pointer gets it.
  void ClickOn(int id) {
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {},
                      dlg.GetDlgItem(id)->geometry().center());
  }
};

}  // namespace

// Each case runs twice. First the shell refuses to open, and exactly one exclamation warning must
// name the address. Then the shell succeeds, and the same action must add a second request without
// any new message.
TEST_F(MainDlgInputTest, AnAddressTheDesktopCannotOpenIsReported) {
  const QString home = QString::fromUtf8(kHomePageUrl);
  const QString mail = QString::fromUtf8(kContactEmail);
  // open performs the user's action, target is the one string the shell must be asked to open, and
  // text is the full warning expected when that open fails.
  const struct {
    const char* name;
    std::function<void()> open;
    QString target;
    QString text;
  } cases[] = {
      {"home page", [&] { Button(IDC_HOME_PAGE)->click(); }, home,
       QStringLiteral(u"无法打开主页 %1。\n请检查是否安装了浏览器。").arg(home)},
      {"e-mail link", [&] { ClickOn(IDC_EMAIL); }, mail,
       QStringLiteral(u"无法给 %1 写邮件。\n请检查是否安装了邮件程序。").arg(mail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell's state is reset for each case, so the counts checked below start from zero.
    shell.openSucceeds = false;
    shell.opened.clear();
    shell.messages.clear();
    c.open();
    // The request reaches the shell even when opening will fail, and it carries the address
    // unchanged.
    EXPECT_EQ(shell.opened, QStringList{c.target});
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, c.text);
    EXPECT_EQ(shell.messages[0].caption, kTitle);
    EXPECT_EQ(shell.messages[0].icon, MessageIcon::kExclamation);

    // The message count stays at the 1 left by the failed call, which shows that a successful open
    // says nothing.
    shell.openSucceeds = true;
    c.open();
    EXPECT_EQ(shell.opened.size(), 2);
    EXPECT_EQ(shell.messages.size(), 1u) << "nothing to say when it opened";
  }
}

// Help runs through a CToolApp that lives only for this test, with the fixture's dialog as its
// main window.
TEST_F(MainDlgInputTest, AHelpFileTheDesktopCannotOpenIsReported) {
  CToolApp app;
  app.m_pMainWnd = &dlg;
  const QString readme = Path("README.md");
  QFile file(readme);
  // The help file is made to exist, empty, so that the one cause of failure the test sets up is
  // shell.openSucceeds being false.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  app.SetHelpFilePath(readme);
  shell.openSucceeds = false;
  // F1 goes to a field, not to the dialog, so help must be reachable from whichever child has the
  // focus.
  QTest::keyClick(Edit(IDC_COMPRESS_SOURCE), Qt::Key_F1);
  EXPECT_EQ(shell.opened, QStringList{readme});
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text,
            QStringLiteral(u"无法打开帮助文件 %1。\n请检查是否安装了能打开它的程序。").arg(readme));
  EXPECT_EQ(shell.messages[0].caption, kTitle);
  EXPECT_EQ(shell.messages[0].icon, MessageIcon::kExclamation);
}

// The desktop's keys for tabbed dialogs, from anywhere in the dialog: the
// page changes as a click on its tab changes it, and the focus goes to the
// new page's first field, or stays on the tabs.
TEST_F(MainDlgInputTest, CtrlTabAndCtrlPageKeysTurnThePages) {
  // There are only two pages, so the forward keys (Ctrl+Tab, Ctrl+PageDown) and the backward ones
  // (Ctrl+Shift+Tab, Ctrl+Shift+Backtab, Ctrl+PageUp) all land on the other page. The table
  // therefore cannot tell direction apart; it checks only that the page flips and the focus lands
  // right.
  const struct {
    int tab;  // the page shown before the key
    int focus;  // 0: the tabs themselves
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int page;  // the page shown after it
    int focusAfter;
  } cases[] = {
      {0, IDC_COMPRESS_SOURCE, Qt::Key_Tab, Qt::ControlModifier, 1, IDC_ENCRYPT_SOURCE},
      {1, IDC_ENCRYPT_DEST, Qt::Key_Tab, Qt::ControlModifier, 0, IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS, Qt::Key_PageDown, Qt::ControlModifier, 1, IDC_ENCRYPT_SOURCE},
      {1, IDC_STRENGTH, Qt::Key_PageDown, Qt::ControlModifier, 0, IDC_COMPRESS_SOURCE},
      {0, IDC_ABOUT, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1,
       IDC_ENCRYPT_SOURCE},
      {1, IDC_ENCRYPT, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0,
       IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS_DEST, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1,
       IDC_ENCRYPT_SOURCE},
      {0, IDC_BROWSE_COMPRESS_DEST, Qt::Key_PageUp, Qt::ControlModifier, 1, IDC_ENCRYPT_SOURCE},
      {1, IDC_STRENGTH, Qt::Key_PageUp, Qt::ControlModifier, 0, IDC_COMPRESS_SOURCE},
      {0, 0, Qt::Key_Tab, Qt::ControlModifier, 1, 0},
      {1, 0, Qt::Key_PageUp, Qt::ControlModifier, 0, 0},
      // Without Ctrl the keys keep their ordinary meaning.
      {0, IDC_COMPRESS_SOURCE, Qt::Key_PageDown, Qt::NoModifier, 0, IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS_SOURCE, Qt::Key_Tab, Qt::NoModifier, 0, IDC_COMPRESS_DEST},
      {1, IDC_ENCRYPT_DEST, Qt::Key_Backtab, Qt::ShiftModifier, 1, IDC_ENCRYPT_SOURCE},
  };
  // Counts SelChange emissions. Requiring exactly one per flip, and none when the page stays, ties
  // the keys to the same path a tab click takes.
  int changes = 0;
  QObject::connect(Tabs(), &CTabCtrl::SelChange, [&changes] { ++changes; });
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.tab << " focus " << c.focus << " key "
                                    << c.key << " modifiers " << c.modifiers.toInt());
    QTabBar* bar = Tabs()->tabBar();
    // The starting page is chosen by a real click. That click can itself emit SelChange, which is
    // why changes is zeroed only after it, further down.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(c.tab).center());
    ASSERT_EQ(Tabs()->GetCurSel(), c.tab);
    QWidget* focus = c.focus ? dlg.GetDlgItem(c.focus) : bar;
    focus->setFocus();
    // If the focus did not take, for example on a hidden control, the key would reach another
    // widget and the case would test nothing.
    ASSERT_EQ(QApplication::focusWidget(), focus);
    // Kept so the cases that start on IDC_STRENGTH can show that Ctrl+PageUp and Ctrl+PageDown
    // turn the page without also stepping the slider.
    const int slider = dlg.DlgItem<QSlider>(IDC_STRENGTH)->value();
    changes = 0;

    QTest::keyClick(focus, c.key, c.modifiers);

    EXPECT_EQ(Tabs()->GetCurSel(), c.page);
    EXPECT_EQ(changes, c.page == c.tab ? 0 : 1) << "the same handler as a click";
    // After the key, every control PageIds lists for the page now shown must be visible, and every
    // control of the other page hidden.
    for (int id : PageIds(dlg, c.page == 0 ? kCompressPage : kEncryptPage))
      EXPECT_TRUE(dlg.GetDlgItem(id)->isVisible()) << id;
    for (int id : PageIds(dlg, c.page == 0 ? kEncryptPage : kCompressPage))
      EXPECT_FALSE(dlg.GetDlgItem(id)->isVisible()) << id;
    if (c.focusAfter)
      EXPECT_EQ(FocusId(), c.focusAfter);
    else
      EXPECT_EQ(QApplication::focusWidget(), bar);
    EXPECT_EQ(dlg.DlgItem<QSlider>(IDC_STRENGTH)->value(), slider) << "the slider does not move";
  }
  EXPECT_TRUE(shell.messages.empty());
}

namespace {

// What a file manager offers when a file is dragged out of it.
std::unique_ptr<QMimeData> Dragged(const QList<QUrl>& urls, const QString& text = {}) {
  // URLs and text are each added only when non-empty, so one case can offer either or both. The
  // result is a unique_ptr because QMimeData is a QObject and cannot be copied.
  auto data = std::make_unique<QMimeData>();
  if (!urls.isEmpty()) data->setUrls(urls);
  if (!text.isEmpty()) data->setText(text);
  return data;
}


}  // namespace

TEST_F(MainDlgInputTest, ADroppedFileBecomesTheSourceOfThePageOnShow) {
  // The page is never written, so the drop is expected to be taken from the local file name alone,
  // space included.
  const QString page = Path("dropped page_gjpqy.html");
  const struct {
    int tab;
    int target;  // 0: the dialog itself
    int source;
  } cases[] = {
      {0, 0, IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS_SOURCE, IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS_DEST, IDC_COMPRESS_SOURCE},
      {0, IDC_COMPRESS, IDC_COMPRESS_SOURCE},
      {1, 0, IDC_ENCRYPT_SOURCE},
      {1, IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_SOURCE},
      {1, IDC_ENCRYPT_DEST, IDC_ENCRYPT_SOURCE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.tab << " onto " << c.target);
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(c.tab).center());
    // All four fields hold the same typed text, so the check below can see that only the shown
    // page's source changes, even when the drop lands on the destination field or the button.
    for (int id : {IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST, IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_DEST})
      Edit(id)->setText(QStringLiteral("typed.html"));
    QWidget* target = c.target ? dlg.GetDlgItem(c.target) : &dlg;
    // The address as text too, which an edit field would otherwise insert.
    const auto data = Dragged({QUrl::fromLocalFile(page)}, QUrl::fromLocalFile(page).toString());
    EXPECT_TRUE(DragAndDrop(target, *data));
    // Only the field named by c.source may hold the dropped path; the field under the pointer
    // keeps its typed text unless it is that source.
    for (int id : {IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST, IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_DEST})
      EXPECT_EQ(Text(id), (id == c.source ? page : QStringLiteral("typed.html")).toStdString())
          << id;
  }
  EXPECT_TRUE(shell.messages.empty());
}

// Each refused payload is tried on the dialog and on both compress fields. The fixture starts on
// page 0 and no tab is clicked here, so those fields are the ones on show.
TEST_F(MainDlgInputTest, DropsOtherThanFilesAreRefused) {
  const struct {
    const char* name;
    QList<QUrl> urls;
    QString text;
  } cases[] = {
      {"web address", {QUrl(QStringLiteral("https://tarvik.example.org/index.html"))}, {}},
      {"a file and a web address",
       {QUrl::fromLocalFile(Path("a.html")), QUrl(QStringLiteral("https://example.org/b.html"))},
       {}},
      {"a folder", {QUrl::fromLocalFile(dir.path())}, {}},
      {"text", {}, QStringLiteral("/tmp/typed elsewhere.html")},
  };
  for (const auto& c : cases) {
    // Both fields are reset before each drop, so a change made by one target cannot hide behind
    // the next.
    for (int target : {0, IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST}) {
      SCOPED_TRACE(testing::Message() << c.name << " onto " << target);
      Edit(IDC_COMPRESS_SOURCE)->setText(QStringLiteral("typed.html"));
      Edit(IDC_COMPRESS_DEST)->setText(QStringLiteral("out.html"));
      const auto data = Dragged(c.urls, c.text);
      EXPECT_FALSE(DragAndDrop(target ? dlg.GetDlgItem(target) : &dlg, *data));
      EXPECT_EQ(Text(IDC_COMPRESS_SOURCE), "typed.html");
      EXPECT_EQ(Text(IDC_COMPRESS_DEST), "out.html");
    }
  }
}
