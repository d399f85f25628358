// Work that takes a while: the dialog keeps handling events, shows progress
// after a second, drops input, and a cancel or a close stops the work and
// leaves the old destination and no file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include "main_dlg_fixture.h"
#include "stop_signals.h"

using namespace dialog_test;

namespace {

const QString kCancelled = QStringLiteral(u"操作已取消, 保存路径未改变。");

// Temporary files go to a folder of the test's own, so that what a run
// leaves behind shows in its listing.
class LongWorkTest : public MainDlgTest {
 protected:
  void SetUp() override {
    MainDlgTest::SetUp();
    ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", Path("tmp").toLocal8Bit());
  }
  void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

  // A page that takes seconds to encrypt at the highest strength.
  void WriteLargePage() {
    QFile f(Path("s.html"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray line = QByteArray("<p>long  work</p>\n").repeated(1000);
    for (int i = 0; i < 1000; ++i) f.write(line);  // 18 MB
  }
  void StartEncrypt(const QString& source, int level) {
    WriteAll(Path("d.html"), "precious");
    Fill(kEncrypt, source, Path("d.html"));
    Slider()->SetPos(level);
    Button(IDC_ENCRYPT)->click();
    ASSERT_TRUE(dlg.isBusy());
  }
  QProgressDialog* WaitForProgress() {
    QTest::qWaitFor([this] { return dlg.runner().progressDialog() && dlg.runner().progressDialog()->isVisible(); },
                    30000);
    return dlg.runner().progressDialog();
  }
  // Nothing but the old destination and the source; no temporary file.
  void ExpectNothingLeft(const QString& source = QStringLiteral("s.html")) {
    EXPECT_EQ(ReadAll(Path("d.html")), "precious");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"d.html", source, "tmp"}));
    EXPECT_TRUE(QDir(Path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
  }

 private:
  QByteArray m_oldTmp;
};

QPushButton* CancelButton(QProgressDialog* progress) {
  for (QPushButton* button : progress->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral(u"取消")) return button;
  return nullptr;
}

TEST_F(LongWorkTest, ProgressShowsAfterASecondAndTheDialogStaysResponsive) {
  WriteLargePage();
  // Counts what the interface thread gets to do while the work runs.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  StartEncrypt(Path("s.html"), 3);

  EXPECT_EQ(Button(IDC_ENCRYPT)->text(), QStringLiteral(u"请稍候..."));
  EXPECT_FALSE(Button(IDC_ENCRYPT)->isEnabled());
  QWidget* underPointer = dlg.childAt(Edit(IDC_ENCRYPT_SOURCE)->geometry().center());
  ASSERT_NE(underPointer, nullptr);
  EXPECT_EQ(underPointer->cursor().shape(), Qt::WaitCursor);

  QProgressDialog* progress = WaitForProgress();
  ASSERT_NE(progress, nullptr);
  EXPECT_GE(ticks, 20) << "the interface thread kept handling events";
  EXPECT_EQ(progress->windowTitle(), kTitle);
  EXPECT_TRUE(progress->labelText().startsWith(QStringLiteral(u"正在加密... 第 "))) << progress->labelText().toStdString();
  EXPECT_TRUE(progress->labelText().endsWith(QStringLiteral(u", 共 4 层"))) << progress->labelText().toStdString();
  auto* bar = progress->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 100);
  ASSERT_NE(CancelButton(progress), nullptr);

  // Input to the dialog is dropped, not queued.
  QTest::mouseClick(Tabs()->tabBar(), Qt::LeftButton, {}, Tabs()->tabBar()->tabRect(0).center());
  QTest::keyClicks(Edit(IDC_ENCRYPT_SOURCE), "x");
  QTest::keyClick(Slider(), Qt::Key_Home);
  EXPECT_EQ(Tabs()->GetCurSel(), 1);
  EXPECT_EQ(Edit(IDC_ENCRYPT_SOURCE)->text(), Path("s.html"));
  EXPECT_EQ(Slider()->GetPos(), 3);

  const int before = bar->value();
  QTest::qWait(300);
  EXPECT_GE(bar->value(), before) << "never steps back";

