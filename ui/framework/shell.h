// Everything the program asks of the desktop: message boxes, the standard file
// dialogs and opening a document or address. One replaceable object, so tests
// can record the requests instead of blocking on modal windows.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

enum class MessageIcon { kNone, kInformation, kExclamation };

struct FileDialogRequest {
  bool open = true;  // open dialog, else save dialog
  QString initialPath;
  QString defaultSuffix;
  QStringList filterLabels;  // what the user sees, one per entry
  QStringList nameFilters;   // the same entries, with the patterns that apply here
  bool overwritePrompt = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Modal to `owner`, one OK button.
  virtual void MessageBox(QWidget* owner, const QString& text, const QString& caption,
                          MessageIcon icon) = 0;
  // The chosen path, or nullopt when the user cancelled.
  virtual std::optional<QString> FileDialog(QWidget* owner, const FileDialogRequest& request) = 0;
  // Hands `target` (a path, a web address or a bare e-mail address) to the
  // desktop's handler for opening it; false when the desktop could not. The
  // caller tells the user.
  virtual bool Open(const QString& target) = 0;

  static Shell& Current();
  // Puts `shell` in place (null restores the desktop's); returns the previous one.
  static Shell* Install(Shell* shell);
};

// The address a target opens as: a URL with a scheme stays as it is, a bare
// e-mail address becomes mailto:, anything else is a local file.
QUrl UrlForTarget(const QString& target);
