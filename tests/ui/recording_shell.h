// A Shell that records every request and answers file dialogs from a queue.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "framework/shell.h"

struct RecordedMessage {
  QString text;
  QString caption;
  MessageIcon icon;
};

class RecordingShell : public Shell {
 public:
  RecordingShell();
  ~RecordingShell() override;

  void MessageBox(QWidget* owner, const QString& text, const QString& caption,
                  MessageIcon icon) override;
  std::optional<QString> FileDialog(QWidget* owner, const FileDialogRequest& request) override;
  bool Open(const QString& target) override;

  std::vector<RecordedMessage> messages;
  std::vector<FileDialogRequest> fileRequests;
  std::deque<std::optional<QString>> fileAnswers;  // empty: the user cancels
  QStringList opened;  // every target asked for, opened or not
  bool openSucceeds = true;  // false: the desktop has nothing to open them with
  // Runs while a message box is "up".
  std::function<void(const RecordedMessage&)> onMessage;

 private:
  Shell* m_previous;
};
