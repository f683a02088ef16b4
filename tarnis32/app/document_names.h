// The program-wide names of the current diagram (its path, title and
// directory), the working directory that follows them, and small helpers
// of the file commands: file-name variants, the retry question and running
// an outside program to its end.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// Room of each name buffer, with the terminator.
enum { DIAGRAM_NAME_SIZE = 256 };

// Directory buffer = directory; a non-empty one becomes the working
// directory. The path buffer becomes the title.
void setDiagramDir(const char *directory);
const char *getDiagramDir();
// Path buffer = path; the directory buffer becomes its directory part
// (empty when it has none), which becomes the working directory. Old
// paths with '\' and drive letters are read in this system's form.
void setDiagramPath(const char *path);
const char *getDiagramPath();
// Path buffer only, the directory left as it is (a frame switch).
void setDiagramPathOnly(const char *path);
void setDiagramTitle(const char *title);
const char *getDiagramTitle();
// The current diagram's names back to those of a new diagram ("Diagram1").
void resetDiagramNames();

// out (room for DIAGRAM_NAME_SIZE) = the diagram path without the extension
// of its file name, then suffix when given. A dot in a directory name is
// not an extension.
extern "C" TNAPI void getVariantOfBaseFile(char *out, const char *suffix);
// The file name of path without its directory and without everything from
// its first '.' (a static buffer).
const char *getBaseName(const char *path);
// Cuts name in place at its first '.'; the position cut, or null when the
// text has no '.' (it is then unchanged).
extern "C" TNAPI char *removeFileSuffix(char *name);

// Working directory = the diagram directory when there is one; 1 on success.
int chdirToDiagramDir();
// Working directory = ini "instdir" (read on first use); 1 on success.
int chdirToInstallDir();
// Working directory = ini "codeGenDir" when it is set; 1 when changed.
int chdirToCodeGenDir();
// Remember the working directory, and return to it when one was remembered.
void saveWorkingDir();
int chdirToSavedDir();
// The working directory (a buffer of DIAGRAM_NAME_SIZE).
const char *getWorkingDir();

// "Cannot <verb> `<file>'. Try again?" with Yes, No and Cancel; the button.
int askRetry(const char *verb, const char *fileName);
