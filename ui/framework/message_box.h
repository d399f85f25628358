// The message box the desktop shell shows: the toolkit's standard box with
// its text in a field of our own. The field keeps every glyph whole (the
// Song/Ming dialog face draws some below its own descent), wraps a long path
// at any character so that the box stays within two thirds of the screen,
// and lets the user select and copy the text exactly as given.
#pragma once

#include <QFontMetrics>
#include <QMessageBox>
#include <memory>

#include "shell.h"

// The width a window needs so that the window manager need not cut its
// caption short; the allowance is for the title bar's icon and buttons.
int CaptionRoom(const QFontMetrics& metrics, const QString& caption);

// Built and sized, not shown: exec() it. One OK button, modal, plain text,
// at least as wide as the caption needs.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MessageIcon icon);
