// Icons, cursors and bitmaps compiled into the program, looked up by their
// resource identifiers through the table res/resources.tsv.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

// Makes the compiled-in resources available; safe to call more than once.
void InitResources();

QIcon LoadIcon(int id);
// The bitmap for a screen of `devicePixelRatio`: on a high-density screen
// each of its pixels becomes a square of whole device pixels, sharp where
// the painter's scaling would blur it. Its size in logical pixels stays the
// same.
QPixmap LoadBitmap(int id, qreal devicePixelRatio = 1);
// The cursor with the hot spot its resource row names; the arrow when missing.
QCursor LoadCursor(int id);
