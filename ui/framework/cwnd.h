// What every control of a dialog carries besides its widget state: its
// identifier and its style word, as the template gave them.
#pragma once

#include "win_defs.h"

class QWidget;

int GetDlgCtrlID(const QWidget* control);
void SetDlgCtrlID(QWidget* control, int id);
DWORD GetStyle(const QWidget* control);
void SetStyle(QWidget* control, DWORD style);
