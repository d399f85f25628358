// The main dialog as its tests drive it: created and shown, with a recording
// shell in place of message boxes and a scratch folder for the pages.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "framework/csliderctrl.h"
#include "framework/ctabctrl.h"
#include "framework/cwnd.h"
#include "main_dlg.h"
#include "recording_shell.h"

namespace dialog_test {

inline const QString kTitle = QStringLiteral(u"TarvikHTML编辑器--加密压缩");
inline const QString kTitle3 = QStringLiteral(u"TarvikHTML编辑器---加密压缩");
inline const QString kSourceEmpty = QStringLiteral(u"源文件路径不能为空!!");
inline const QString kDestEmpty = QStringLiteral(u"保存路径不能为空!!");
inline const QString kSamePath = QStringLiteral(u"保存路径不能与源文件路径相同!!");
inline const QString kCompressed = QStringLiteral(u"文件压缩完毕!!");
inline const QString kEncrypted = QStringLiteral(u"文件加密完毕!!");

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// The two pages as the commands see them.
struct Page {
  const char* name;
  int tab;
  int source, dest, button;
  const char16_t* idle;
  QString done;
};
inline const Page kCompress{"compress", 0, IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST, IDC_COMPRESS, u"压 缩",
                     QStringLiteral(u"文件压缩完毕!!")};
inline const Page kEncrypt{"encrypt", 1, IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_DEST, IDC_ENCRYPT, u"加 密",
                    QStringLiteral(u"文件加密完毕!!")};

class MainDlgTest : public ::testing::Test {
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
  CSliderCtrl* Slider() { return dlg.DlgItem<CSliderCtrl>(IDC_STRENGTH); }
  CTabCtrl* Tabs() { return dlg.DlgItem<CTabCtrl>(IDC_PAGE_TABS); }
  QString StrengthLabel() { return dlg.DlgItem<QLabel>(IDC_STRENGTH_LABEL)->text(); }
  int FocusId() { return GetDlgCtrlID(QApplication::focusWidget()); }
  QString Path(const char* name) { return dir.filePath(QString::fromUtf8(name)); }

  // As the user does it: a click on the tab.
  void SelectTab(int index) {
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  void Fill(const Page& page, const QString& source, const QString& dest) {
    SelectTab(page.tab);
    Edit(page.source)->setText(source);
    Edit(page.dest)->setText(dest);
  }
  // Presses the button and waits for the operation and its message.
  void Press(const Page& page) {
    Button(page.button)->click();
    ASSERT_TRUE(WaitIdle());
  }
  bool WaitIdle(int ms = 60000) {
    return QTest::qWaitFor([this] { return !dlg.isBusy(); }, ms);
  }
  bool Visible(int id) { return dlg.GetDlgItem(id)->isVisible(); }

  RecordingShell shell;
  CMainDlg dlg;
  QTemporaryDir dir;
};

// Sends what the desktop sends over `target`: entering, then dropping. True
// when the entry was accepted.
inline bool DragAndDrop(QWidget* target, const QMimeData& data) {
  const QPointF at = QRectF(target->rect()).center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return enter.isAccepted();
}

}  // namespace dialog_test
