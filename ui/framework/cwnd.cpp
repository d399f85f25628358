/*
 * Keeps a control's identifier and style word as dynamic properties of its widget; the getters
 * give 0 for a null or unset widget, and the identifier also becomes the object name.
 */
#include "cwnd.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char kIdProperty[] = "dlgCtrlId";
constexpr char kStyleProperty[] = "windowStyle";
}  // namespace

int GetDlgCtrlID(const QWidget* control) {
  return control ? control->property(kIdProperty).toInt() : 0;
}

void SetDlgCtrlID(QWidget* control, int id) {
  control->setProperty(kIdProperty, id);
  control->setObjectName(QString::number(id));
}

DWORD GetStyle(const QWidget* control) {
  return control ? control->property(kStyleProperty).toUInt() : 0;
}

void SetStyle(QWidget* control, DWORD style) { control->setProperty(kStyleProperty, style); }
