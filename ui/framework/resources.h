// Icons, cursors and bitmaps compiled into the program, looked up by their
// resource identifiers through the table res/resources.tsv.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

// Makes the compiled-in resources available; safe to call more than once.
void InitResources();

QIcon LoadIcon(int id);
QPixmap LoadBitmap(int id);
// The cursor with the hot spot its resource row names; the arrow when missing.
QCursor LoadCursor(int id);
