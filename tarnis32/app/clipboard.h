// The clipboard of the diagram editor: Copy puts the selection's diagram
// text on it under the program's format, with an SVG and a PNG picture of
// the blocks; Paste reads that text back into the block clipboard. The
// clipboard is Qt's; reading is bounded by the data's size.
#pragma once

#include "tnuser.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class QMimeData;

// The selection's diagram text (ids from 1), ended by "cEOF".
QByteArray makeClipboardText();
// The selection (or, without one, the current group) drawn at 1:1 with its
// top-left at the origin, as SVG; its size in *size.
QByteArray makeSelectionMetafile(QSize *size = nullptr);
QImage makeSelectionPicture();
// The three formats in one data object (the caller owns it).
QMimeData *makeSelectionMimeData();

// Copy: the selection onto the clipboard; the Edit menu is refreshed.
void copySelectionToClipboard();
// Paste's first half: false when the program's format is not on the
// clipboard ("Clipboard empty" when it holds no bytes); else the text is
// read into the block clipboard.
bool readClipboardDiagram();
// The program's format is on the clipboard.
bool clipboardHasDiagram();

// Installs the editor's wiring, flipping and clipboard for the undo
// journal. Called once at start-up.
void installEditJournalHooks();
