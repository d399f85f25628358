#include "cwinapp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include "dialog_font.h"
#include "resources.h"
#include "shell.h"
#include "win_defs.h"

namespace {

CWinApp* g_app = nullptr;

// %1 is the help file's path.
constexpr char16_t kHelpFailed[] = u"无法打开帮助文件 %1。\n请检查是否安装了能打开它的程序。";

}  // namespace

CWinApp::CWinApp() {
  Q_ASSERT(!g_app);
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

bool CWinApp::OnCommand(int) { return false; }

// Without a help file, F1 does nothing; with one the desktop cannot open,
// the user is told, as for the program's other addresses.
void CWinApp::OnHelp() {
  if (m_helpFilePath.isEmpty() || !QFileInfo::exists(m_helpFilePath)) return;
  if (Shell::Current().Open(m_helpFilePath)) return;
  Shell::Current().MessageBox(m_pMainWnd, QString::fromUtf16(kHelpFailed).arg(m_helpFilePath),
                              m_pMainWnd ? m_pMainWnd->windowTitle() : QString(),
                              MessageIcon::kExclamation);
}

QString FindHelpFile(const QString& programDir) {
  const QDir dir(programDir);
  for (const QString& candidate :
       {dir.filePath(QStringLiteral("README.md")),
        dir.filePath(QStringLiteral("../share/doc/tarvik/README.md"))}) {
    if (QFileInfo::exists(candidate)) return QDir::cleanPath(candidate);
  }
  return {};
}

int CWinApp::Main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  InitResources();
  // Boxes and file dialogs draw in the same face as the dialog controls.
  QApplication::setFont(DefaultGuiFont());
  // The standard boxes and file dialogs speak the dialog's language when
  // Qt's translations are installed.
  QTranslator* translator = new QTranslator(&qapp);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  app->SetHelpFilePath(FindHelpFile(QCoreApplication::applicationDirPath()));
  if (!app->InitInstance()) return app->ExitInstance();
  const int code = QApplication::exec();
  app->ExitInstance();
  return code;
}
