/*
 * Installs itself as the Shell for as long as it lives and puts back the Shell it replaced when
 * destroyed, so nested instances unwind in reverse order. Each request is recorded before it is
 * answered.
 */
#include "recording_shell.h"

RecordingShell::RecordingShell() : m_previous(Shell::Install(this)) {}

RecordingShell::~RecordingShell() { Shell::Install(m_previous); }

void RecordingShell::MessageBox(QWidget*, const QString& text, const QString& caption,
                                MessageIcon icon) {
  messages.push_back({text, caption, icon});
  if (onMessage) onMessage(messages.back());
}

std::optional<QString> RecordingShell::FileDialog(QWidget*, const FileDialogRequest& request) {
  fileRequests.push_back(request);
  if (fileAnswers.empty()) return std::nullopt;
  std::optional<QString> answer;
  // The swap moves the queued answer out whole, so a queued nullopt still answers as a cancel.
  answer.swap(fileAnswers.front());
  fileAnswers.pop_front();
  return answer;
}

bool RecordingShell::Open(const QString& target) {
  opened << target;
  return openSucceeds;
}
