// The Choose Diagram dialog: picks the other open diagram that Show
// Differences compares the active one with.
#pragma once

#include "tarnis32/app/diagram_compare.h"

#include <string>
#include <vector>

// One open diagram the dialog can offer.
struct DiagramChoice {
    std::string title;
    std::string path; // its file, for the folder shown where titles clash
    Node *root = nullptr;
};

// The combo box's entries: each title, with its folder added when another
// choice has the same title.
std::vector<std::string> diagramChoiceLabels(const std::vector<DiagramChoice> &choices);
// Runs the dialog over the choices; the index chosen, or -1 (Cancel, or OK
// with nothing to choose).
int runChooseDiagramDialog(const std::vector<DiagramChoice> &choices);
// The open documents other than the active one, oldest first.
std::vector<DiagramChoice> otherOpenDiagrams();
// The chooser Show Differences uses: the dialog over the other documents.
ChosenDiagram chooseOtherDiagram(const char *activeTitle);
