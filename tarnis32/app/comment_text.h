// The text of a comment block between its record and its edit window:
// plain text or rich text (RTF).
#pragma once

#include "tnuser.h"

class QTextEdit;

// Streams the edit window's text into the block's text buffer (rich text
// when the preference for storing comments as rich text is set, else plain
// text). The buffer grows on the host heap as the text arrives and always
// has one byte more than the text, which ends with a NUL. A block without
// an edit window keeps its text.
void collectCommentText(Node *node);
// Streams the block's text into its edit window (rich text when it begins
// with "{\rtf", else plain text); nothing without a window or a text.
void loadCommentText(Node *node);

// The edit control of a comment block, or null (no window, or a window
// that is no text editor).
QTextEdit *commentTextEdit(Node *node);
// Appends bytes to a host-heap text buffer that holds used bytes, growing
// it with grealloc so that it keeps room for the NUL that ends it. The
// buffer (null starts one); null when the heap refuses, the old buffer
// being left as it was.
char *appendToHeapText(char *buffer, unsigned used, const char *bytes, unsigned count);
