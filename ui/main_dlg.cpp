#include "main_dlg.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include "app_info.h"
#include "destination.h"
#include "chinese_text.h"
#include "messages.h"
#include "framework/cfiledialog.h"
#include "framework/resources.h"
#include "framework/shell.h"

namespace {

// The empty-source message is the one box with three hyphens in its caption.
constexpr char16_t kSourceEmptyCaption[] = u"TarvikHTML编辑器---加密压缩";
constexpr char16_t kBusyCaption[] = u"请稍候...";
constexpr char16_t kCancelledText[] = u"操作已取消, 保存路径未改变。";
constexpr char16_t kCompressingText[] = u"正在压缩...";
constexpr char16_t kEncryptingText[] = u"正在加密... 第 %1 层, 共 %2 层";
constexpr char16_t kAboutText[] =
    u"感谢您使用 Morlan 软件系列之 Quennet V1.1 !\n\n作者: Dravel\n\n"
    u"***欲知软件最新消息, 请访问 Morlan 软件主页***";
constexpr char16_t kFileFilter[] =
    u"html文件(*.html)|*.html|htm文件 (*.htm)|*.htm|所有类型(*.*)|*.*||";
// %1 is the address.
constexpr char16_t kHomePageFailed[] = u"无法打开主页 %1。\n请检查是否安装了浏览器。";
constexpr char16_t kOpenInitialName[] = u"index.html";
constexpr char16_t kSaveInitialName[] = u"index1.html";

// Label of static 1018 for each slider position.
constexpr const char16_t* kStrengthLabels[tarvik::kMaxStrength + 1] = {
    u"强度最小 (生成文件较小)",
    u"强度适中 (推荐)",
    u"强度较大 (生成文件较大)",
    u"强度最大 (文件大且较慢)",
};

constexpr COLORREF kLinkBlue = RGB(0, 0, 255);

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The path as the program tries it, so that messages name the whole of it.
// Not cleaned: "a/../b" through a link is not "b".
QString AbsolutePath(const QString& path) {
  return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
}

// What the user does to a window; dropped while the dialog is busy.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString InitialBrowsePath(const QString& name) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::homePath();
  return QDir(dir).filePath(name);
}

CMainDlg::CMainDlg(QWidget* parent)
    : CDialog(IDD_MAIN, parent), m_icon(LoadIcon(IDR_MAINFRAME)), m_runner(this) {
  // The slider and the tabs are members; the buttons, made from the
  // template, arrive through OnCommand.
  connect(&m_strength, &CSliderCtrl::valueChanged, this, &CMainDlg::OnStrengthScroll);
  connect(&m_tabs, &CTabCtrl::SelChange, this, &CMainDlg::OnTabChange);
  connect(&m_runner, &OperationRunner::finished, this, &CMainDlg::OnOperationFinished);
}

std::vector<std::pair<QString, QString>> CMainDlg::TemplateSymbols() const {
  return {{QStringLiteral("CONTACT_EMAIL"), QString::fromUtf8(kContactEmail)}};
}

void CMainDlg::DoDataExchange() {
  DDX_Control(IDC_STRENGTH, m_strength);
  DDX_Control(IDC_PAGE_TABS, m_tabs);
  DDX_Control(IDC_AUTHOR, m_authorLabel);
  DDX_Control(IDC_EMAIL_CAPTION, m_emailCaptionLabel);
  DDX_Control(IDC_EMAIL, m_emailLinkLabel);
}

bool CMainDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  setWindowIcon(m_icon);

  m_strength.SetRangeMin(0, true);
  m_strength.SetRangeMax(tarvik::kMaxStrength, true);
  m_strength.SetTicFreq(1);
  m_strength.SetPos(0);

  m_authorLabel.SetTextColor(kLinkBlue);
  m_emailCaptionLabel.SetTextColor(kLinkBlue);
  m_linkCursor = LoadCursor(IDC_LINK_HAND);
  m_emailLinkLabel.SetLink(true)
      .SetTextColor(kLinkBlue)
      .SetFontUnderline(true)
      .SetLinkCursor(&m_linkCursor);

  m_tabs.InsertItem(0, QStringLiteral(u"网页压缩"));
  m_tabs.InsertItem(1, QStringLiteral(u"网页加密"));
  m_tabs.SetCurSel(0);
  ShowCompressPage(true);
  ShowEncryptPage(false);
  DragAcceptFiles();
  return true;
}

bool CMainDlg::PreTranslateMessage(QObject* target, QEvent* event) {
  // Escape never closes this dialog, wherever the focus is.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    return true;
  return CDialog::PreTranslateMessage(target, event);
}

