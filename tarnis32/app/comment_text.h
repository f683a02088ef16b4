// The text of a comment block between its record and its edit window:
// plain text or rich text (RTF).
#pragma once

#include "tnuser.h"

// Streams the edit window's text into the block's text buffer.
void collectCommentText(Node *node);
// Streams the block's text into its edit window (rich text when it begins
// with "{\rtf").
void loadCommentText(Node *node);
