// The table-driven binding between dialog controls and plain records, its
// ';'-separated text form and its diagram-file form, and the control
// helpers every block dialog uses. The exported names are in tnuser.h.
#pragma once

#include "tnuser.h"

#include <string>

// The messages of a refused number field (label, text, interpreter error).
extern const char *const kFieldNotEvaluated;
extern const char *const kFieldNotNumber;

namespace tn::ui {
class DlgHandle;
}

// How a number text of a control was taken.
enum class FieldRead {
    Stored,  // the text gave a value
    Kept,    // the same refused text again: taken as typed, value unchanged
    Refused, // the error was shown and the control selected
};

// Reads the control's text as a C expression (kind 1). A text the
// interpreter refuses is shown with the field's label and selected; the
// same unchanged text the next time is Kept.
FieldRead readDlgDouble(tn::ui::DlgHandle &dialog, int id, double *value);
// The same for an unsigned decimal text (kind 3).
FieldRead readDlgUInt(tn::ui::DlgHandle &dialog, int id, unsigned *value);

// True when the interpreter's error text holds an error and not only
// warnings.
bool cintHasError();

// Makes the block the one whose dialog is open (the dispatcher's).
void setDlgNode(Node *node);