bool CMainDlg::OnCommand(int id) {
  static constexpr struct {
    int id;
    void (CMainDlg::*handler)();
  } kCommands[] = {
      {IDC_BROWSE_ENCRYPT_SOURCE, &CMainDlg::OnBrowseEncryptSource},
      {IDC_BROWSE_ENCRYPT_DEST, &CMainDlg::OnBrowseEncryptDest},
      {IDC_BROWSE_COMPRESS_SOURCE, &CMainDlg::OnBrowseCompressSource},
      {IDC_BROWSE_COMPRESS_DEST, &CMainDlg::OnBrowseCompressDest},
      {IDC_ENCRYPT, &CMainDlg::OnEncrypt},
      {IDC_COMPRESS, &CMainDlg::OnCompress},
      {IDC_HOME_PAGE, &CMainDlg::OnVisitHomePage},
      {IDC_ABOUT, &CMainDlg::OnAbout},
  };
  for (const auto& entry : kCommands) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return true;
    }
  }
  return CDialog::OnCommand(id);
}

void CMainDlg::ShowCompressPage(bool show) { ShowPage(kCompressPage, show); }

void CMainDlg::ShowEncryptPage(bool show) { ShowPage(kEncryptPage, show); }

void CMainDlg::OnTabChange() {
  switch (m_tabs.GetCurSel()) {
    case 0:
      ShowCompressPage(true);
      ShowEncryptPage(false);
      break;
    case 1:
      ShowEncryptPage(true);
      ShowCompressPage(false);
      break;
    default:
      break;
  }
}

// A page dropped from the file manager is the source of the page on show,
// wherever on the dialog it lands.
void CMainDlg::OnDropFiles(const QStringList& paths) {
  const int sourceEdit = m_tabs.GetCurSel() == 1 ? IDC_ENCRYPT_SOURCE : IDC_COMPRESS_SOURCE;
  if (auto* edit = DlgItem<QLineEdit>(sourceEdit)) edit->setText(paths.first());
}

void CMainDlg::OnStrengthScroll() {
  const int pos = m_strength.GetPos();
  if (pos < 0 || pos > tarvik::kMaxStrength) return;
  if (auto* label = DlgItem<QLabel>(IDC_STRENGTH_LABEL))
    label->setText(QString::fromUtf16(kStrengthLabels[pos]));
}

void CMainDlg::OnBrowseEncryptSource() { Browse(true, kOpenInitialName, IDC_ENCRYPT_SOURCE); }
void CMainDlg::OnBrowseEncryptDest() { Browse(false, kSaveInitialName, IDC_ENCRYPT_DEST); }
void CMainDlg::OnBrowseCompressSource() { Browse(true, kOpenInitialName, IDC_COMPRESS_SOURCE); }
void CMainDlg::OnBrowseCompressDest() { Browse(false, kSaveInitialName, IDC_COMPRESS_DEST); }

void CMainDlg::Browse(bool open, const char16_t* initialName, int editId) {
  CFileDialog dialog(open, QStringLiteral("html"), InitialBrowsePath(QString::fromUtf16(initialName)),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, QString::fromUtf16(kFileFilter), this);
  // Cancel keeps what the field held.
  if (dialog.DoModal() != IDOK) return;
  if (auto* edit = DlgItem<QLineEdit>(editId)) edit->setText(dialog.GetPathName());
}

void CMainDlg::OnCompress() {
  static constexpr PageCommand kPage{IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST, IDC_COMPRESS,
                                     u"压 缩", u"文件压缩完毕!!"};
  Run(
      kPage,
      [this](const std::string& source, const std::string& dest, const tarvik::Options& options) {
        return tarvik::CompressFile(m_input, m_output, source, dest, options);
      },
      [](int, int) { return QString::fromUtf16(kCompressingText); });
}

void CMainDlg::OnEncrypt() {
  static constexpr PageCommand kPage{IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_DEST, IDC_ENCRYPT, u"加 密",
                                     u"文件加密完毕!!"};
  Run(
      kPage,
      [this, level = m_strength.GetPos()](const std::string& source, const std::string& dest,
                                          const tarvik::Options& options) {
        return tarvik::EncryptPlan(m_input, m_output, source, dest, level, options);
      },
      [](int pass, int passes) { return QString::fromUtf16(kEncryptingText).arg(pass).arg(passes); });
}

QString CMainDlg::EditText(int id) const {
  const auto* edit = DlgItem<QLineEdit>(id);
  return edit ? edit->text() : QString();
}

void CMainDlg::Warn(const QString& text, const QString& caption, int focusId) {
  Shell::Current().MessageBox(this, text, caption, MessageIcon::kExclamation);
  if (QWidget* control = GetDlgItem(focusId)) control->setFocus();
}

bool CMainDlg::ReadPaths(const PageCommand& page) {
  m_sourcePath = EditText(page.sourceEdit);
  m_destPath = EditText(page.destEdit);
  // Only the empty string is empty: blanks are a name like any other.
  if (m_sourcePath.isEmpty()) {
    Warn(QString::fromUtf8(tarvik::text::SourceEmpty(ChineseText)), QString::fromUtf16(kSourceEmptyCaption),
         page.sourceEdit);
    return false;
  }
  if (m_destPath.isEmpty()) {
    Warn(QString::fromUtf8(tarvik::text::DestinationEmpty(ChineseText)), windowTitle(), page.destEdit);
    return false;
  }
  // Two names of one file count as equal: writing the destination would
  // destroy the source before it is read.
  if (tarvik::SameFile(LocalPath(m_sourcePath), LocalPath(m_destPath))) {
    Warn(QString::fromUtf8(tarvik::text::SamePath(ChineseText)), windowTitle(), page.destEdit);
    return false;
  }
  return true;
}

