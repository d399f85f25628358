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
#include <vector>

#include "main_dlg_fixture.h"
#include "stop_signals.h"

using namespace dialog_test;

namespace {

const QString kCancelled = QStringLiteral(u"操作已取消, 保存路径未改变。");

// Temporary files go to a folder of the test's own, so that what a run
// leaves behind shows in its listing. Work that lasts until the test ends it
// comes from a FIFO: a source whose writer never writes, or a destination
// whose reader never reads.
class LongWorkTest : public MainDlgTest {
 protected:
  void SetUp() override {
    MainDlgTest::SetUp();
    ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", Path("tmp").toLocal8Bit());
    WriteAll(Path("s.html"), QByteArray("<p>long  work</p>\n").repeated(60000));
    WriteAll(Path("d.html"), "precious");
    for (const char* name : {"in.fifo", "out.fifo"}) {
      ASSERT_EQ(::mkfifo(Path(name).toLocal8Bit().constData(), 0600), 0);
      // Held open both ways: opening it never waits, and it never ends.
      m_fifos.push_back(::open(Path(name).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC));
      ASSERT_GE(m_fifos.back(), 0);
    }
  }
  void TearDown() override {
    for (int fd : m_fifos) ::close(fd);
    qputenv("TMPDIR", m_oldTmp);
  }

  void StartEncrypt(const char* source, const char* dest, int level = 3) {
    Fill(kEncrypt, Path(source), Path(dest));
    Slider()->SetPos(level);
    Button(IDC_ENCRYPT)->click();
    ASSERT_TRUE(dlg.isBusy());
  }
  QProgressDialog* WaitForProgress() {
    (void)QTest::qWaitFor([this] { return dlg.runner().progressDialog() && dlg.runner().progressDialog()->isVisible(); },
                    30000);
    return dlg.runner().progressDialog();
  }
  // The old destination as it was, and no file the run made.
  void ExpectNothingLeft() {
    EXPECT_EQ(ReadAll(Path("d.html")), "precious");
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(dir.path()).entryList(all), (QStringList{"d.html", "in.fifo", "out.fifo", "s.html", "tmp"}));
    EXPECT_TRUE(QDir(Path("tmp")).entryList(all).isEmpty());
  }

 private:
  QByteArray m_oldTmp;
  std::vector<int> m_fifos;
};

QPushButton* CancelButton(QProgressDialog* progress) {
  for (QPushButton* button : progress->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral(u"取消")) return button;
  return nullptr;
}

// The last of four passes waits on a reader that never reads: by then the
// progress is past the first three passes' share.
TEST_F(LongWorkTest, ProgressShowsAfterASecondAndTheDialogStaysResponsive) {
  // Counts what the interface thread gets to do while the work runs.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  StartEncrypt("s.html", "out.fifo");

  EXPECT_EQ(Button(IDC_ENCRYPT)->text(), QStringLiteral(u"请稍候..."));
  EXPECT_FALSE(Button(IDC_ENCRYPT)->isEnabled());
  QWidget* underPointer = dlg.childAt(Edit(IDC_ENCRYPT_SOURCE)->geometry().center());
  ASSERT_NE(underPointer, nullptr);
  EXPECT_EQ(underPointer->cursor().shape(), Qt::WaitCursor);

  QProgressDialog* progress = WaitForProgress();
  ASSERT_NE(progress, nullptr);
  EXPECT_GE(ticks, 20) << "the interface thread kept handling events";
  EXPECT_EQ(progress->windowTitle(), kTitle);
  auto* bar = progress->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return progress->labelText() == QStringLiteral(u"正在加密... 第 4 层, 共 4 层"); }, 30000))
      << progress->labelText().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 32; }, 5000)) << bar->value();
  EXPECT_EQ(bar->maximum(), 100);
  ASSERT_NE(CancelButton(progress), nullptr);

  // Input to the dialog is dropped, not queued.
  QTest::mouseClick(Tabs()->tabBar(), Qt::LeftButton, {}, Tabs()->tabBar()->tabRect(0).center());
  QTest::keyClicks(Edit(IDC_ENCRYPT_SOURCE), "x");
  QTest::keyClick(Slider(), Qt::Key_Home);
  QTest::keyClick(Edit(IDC_ENCRYPT_SOURCE), Qt::Key_Tab, Qt::ControlModifier);
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(Path("short.html"))});
  EXPECT_FALSE(DragAndDrop(&dlg, dropped));
  EXPECT_EQ(Tabs()->GetCurSel(), 1);
  EXPECT_EQ(Edit(IDC_ENCRYPT_SOURCE)->text(), Path("s.html"));
  EXPECT_EQ(Slider()->GetPos(), 3);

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

// Escape in the progress dialog cancels as its button does, whether the
// worker waits for input (its size unknown: the bar only shows activity) or
// for its output to be taken.
TEST_F(LongWorkTest, EscapeCancelsAWaitingWorker) {
  const struct {
    const char* source;
    const char* dest;
    int barMaximum;
  } cases[] = {{"in.fifo", "d.html", 0}, {"s.html", "out.fifo", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    shell.messages.clear();
    StartEncrypt(c.source, c.dest);
    QProgressDialog* progress = WaitForProgress();
    ASSERT_NE(progress, nullptr);
    QApplication::setActiveWindow(progress);
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    QTest::keyClick(progress, Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle(10000));
    EXPECT_EQ(dlg.runner().progressDialog(), nullptr);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, kCancelled);
  }
  ExpectNothingLeft();
}

TEST_F(LongWorkTest, ShortWorkShowsNoProgress) {
  WriteAll(Path("short.html"), "<p>a  b</p>");
  for (const Page* page : {&kCompress, &kEncrypt}) {
    Fill(*page, Path("short.html"), Path("short.out.html"));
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
    StartEncrypt("in.fifo", "d.html");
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
