#include "tool_app.h"

#include "framework/win_defs.h"
#include "main_dlg.h"

bool CToolApp::InitInstance() {
  CMainDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // No message loop of our own: the program ends with the dialog.
  return false;
}

bool CToolApp::OnCommand(int id) {
  switch (id) {
    case ID_HELP:
      OnHelp();
      return true;
    default:
      return CWinApp::OnCommand(id);
  }
}
