// Rich text as the comment blocks store it: a small RTF reader into a
// QTextDocument and a writer from one. Only the character formatting a
// comment carries is kept (bold, italic, underline, strike-out, size);
// tables, pictures, colours and fonts are not.
#pragma once

#include <string>

class QTextDocument;

// True when text starts as RTF does ("{\rtf").
bool isRtfText(const char *text);

// Replaces the document's content with the text of the RTF. Damaged RTF
// (unbalanced braces, cut-off escapes, absurd parameters) is read as far as
// it makes sense; it never fails.
void readRtf(const std::string &rtf, QTextDocument *document);

// The document as RTF: plain ASCII, one run per change of format, "\par"
// between paragraphs, characters outside ASCII as "\uN?".
std::string writeRtf(const QTextDocument *document);
