// The frame's second list of recent diagrams: eight entries kept in the
// settings file under "File1" to "File8", shown in the File menu after
// Close as commands 80 to 87. A diagram opened or saved under a name goes
// to its front; choosing an entry opens it and moves it there.
#pragma once

#include <string>
#include <vector>

class QMenu;

enum { ID_RECENT_DIAGRAM_FIRST = 80, RECENT_DIAGRAM_COUNT = 8 };

// The entries, newest first (empty ones left out).
std::vector<std::string> recentDiagrams();
// Puts the path (made absolute) at the front, once, and writes the keys;
// nothing in a batch run.
void addRecentDiagram(const std::string &path);
bool isRecentDiagramCommand(int id);
// The path of an entry's command; empty when the entry is empty.
std::string recentDiagramPath(int id);
// The status prompt of an entry: the diagram's title read from its file, or
// a blank when it has none or the path names a floppy drive.
std::string recentDiagramPrompt(int id);
// Rewrites the entries' items after the item closeId of the File popup (a
// separator after them).
void showRecentDiagrams(QMenu *file, int closeId);
