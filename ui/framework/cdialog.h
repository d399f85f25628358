// A dialog built from a template: every control a direct child, addressed by
// its identifier, laid out in dialog units of the dialog font, reached with
// the keyboard in template order. Key presses bound for the dialog or any of
// its controls pass through PreTranslateMessage first, and so do files
// dragged over them once the dialog accepts files.
#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "dialog_font.h"
#include "dialog_template.h"

class QDropEvent;

class CDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CDialog(int templateId, QWidget* parent = nullptr);
  ~CDialog() override;

  // Creates the window and its controls and runs OnInitDialog; false when the
  // template cannot be loaded. Does nothing the second time.
  bool Create();
  // Creates the dialog, shows it centred and runs it until EndDialog; the
  // result given there, or -1 when the dialog could not be created.
  int DoModal();
  void EndDialog(int result);

  QWidget* GetDlgItem(int id) const;
  template <class T>
  T* DlgItem(int id) const {
    return qobject_cast<T*>(GetDlgItem(id));
  }

  const DialogTemplate& dialogTemplate() const { return *m_template; }
  BaseUnits baseUnits() const { return m_units; }

  // Shows or hides the controls whose template row names `page`.
  void ShowPage(QStringView page, bool show);

  // Lets the user drop files from the desktop anywhere on the dialog, its
  // edit fields included: OnDropFiles receives their local paths. Anything
  // else dragged over the dialog is refused, text too.
  void DragAcceptFiles(bool accept = true);

 protected:
  // Attaches the wrappers (DoDataExchange); true lets the dialog put the
  // focus on its first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange() {}
  virtual void OnOK();      // ends the dialog with IDOK
  virtual void OnCancel();  // ends the dialog with IDCANCEL
  // Button clicks and commands by identifier; true when handled. IDOK,
  // IDCANCEL and ID_HELP are handled here.
  virtual bool OnCommand(int id);
  // Sees key presses and releases bound for the dialog or its controls before
  // they are delivered; true consumes them. The default is the dialog
  // keyboard: Escape cancels, Enter presses the focused push button or else
  // means OK, F1 asks for help, Ctrl+Tab and Ctrl+PageDown turn to the next
  // page of the tab control and Ctrl+Shift+Tab and Ctrl+PageUp to the
  // previous one; Tab, arrows and Space work as the controls do.
  virtual bool PreTranslateMessage(QObject* target, QEvent* event);
  // Files dropped on the dialog, by local path, in the order given.
  virtual void OnDropFiles(const QStringList& paths) { (void)paths; }
  // Values for the {NAME} placeholders of the template's texts.
  virtual std::vector<std::pair<QString, QString>> TemplateSymbols() const { return {}; }

  // Puts `control` in the place of the template's control `id`: identifier,
  // style, geometry, text, visibility and keyboard order.
  void DDX_Control(int id, QWidget& control);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void accept() override;
  void reject() override;

 private:
  QWidget* CreateControl(const ControlTemplate& row);
  void ApplyTemplate(QWidget* control, const ControlTemplate& row);
  const ControlTemplate* FindRow(int id) const;
  void RestoreTabOrder();
  void FocusFirstTabStop();
  bool TurnPage(bool forward);
  bool FilterDrag(QDropEvent* event);

  int m_templateId;
  std::optional<DialogTemplate> m_template;
  BaseUnits m_units;
  QHash<int, QWidget*> m_controls;
  bool m_acceptFiles = false;
};
