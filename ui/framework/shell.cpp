/*
 * DesktopShell answers Shell's requests with Qt's message box, Qt's file dialog and
 * QDesktopServices. One static instance is the default; Shell::Current() returns whatever Install
 * last put in place.
 */
#include "shell.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "message_box.h"

namespace {

class DesktopShell final : public Shell {
 public:
  void MessageBox(QWidget* owner, const QString& text, const QString& caption,
                  MessageIcon icon) override {
    MakeMessageBox(owner, text, caption, icon)->exec();
  }

  std::optional<QString> FileDialog(QWidget* owner, const FileDialogRequest& r) override {
    QFileDialog dialog(owner);
    // Qt's own dialog: the desktop's native one may not show the filter texts
    // as given.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // The overwrite prompt shows only when the request asks for it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
    dialog.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Opening accepts a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(r.nameFilters);
    dialog.setDefaultSuffix(r.defaultSuffix);
    const QFileInfo initial(r.initialPath);
    // A relative initial path resolves against the current directory. The dialog opens in its
    // folder with its name preselected.
    dialog.setDirectory(initial.absolutePath());
    dialog.selectFile(initial.fileName());
    // Cancelling, or accepting with no selection, yields nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  }

  bool Open(const QString& target) override {
    return QDesktopServices::openUrl(UrlForTarget(target));
  }
};

DesktopShell g_desktop;
Shell* g_current = &g_desktop;

}  // namespace

Shell& Shell::Current() { return *g_current; }

Shell* Shell::Install(Shell* shell) {
  Shell* previous = g_current;
  // Returns the previous shell so the caller can put it back later.
  g_current = shell ? shell : &g_desktop;
  return previous;
}

QUrl UrlForTarget(const QString& target) {
  // The scheme needs two or more characters before the colon, so a drive path such as "C:\a.html"
  // falls through to a local file.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  static const QRegularExpression mail(QStringLiteral("^[^@\\s/:]+@[^@\\s/:]+$"));
  // The mail test runs first and rejects ':' and '/', so "mailto:a@b" is kept as a URL with a
  // scheme.
  if (mail.match(target).hasMatch()) return QUrl(QStringLiteral("mailto:") + target);
  if (scheme.match(target).hasMatch()) return QUrl(target);
  return QUrl::fromLocalFile(target);
}
