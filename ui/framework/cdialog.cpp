/*
 * Builds a Qt dialog from a resource template. Create loads the template, sets the font, title,
 * window flags and size in dialog units, and makes one control per row keyed by its id. It then
 * installs an application-wide event filter that sends this window's key presses through
 * PreTranslateMessage and its file drags through FilterDrag. Buttons, keys and the close box all
 * reach OnCommand, which ends the dialog with IDOK or IDCANCEL. RestoreTabOrder, FocusFirstTabStop
 * and TurnPage read the template, so they assume Create has succeeded.
 */
#include "cdialog.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>

#include "cgroupbox.h"
#include "csliderctrl.h"
#include "cstatic.h"
#include "ctabctrl.h"
#include "cwinapp.h"
#include "cwnd.h"
#include "resources.h"

namespace {

// Where a key turns the pages of a tab control: 1 to the next, -1 to the
// previous, 0 nowhere.
int PageStep(const QKeyEvent& key) {
  // The keypad flag is masked out, so Ctrl+PageDown on the keypad counts the same as on the main
  // keys.
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = modifiers == Qt::ControlModifier;
  const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  switch (key.key()) {
    case Qt::Key_PageDown:
      return ctrl ? 1 : 0;
    case Qt::Key_PageUp:
      return ctrl ? -1 : 0;
    case Qt::Key_Tab:
      // Ctrl+Tab goes forward and Ctrl+Shift+Tab goes back. Ctrl+Shift+Tab often arrives as
      // Key_Backtab instead, which the next case handles.
      return ctrl ? 1 : ctrlShift ? -1 : 0;
    case Qt::Key_Backtab:  // Shift+Tab, whether or not Shift is still reported
      return ctrl || ctrlShift ? -1 : 0;
    default:
      return 0;
  }
}

// The local paths of what is dragged when it is files and nothing else:
// empty for text, web addresses and folders.
QStringList DraggedFiles(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    // A single web address or folder rejects the whole drag: two files and a folder give an empty
    // list.
    if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {}

CDialog::~CDialog() { qApp->removeEventFilter(this); }

bool CDialog::Create() {
  // A second call returns true without building anything again.
  if (m_template) return true;
  m_template = LoadDialogTemplate(m_templateId, TemplateSymbols());
  // On failure nothing is built, and DoModal turns the false into -1.
  if (!m_template) return false;
  const DialogTemplate& tpl = *m_template;

  setFont(DialogFont(tpl.faceName, tpl.pointSize));
  // Message boxes and file dialogs opened over this one use its font too.
  setAttribute(Qt::WA_WindowPropagation);
  // Base units come from the font just set, so every later MapDialogRect scales with it; they must
  // be computed after setFont.
  m_units = BaseUnitsForFont(font());
  setWindowTitle(tpl.caption);

  // CustomizeWindowHint drops the default decorations, so only the style bits below add a title,
  // close, minimise or maximise button.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  // WS_CAPTION is tested as a whole mask, so all of its bits must be set.
  if ((tpl.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (tpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (tpl.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (tpl.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  const QSize size = MapDialogRect(tpl.rect, m_units).size();
  // Without WS_THICKFRAME the dialog cannot be resized by the user.
  if (tpl.style & WS_THICKFRAME)
    resize(size);
  else
    setFixedSize(size);

  // Controls are created in template order, which later fixes their tab order and which one takes
  // the first focus.
  for (const ControlTemplate& row : tpl.controls) m_controls.insert(row.id, CreateControl(row));
  // The filter is installed before OnInitDialog, so it sees keys from the start; the destructor
  // removes it.
  qApp->installEventFilter(this);

  // A false return leaves the focus wherever OnInitDialog put it.
  if (OnInitDialog()) FocusFirstTabStop();
  return true;
}

int CDialog::DoModal() {
  if (!Create()) return -1;
  // Centred on the work area of the screen it opens on.
  if (!parentWidget() && screen()) move(screen()->availableGeometry().center() - rect().center());
  return exec();
}

void CDialog::EndDialog(int result) { done(result); }

QWidget* CDialog::GetDlgItem(int id) const { return m_controls.value(id, nullptr); }

void CDialog::ShowPage(QStringView page, bool show) {
  if (!m_template) return;
  for (const ControlTemplate& row : m_template->controls)
    if (row.page == page)
      if (QWidget* control = GetDlgItem(row.id)) control->setVisible(show);
}

bool CDialog::OnInitDialog() {
  DoDataExchange();
  return true;
}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(int id) {
  switch (id) {
    case IDOK:
      OnOK();
      return true;
    case IDCANCEL:
      OnCancel();
      return true;
    case ID_HELP:
      // Help goes to the application object; the result is false when there is none or it does not
      // handle the command.
      return AfxGetApp() && AfxGetApp()->OnCommand(ID_HELP);
    default:
      return false;
  }
}

bool CDialog::PreTranslateMessage(QObject* target, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  // Page turning comes first. With no tab control, a key such as Ctrl+Tab falls through to the
  // switch, where it is not handled.
  if (const int step = PageStep(*key); step != 0 && TurnPage(step > 0)) return true;
  switch (key->key()) {
    case Qt::Key_Escape:
      if (!plain) return false;
      OnCommand(IDCANCEL);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on an enabled push button clicks it, and its id reaches OnCommand through the
      // clicked connection. Anywhere else, a disabled button included, Enter means OK. Unlike
      // Escape and F1, Enter is taken with any modifiers.
      if (auto* button = qobject_cast<QPushButton*>(target); button && button->isEnabled())
        button->click();
      else
        OnCommand(IDOK);
      return true;
    case Qt::Key_F1:
      if (!plain) return false;
      OnCommand(ID_HELP);
      return true;
    default:
      return false;
  }
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees the whole application, so only widgets in this window are handled; message
  // boxes opened over it keep their own keys.
  const bool ours = widget && widget->window() == this;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (ours && PreTranslateMessage(watched, event)) return true;
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      // While files are accepted, every drag event in this window is consumed, whether it is taken
      // or refused.
      if (ours && m_acceptFiles) return FilterDrag(static_cast<QDropEvent*>(event));
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void CDialog::DragAcceptFiles(bool accept) {
  m_acceptFiles = accept;
  setAcceptDrops(accept);
}

// Taken from the control under the pointer, an edit field included, which
// would otherwise insert the dragged address as text.
bool CDialog::FilterDrag(QDropEvent* event) {
  const QStringList paths = DraggedFiles(event->mimeData());
  // Refused but still consumed: the control underneath never sees it. Dragging a folder therefore
  // does nothing at all.
  if (paths.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return true;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // DragEnter and DragMove only accept, so the paths are delivered once, on Drop.
  if (event->type() == QEvent::Drop) OnDropFiles(paths);
  return true;
}

// Keys reach the dialog only through PreTranslateMessage; none of QDialog's
// own Escape and Enter handling.
void CDialog::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

// Routed through OnCommand so that overrides of OnOK and OnCancel run.
void CDialog::accept() { OnCommand(IDOK); }

// The close box, the window menu's Close and Alt+F4.
void CDialog::reject() { OnCommand(IDCANCEL); }

QWidget* CDialog::CreateControl(const ControlTemplate& row) {
  QWidget* control = nullptr;
  const QString& cls = row.windowClass;
  if (cls == u"Button") {
    // Group boxes are Buttons whose type is BS_GROUPBOX; every other button type becomes a push
    // button.
    if ((row.style & BS_TYPEMASK) == BS_GROUPBOX) {
      control = new CGroupBox(this);
    } else {
      auto* button = new QPushButton(this);
      // Not auto-default, so QDialog never makes a focused button the default; Enter is handled in
      // PreTranslateMessage.
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, id = row.id] { OnCommand(id); });
      control = button;
    }
  } else if (cls == u"Edit") {
    control = new QLineEdit(this);
  } else if (cls == u"Static") {
    control = new CStatic(this);
  } else if (cls == u"msctls_trackbar32") {
    control = new CSliderCtrl(this);
  } else if (cls == u"SysTabControl32") {
    control = new CTabCtrl(this);
  } else {
    // Unknown classes get a plain QWidget, so every row has a control and GetDlgItem finds its id.
    control = new QWidget(this);
  }
  ApplyTemplate(control, row);
  return control;
}

void CDialog::ApplyTemplate(QWidget* control, const ControlTemplate& row) {
  SetDlgCtrlID(control, row.id);
  SetStyle(control, row.style);
  control->setGeometry(MapDialogRect(row.rect, m_units));

  if (auto* label = qobject_cast<CStatic*>(control)) {
    label->ModifyStyle(0, 0);  // mouse transparency from the style
    if ((row.style & SS_TYPEMASK) == SS_BITMAP) {
      // A picture static takes the size of its bitmap.
      const QPixmap bitmap = LoadBitmap(row.text.toInt(), devicePixelRatioF());
      label->setPixmap(bitmap);
      // With no bitmap the label keeps the template's size.
      if (!bitmap.isNull()) label->resize(bitmap.deviceIndependentSize().toSize());
    } else {
      label->setText(row.text);
      label->FitText();
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(row.text);
  } else if (auto* group = qobject_cast<CGroupBox*>(control)) {
    group->setText(row.text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(row.text);
    edit->setFrame(row.style & WS_BORDER);
  } else {
    control->setWindowTitle(row.text);  // kept, never shown
  }

  // A control without WS_TABSTOP loses Tab focus but can still take focus by a click. A tab stop
  // gets strong focus on its focus proxy when it has one.
  if (!(row.style & WS_TABSTOP) && (control->focusPolicy() & Qt::TabFocus))
    control->setFocusPolicy(Qt::ClickFocus);
  if (row.style & WS_TABSTOP) {
    QWidget* target = control->focusProxy() ? control->focusProxy() : control;
    target->setFocusPolicy(Qt::StrongFocus);
  }
  control->setEnabled(!(row.style & WS_DISABLED));
  // Before the dialog is shown this only marks the control; isVisibleTo reads the mark later.
  control->setVisible(row.style & WS_VISIBLE);
}

const ControlTemplate* CDialog::FindRow(int id) const {
  if (!m_template) return nullptr;
  for (const ControlTemplate& row : m_template->controls)
    if (row.id == id) return &row;
  return nullptr;
}

void CDialog::DDX_Control(int id, QWidget& control) {
  const ControlTemplate* row = FindRow(id);
  QWidget* placeholder = GetDlgItem(id);
  // An unknown id, a missing placeholder or a repeat call with the same widget leaves the dialog
  // unchanged.
  if (!row || !placeholder || placeholder == &control) return;
  control.setParent(this);
  ApplyTemplate(&control, *row);
  // The new widget takes the placeholder's visibility and place in the stacking order. The map is
  // updated before the placeholder is deleted, so GetDlgItem never returns it once freed.
  control.setVisible(placeholder->isVisibleTo(this));
  control.stackUnder(placeholder);
  m_controls.insert(id, &control);
  delete placeholder;
  // The new widget joined the focus chain at its end, so the template order is rebuilt.
  RestoreTabOrder();
}

void CDialog::RestoreTabOrder() {
  QWidget* previous = nullptr;
  for (const ControlTemplate& row : m_template->controls) {
    QWidget* control = GetDlgItem(row.id);
    if (!control) continue;
    // Each control is chained after the one before it in template order.
    if (previous) setTabOrder(previous, control);
    previous = control;
  }
}

void CDialog::FocusFirstTabStop() {
  for (const ControlTemplate& row : m_template->controls) {
    QWidget* control = GetDlgItem(row.id);
    // Hidden and disabled controls cannot take focus, so they are skipped.
    if (!control || !control->isVisibleTo(this) || !control->isEnabled()) continue;
    QWidget* target = control->focusProxy() ? control->focusProxy() : control;
    if (target->focusPolicy() & Qt::TabFocus) {
      target->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// The first tab control of the template turns; the focus goes to the first
// tab stop of the new page, or stays on the tabs if it was there. False when
// the dialog has no tab control.
bool CDialog::TurnPage(bool forward) {
  for (const ControlTemplate& row : m_template->controls) {
    auto* tabs = qobject_cast<CTabCtrl*>(GetDlgItem(row.id));
    if (!tabs) continue;
    // Read before turning, since SelectNext may hide the page that held the focus.
    const bool onTabs = tabs->isAncestorOf(QApplication::focusWidget());
    tabs->SelectNext(forward);
    if (!onTabs) FocusFirstTabStop();
    return true;
  }
  return false;
}
