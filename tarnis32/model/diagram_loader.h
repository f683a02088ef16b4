// Loading diagram files: opening the file as the current file, handing
// foreign files to a diagram filter, running the reader, repairing what the
// read left open (lost blocks, variable bindings), taking the top-level
// compound out of an embedded diagram's file and loading the embedded
// diagrams a file refers to, each from its own file. Also the block
// placement helpers of the reader and the title probe of the Open dialog.
//
// A load that fails leaves nothing of what it read behind: every block it
// made is deleted again.
#pragma once

#include "tnuser.h"

// Loads path (null: the current file, already opened by the caller) in a
// reader mode (READ_NEW_DIAGRAM, READ_ADD_FILE, READ_PASTE). embedBlock is
// the embed block whose file is loaded, or null; with innerCompound the
// file's single top-level compound is taken out and returned there. 1 on
// success, 0 on failure.
int loadDiagramFile(const char *path, int mode, Node *embedBlock, Node **innerCompound);

// Loads the file of an embed block and makes its top-level compound the
// block's content. 0 (the block marked in error and left empty) on failure.
int loadEmbeddedDiagram(Node *embed);

// Takes the one top-level compound out of the blocks read after baseId:
// they are all marked as belonging to an embedded file, and the compound is
// parented to embedBlock (when given) and returned in *out. A file without
// exactly one top-level block, or whose one block is no compound, is
// refused and its blocks deleted. 1 on success.
int extractEmbeddedCompound(int baseId, Node *embedBlock, Node **out);

// 1 when fileName is the current diagram's own file, a file being loaded,
// or the file of an embed block that encloses embed. Files are compared by
// their canonical paths, case-sensitively.
int isEmbedCycle(Node *embed, const char *fileName);

// The quoted title of the first "PO" or "POt" record of a diagram file,
// looking only past comment lines and other settings records; at most n
// characters into out (room for n + 1). 1 when a title was read; no message
// when the file cannot be opened.
int readDiagramTitle(const char *path, char *out, int n);

// With grid positions on (getGridPositions), moves x and y down by the
// remainder of their size divided by the grid cell; then sets the block's
// rectangle to (x, y, x + width, y + height).
void snapNodeRect(Node *node, int *x, int *y, int width, int height);
// Snaps and moves a block, keeping its size (its window moves with it).
void placeNode(Node *node, int x, int y);
// Sizes a block, keeping its top-left corner.
void setNodeSize(Node *node, int width, int height);

// Starts the count of missing files afresh (before each top-level load).
void resetMissingFileWarnings();

// True while a file is being loaded.
bool isDiagramLoading();

// Makes the model's embedded-file check read embedded diagrams through
// loadEmbeddedDiagram. Called once at start-up.
void installDiagramLoader();

// What the loader asks of the layers above; unset entries do nothing.
struct DiagramLoaderHooks {
    // A diagram filter for a foreign file: -1 when none handles it, else its
    // result (0 fails the load). The file is open as the current file.
    int (*readByFilter)(const char *path) = nullptr;
    // Empties the list of blocks that get simulation events (a new diagram).
    void (*clearEventBlocks)() = nullptr;
    // The two repair passes over the blocks of a new diagram ("Finding lost
    // blocks...", "Finding more lost blocks...").
    int (*findLostBlocks)(Node *node) = nullptr;
    int (*findMoreLostBlocks)(Node *node) = nullptr;
    // The canvas scrolls back to its origin after a new diagram is read.
    void (*resetCanvasScroll)() = nullptr;
    // After a top-level load: the normal status-bar panes again, and
    // WM_TNX_DIAGRAM_LOADED to the blocks that get simulation events.
    void (*restoreStatusPanes)() = nullptr;
    void (*broadcastDiagramLoaded)() = nullptr;
};
DiagramLoaderHooks &diagramLoaderHooks();

// (WM_TNX_DIAGRAM_LOADED, the block event broadcast when a diagram has been
// loaded, is declared in tnuser.h.)
