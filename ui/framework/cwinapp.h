// The application object: exactly one per program, created before main runs.
// Main() is the program's entry point: it brings up the toolkit, then hands
// over to InitInstance.
#pragma once

#include <QString>

class QWidget;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // False ends the program without a message loop of its own.
  virtual bool InitInstance() { return false; }
  virtual int ExitInstance() { return 0; }
  // The application's command table; true when `id` was handled.
  virtual bool OnCommand(int id);

  // The default help handler: opens the program's help file, if there is one.
  void OnHelp();
  QString helpFilePath() const { return m_helpFilePath; }
  void SetHelpFilePath(const QString& path) { m_helpFilePath = path; }

  QWidget* m_pMainWnd = nullptr;

  static int Main(int argc, char** argv);

 private:
  QString m_helpFilePath;
};

CWinApp* AfxGetApp();

// Where the help (README.md) is looked for: beside the program, then in the
// installed documentation folder. Empty when neither exists.
QString FindHelpFile(const QString& programDir);