  CancelButton(progress)->click();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(shell.messages.size(), 1u) << "no completion message";
  EXPECT_EQ(shell.messages[0].text, kCancelled);
  EXPECT_EQ(shell.messages[0].caption, kTitle);
  EXPECT_EQ(Button(IDC_ENCRYPT)->text(), QStringLiteral(u"加 密"));
  EXPECT_TRUE(Button(IDC_ENCRYPT)->isEnabled());
  EXPECT_EQ(dlg.childAt(Edit(IDC_ENCRYPT_SOURCE)->geometry().center()), Edit(IDC_ENCRYPT_SOURCE));
  ExpectNothingLeft();
}

// Escape in the progress dialog cancels as its button does; a source that
// never delivers a byte (a FIFO whose writer is silent) cancels as well: the
// worker's wait is cut short. Its size is unknown, so the bar only shows
// activity.
TEST_F(LongWorkTest, EscapeAndAStalledSourceCancel) {
  WriteLargePage();
  ASSERT_EQ(::mkfifo(Path("fifo").toLocal8Bit().constData(), 0600), 0);
  const int writer = ::open(Path("fifo").toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const QString source : {QStringLiteral("s.html"), QStringLiteral("fifo")}) {
    SCOPED_TRACE(source.toStdString());
    shell.messages.clear();
    StartEncrypt(Path(qPrintable(source)), 3);
    QProgressDialog* progress = WaitForProgress();
    ASSERT_NE(progress, nullptr);
    if (source == "fifo") {
      EXPECT_EQ(progress->findChild<QProgressBar*>()->maximum(), 0);
    }
    QApplication::setActiveWindow(progress);
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    QTest::keyClick(progress, Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle(10000));
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, kCancelled);
  }
  ::close(writer);
  EXPECT_EQ(ReadAll(Path("d.html")), "precious");
  EXPECT_TRUE(QDir(Path("tmp")).isEmpty());
}

TEST_F(LongWorkTest, ShortWorkShowsNoProgress) {
  WriteAll(Path("s.html"), "<p>a  b</p>");
  for (const Page* page : {&kCompress, &kEncrypt}) {
    Fill(*page, Path("s.html"), Path("d.html"));
    shell.messages.clear();
    Press(*page);
    EXPECT_FALSE(dlg.runner().progressShown()) << page->name;
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, page->done);
  }
}

// The close box, Alt+F4 and a stop signal all end the program, but only once
// the work has removed what it made; they show no message.
TEST_F(LongWorkTest, CloseOrStopSignalDuringWorkEndsAfterCleanUp) {
  WriteLargePage();
  StopSignals stopSignals;
  QObject::connect(&stopSignals, &StopSignals::stopRequested, &dlg, &CMainDlg::OnStopSignal);
  const struct {
    const char* name;
    bool waitForProgress;
    std::function<void()> end;
  } cases[] = {
      {"close at once", false, [this] { dlg.close(); }},
      {"close with progress up", true, [this] { dlg.close(); }},
      {"SIGTERM", true, [] { ::raise(SIGTERM); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEncrypt(Path("s.html"), 3);
    if (c.waitForProgress) {
      ASSERT_NE(WaitForProgress(), nullptr);
    }
    c.end();
    EXPECT_TRUE(dlg.isVisible()) << "the dialog waits for the work";
    ASSERT_TRUE(WaitIdle(10000));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(shell.messages.empty());
    ExpectNothingLeft();
    dlg.show();
  }
  EXPECT_EQ(StopSignals::Caught(), SIGTERM);
}

TEST_F(LongWorkTest, StopSignalWhileIdleEndsTheDialog) {
  StopSignals stopSignals;
  QObject::connect(&stopSignals, &StopSignals::stopRequested, &dlg, &CMainDlg::OnStopSignal);
  ::raise(SIGHUP);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !dlg.isVisible(); }, 5000));
}

// A relative path is shown as the full path the program tried.
TEST_F(LongWorkTest, MessagesNameTheAbsolutePath) {
  const QString here = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  Fill(kCompress, "in/gbk.html", "out.html");
  Press(kCompress);
  QDir::setCurrent(here);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].text.contains(dir.path() + "/in/gbk.html")) << shell.messages[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.html")));
}

}  // namespace