void CMainDlg::Run(const PageCommand& page, Operation operation, OperationRunner::Describe describe) {
  if (isBusy() || !ReadPaths(page)) return;
  m_buttonHadFocus = focusWidget() == GetDlgItem(page.button);
  SetBusy(&page);
  m_endWhenDone = false;
  m_runner.Start(
      [operation = std::move(operation), source = LocalPath(AbsolutePath(m_sourcePath)),
       dest = LocalPath(AbsolutePath(m_destPath))](const tarvik::Options& options) {
        return operation(source, dest, options);
      },
      std::move(describe));
}

void CMainDlg::OnOperationFinished(const tarvik::Result& result) {
  const PageCommand& page = *m_busyPage;
  // The input shield goes; the button stays busy until the message is read.
  delete m_shield;
  if (m_endWhenDone) {
    EndNow();
    return;
  }

  int focusId = 0;
  if (result.ok()) {
    QString done = QString::fromUtf16(page.doneText);
    // A 0x1A byte ended the page early: say so, or its tail is lost unseen.
    if (result.cut_at >= 0) done += u'\n' + QString::fromUtf8(tarvik::text::CutWarning(ChineseText, result.cut_at));
    Shell::Current().MessageBox(this, done, windowTitle(), MessageIcon::kInformation);
  } else if (result.where == tarvik::FailedAt::kCancelled && m_runner.cancelledByUser()) {
    Shell::Current().MessageBox(this, QString::fromUtf16(kCancelledText), windowTitle(),
                                MessageIcon::kInformation);
  } else {
    // The same-path refusal reads as the dialog's own check does.
    const bool samePath = result.where == tarvik::FailedAt::kSamePath;
    const std::string text =
        samePath ? tarvik::text::SamePath(ChineseText) : tarvik::text::FailureMessage(ChineseText, result);
    Shell::Current().MessageBox(this, QString::fromStdString(text), windowTitle(), MessageIcon::kExclamation);
    if (samePath) focusId = page.destEdit;
  }

  SetBusy(nullptr);
  // A stop signal may have come while the message was up.
  if (m_endWhenDone) {
    EndNow();
    return;
  }
  // Disabling the button moved the focus on; give it back.
  if (focusId)
    GetDlgItem(focusId)->setFocus();
  else if (m_buttonHadFocus)
    GetDlgItem(page.button)->setFocus();
}

void CMainDlg::SetBusy(const PageCommand* page) {
  const PageCommand* idle = page ? nullptr : m_busyPage;
  m_busyPage = page;
  if (page) {
    auto* button = DlgItem<QPushButton>(page->button);
    button->setText(QString::fromUtf16(kBusyCaption));
    button->setEnabled(false);
    // Invisible, over everything: the pointer shows the work anywhere on
    // the dialog. The clicks themselves are dropped in eventFilter.
    m_shield = new QWidget(this);
    m_shield->setGeometry(rect());
    m_shield->setCursor(Qt::WaitCursor);
    m_shield->show();
    m_shield->raise();
  } else if (idle) {
    delete m_shield;
    auto* button = DlgItem<QPushButton>(idle->button);
    button->setText(QString::fromUtf16(idle->idleCaption));
    button->setEnabled(true);
  }
}

void CMainDlg::OnCancel() {
  if (!isBusy()) {
    CDialog::OnCancel();
    return;
  }
  m_endWhenDone = true;
  m_runner.Cancel(false);
}

void CMainDlg::OnStopSignal(int) {
  m_endWhenDone = true;
  // While the work runs, the end waits for its clean-up.
  if (m_runner.isRunning()) {
    m_runner.Cancel(false);
    return;
  }
  EndNow();
}

void CMainDlg::EndNow() {
  // A box or file dialog over this one ends first, so its caller returns.
  for (int i = 0; i < 8; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this) break;
    modal->close();
    if (QApplication::activeModalWidget() == modal) modal->hide();
  }
  if (m_busyPage && !m_runner.isRunning()) SetBusy(nullptr);
  EndDialog(IDCANCEL);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  // Whatever would start a second operation or change this one is dropped,
  // not queued for later. Windows of their own (the progress dialog, the
  // closing message) are not this dialog's and keep their input.
  if (isBusy() && IsUserInput(event->type())) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      event->ignore();  // a drag is refused, not taken
      return true;
    }
  }
  return CDialog::eventFilter(watched, event);
}

void CMainDlg::OnVisitHomePage() {
  const QString address = QString::fromUtf8(kHomePageUrl);
  if (!Shell::Current().Open(address))
    Shell::Current().MessageBox(this, QString::fromUtf16(kHomePageFailed).arg(address),
                                windowTitle(), MessageIcon::kExclamation);
}

void CMainDlg::OnAbout() {
  Shell::Current().MessageBox(this, QString::fromUtf16(kAboutText), windowTitle(),
                              MessageIcon::kInformation);
}
