// The main dialog's input beyond its buttons: addresses that cannot be
// opened, page switching from the keyboard, files dropped from outside.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app_info.h"
#include "framework/ctabctrl.h"
#include "framework/cwnd.h"
#include "main_dlg.h"
#include "recording_shell.h"
#include "tool_app.h"

namespace {

const QString kTitle = QStringLiteral(u"TarvikHTML编辑器--加密压缩");

class MainDlgInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_TRUE(dir.isValid());
  }

  QLineEdit* Edit(int id) { return dlg.DlgItem<QLineEdit>(id); }
  QPushButton* Button(int id) { return dlg.DlgItem<QPushButton>(id); }
  CTabCtrl* Tabs() { return dlg.DlgItem<CTabCtrl>(IDC_PAGE_TABS); }
  int FocusId() { return GetDlgCtrlID(QApplication::focusWidget()); }
  QString Path(const char* name) { return dir.filePath(QString::fromUtf8(name)); }

  // Through the window, so that whatever control is under the pointer gets it.
  void ClickOn(int id) {
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, dlg.GetDlgItem(id)->geometry().center());
  }

  RecordingShell shell;
  CMainDlg dlg;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(MainDlgInputTest, AnAddressTheDesktopCannotOpenIsReported) {
  const QString home = QString::fromUtf8(kHomePageUrl);
  const QString mail = QString::fromUtf8(kContactEmail);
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
    shell.openSucceeds = false;
    shell.opened.clear();
    shell.messages.clear();
    c.open();
    EXPECT_EQ(shell.opened, QStringList{c.target});
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, c.text);
    EXPECT_EQ(shell.messages[0].caption, kTitle);
    EXPECT_EQ(shell.messages[0].icon, MessageIcon::kExclamation);

    shell.openSucceeds = true;
    c.open();
    EXPECT_EQ(shell.opened.size(), 2);
    EXPECT_EQ(shell.messages.size(), 1u) << "nothing to say when it opened";
  }
}

TEST_F(MainDlgInputTest, AHelpFileTheDesktopCannotOpenIsReported) {
  CToolApp app;
  app.m_pMainWnd = &dlg;
  const QString readme = Path("README.md");
  QFile file(readme);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  app.SetHelpFilePath(readme);
  shell.openSucceeds = false;
  QTest::keyClick(Edit(IDC_COMPRESS_SOURCE), Qt::Key_F1);
  EXPECT_EQ(shell.opened, QStringList{readme});
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text,
            QStringLiteral(u"无法打开帮助文件 %1。\n请检查是否安装了能打开它的程序。").arg(readme));
  EXPECT_EQ(shell.messages[0].caption, kTitle);
  EXPECT_EQ(shell.messages[0].icon, MessageIcon::kExclamation);
}
