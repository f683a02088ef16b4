// The TNL Workspace: a modeless console in which each line typed is run
// through the matrix language and its value printed, like a calculator.
#pragma once

#include <string>

class QWidget;
class QPlainTextEdit;

// The value printed for one line (its ">> " prompt already dropped): the
// result matrix row by row, each element "%g" and a blank, each row ended
// by a line feed. A line with '=' runs as a statement; an empty line
// prints nothing. The line runs with the process functions allowed, as a
// start-up program does.
std::string evaluateTnlLine(const std::string &line);

// Opens the console (owned by parent), or closes it when it is open.
void toggleTnlWorkspace(QWidget *parent);
bool isTnlWorkspaceOpen();
// The open console's editor, else null (tests).
QPlainTextEdit *tnlWorkspaceEditor();
