#include "tool_app.h"

#include "framework/win_defs.h"
#include "main_dlg.h"
#include "stop_signals.h"
#include "wake_signals.h"

bool CToolApp::InitInstance() {
  StopSignals stopSignals;
  CMainDlg dlg;
  QObject::connect(&stopSignals, &StopSignals::stopRequested, &dlg, &CMainDlg::OnStopSignal);
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // Ended by a signal: the work has cleaned up; now end as the signal would.
  if (const int sig = StopSignals::Caught()) tarvik::DieOfSignal(sig);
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
