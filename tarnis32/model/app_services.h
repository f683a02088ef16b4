// The one interface through which the model and the engine reach the
// application: message boxes, redraws, the cursor, progress. The batch
// implementation is the default; the Qt application installs its own.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>


// Opaque handle of a drawing object (brush, pen, font) of the platform layer.
typedef struct TnGdiObjectRec *TnGdiObject;

class AppServices {
public:
    virtual ~AppServices() = default;

    // Messages. Shows text in a box of the given MB_ type owned by the
    // current canvas window and returns the button pressed.
    virtual int messageBox(const char *text, const char *caption, unsigned type) = 0;
    virtual void messageBeep() = 0;
    // The simulation control panel is disabled while a box is up.
    virtual void enableControlPanel(bool enable) = 0;

    // Canvas.
    virtual void redrawNode(Node *node) = 0;
    virtual void eraseWartLabel(Wart *wart) = 0;
    virtual void setArrowCursor() = 0;
    // Recomputes one status-bar pane (263 block count, 266 simulation time).
    virtual void updateStatusPane(int paneId) = 0;

    // Progress indicator of the status bar.
    virtual void startProgress(int total, const char *message) = 0;
    virtual void updateProgress(int done) = 0;

    // Cursor, sound and modal dialogs of the program's resources.
    virtual void setWaitCursor(bool wait) = 0;
    // Plays a wave file asynchronously (flags: SND_ bits); stopSound ends it.
    virtual void playSound(const char *file, int flags) = 0;
    virtual void stopSound() = 0;
    // Runs a dialog template modally, owned by the canvas window; the
    // procedure gets param with its init message. Returns the end code.
    virtual intptr_t runModalDialog(const char *templateName, TnDialogProc proc,
                                    intptr_t param) = 0;
    // The "Simulation Defaults" dialog ("SIMPROFILE"): edits the default
    // method (170-178), start time, step size and end time; OK stores them in
    // the defaults record and saves them to the ini file. IDOK or IDCANCEL.
    virtual int runSimProfileDialog() = 0;

    // Edit and Simulate menu refresh: items of the frame's menu by command
    // id, clipboard formats by name, the canvas's modes.
    virtual void setMenuItemEnabled(int id, bool enabled) = 0;
    virtual void checkMenuItem(int id, bool checked) = 0;
    virtual bool isClipboardFormatAvailable(const char *format) = 0;
    virtual bool isDisplayMode() = 0;
    // Run mode, display mode or a locked diagram.
    virtual bool isEditingDisabled() = 0;

    // A tab's position relative to its block (labels placed beside tabs).
    virtual void getWartPosition(Wart *wart, int *x, int *y) = 0;

    // Taking blocks apart: erase a block's label and wires, destroy a block
    // window (its area joins the canvas clip region) or a tab window, grey
    // every block window, invalidate the canvas, refresh the status bar, the
    // Edit menu and the user block popup (emptied), and drop a compound's
    // entries from the block tree pane.
    virtual void eraseNodeLabel(Node *node) = 0;
    virtual void eraseNodeWires(Node *node) = 0;
    virtual void destroyNodeWindow(Node *node) = 0;
    virtual void destroyWartWindow(Wart *wart) = 0;
    virtual void disableAllNodeWindows() = 0;
    virtual void invalidateCanvas() = 0;
    virtual void updateStatusBar() = 0;
    virtual void updateEditMenu() = 0;
    virtual void clearUserBlockPopup() = 0;
    virtual void treeRemoveCompound(Node *node) = 0;
    // The current diagram's file path ("Diagram1" before the first save).
    virtual const char *getDiagramPath() = 0;
    // DDE blocks: join the list of DDE blocks; leave it and end the
    // conversation; free the link's handles (the model frees the record).
    virtual void addToSpecialGroup(Node *node) = 0;
    virtual void disconnectDdeBlock(Node *node) = 0;
    virtual void deleteDdeBlockLink(Node *node) = 0;
    // Hides and releases an OLEobject block's container item.
    virtual void releaseOleItem(Node *node) = 0;
    // Deletes a drawing object; the platform's answer (non-zero when deleted).
    virtual int deleteGdiObject(TnGdiObject object) = 0;
    // Shows text in the first pane of the status bar.
    virtual void statusMsg(const char *text) = 0;

    // Creates or updates a block's window, shows and enables it.
    virtual void showNode(Node *node) = 0;
    // Combo boxes of dialogs: empty one, append an entry (its position).
    virtual void resetComboBox(TnWindow combo) = 0;
    virtual int addComboString(TnWindow combo, const char *text) = 0;

    // Wiring: erase one input's wires, or every output wire of a block;
    // place a block's tab windows on its sides again. Wire pens: the shared
    // default pen, a new solid pen (the caller deletes it), the width of
    // matrix wires.
    virtual void eraseWartWires(Wart *wart) = 0;
    virtual void eraseOutputWires(Node *node) = 0;
    virtual void placeNodeWarts(Node *node) = 0;
    virtual TnGdiObject getDefaultWirePen() = 0;
    virtual TnGdiObject createSolidPen(uint32_t colour, int width) = 0;
    virtual int getMatrixWireWidth() = 0;
    // Controls of a running dialog by id: the control's window, its text
    // (the number of characters copied), the text of a combo box's selected
    // list entry, selecting all of an edit text; ending the dialog.
    virtual TnWindow getDialogItem(TnWindow dialog, int id) = 0;
    virtual void setDialogItemText(TnWindow dialog, int id, const char *text) = 0;
    virtual int getDialogItemText(TnWindow dialog, int id, char *buffer, int size) = 0;
    virtual int getComboSelectionText(TnWindow dialog, int id, char *buffer, int size) = 0;
    virtual void selectDialogItemText(TnWindow dialog, int id) = 0;
    virtual void endDialog(TnWindow dialog, intptr_t code) = 0;

    // Compounds in the editor: the "COMPOUND" dialog on a new compound (IDOK
    // or IDCANCEL), the password lock, hiding a block's window, showing the
    // current group's blocks, a compound's entry in the block tree pane,
    // repainting a block or its wires later, opening a compound for editing.
    virtual int runCompoundDialog(Node *compound) = 0;
    virtual bool isCompoundLocked(Node *compound) = 0;
    virtual void hideNode(Node *node) = 0;
    virtual void showCurrentGroup() = 0;
    virtual void treeAddCompound(Node *node) = 0;
    virtual void invalidateNode(Node *node) = 0;
    virtual void drawWartWires(Wart *wart) = 0;
    virtual void enterCompound(Node *compound) = 0;
    // The compound's item in the block tree pane selected, or given the
    // compound's new name.
    virtual void treeSelectCompound(Node *) {}
    virtual void treeRenameCompound(Node *) {}
    // The document: its title, the read-only state, the canvas caption, its
    // directory, and the canvas font (height, cached fonts) it uses.
    virtual const char *getDiagramTitle() = 0;
    virtual bool isDiagramReadOnly() = 0;
    virtual void setCanvasTitle(const char *text) = 0;
    virtual const char *getDiagramDir() = 0;
    virtual void setDiagramDir(const char *directory) = 0;
    virtual int getCanvasFontHeight() = 0;
    virtual void setCanvasFontHeight(int height) = 0;
    virtual void deleteCachedFonts() = 0;

    // Block sizes: the character cell of the canvas font, the maximised
    // block, a block's width by kind for a text, a text's extent and height
    // in the block's font, the size of a picture in an image slot (width;
    // height in *height), the window border, the polynomial display option.
    virtual int charWidth() = 0;
    virtual int lineHeight() = 0;
    virtual Node *getMaximizedNode() = 0;
    virtual int calcNodeWidth(Node *node, const char *text) = 0;
    virtual void measureNodeText(Node *node, const char *text, RECT *extent) = 0;
    virtual int getTextHeight(Node *node, const char *text) = 0;
    virtual int getScaledBitmapSize(Node *node, int slot, int *height) = 0;
    virtual int getWindowBorder() = 0;
    virtual bool isPolynomialDisplay() = 0;
    // Block windows: keep the canvas clip off a block's area while its
    // window moves, move and size it (canvas coordinates, without activating
    // or repainting; toBottom: to the bottom of the window order), place a
    // slider's track, repaint a tab window or a canvas area, a window's
    // screen origin.
    virtual void addNodeToCanvasClip(Node *node) = 0;
    virtual void removeNodeFromCanvasClip(Node *node) = 0;
    virtual void moveNodeWindow(Node *node, const RECT *rect, bool toBottom) = 0;
    virtual void placeSliderTrack(Node *node, const RECT *rect) = 0;
    virtual void invalidateWart(Wart *wart) = 0;
    virtual void invalidateCanvasRect(const RECT *rect) = 0;
    virtual void getWindowOrigin(TnWindow window, int *x, int *y) = 0;
    // The editor's add and remove tab operations (kind rules, windows, size);
    // 1 when a tab was added or removed.
    virtual int addConnector(Node *node, int input) = 0;
    virtual int removeConnector(Node *node, int input) = 0;

    // Blocks that draw while a run steps (batch: nothing is drawn): a
    // button block's push button made when its window has none; a lineDraw
    // block's line drawn in XOR between its end points (drawing twice
    // erases; the painter sets the record's drawn flag); the canvas scroll
    // origin that animated positions are relative to; pending canvas paints
    // done now.
    virtual void ensureButtonControl(Node *) {}
    virtual void drawLineBlock(Node *) {}
    virtual void getCanvasScrollOrigin(int *x, int *y) { *x = *y = 0; }
    virtual void updateCanvas() {}
    // The menus the model keeps (addon_libraries.h) changed: the menu bar is
    // built again from them (batch: there is none).
    virtual void redrawMenuBar() {}
    // A comment block shown in an edit window: its text goes from the
    // window into the block, before the block is written or copied.
    virtual void collectNodeText(Node *) {}
    // The block's properties dialog, modal: true when it was closed with OK
    // (batch: there is none, false).
    virtual bool editBlockProperties(Node *) { return false; }
};

// Messages go to "sim.log" and standard error, questions take the answer
// that lets an unattended run go on, drawing does nothing.
class BatchAppServices : public AppServices {
public:
    int messageBox(const char *text, const char *caption, unsigned type) override;
    void messageBeep() override {}
    void enableControlPanel(bool) override {}
    void redrawNode(Node *) override {}
    void eraseWartLabel(Wart *) override {}
    void setArrowCursor() override {}
    void updateStatusPane(int) override {}
    void startProgress(int, const char *) override {}
    void updateProgress(int) override {}
    void setWaitCursor(bool) override {}
    void playSound(const char *, int) override {}
    void stopSound() override {}
    intptr_t runModalDialog(const char *, TnDialogProc, intptr_t) override { return IDCANCEL; }
    int runSimProfileDialog() override { return IDCANCEL; }
    void setMenuItemEnabled(int, bool) override {}
    void checkMenuItem(int, bool) override {}
    bool isClipboardFormatAvailable(const char *) override { return false; }
    bool isDisplayMode() override { return false; }
    bool isEditingDisabled() override { return false; }
    void getWartPosition(Wart *, int *x, int *y) override { *x = *y = 0; }
    // No windows, no canvas, no DDE and no OLE items exist in batch runs.
    void eraseNodeLabel(Node *) override {}
    void eraseNodeWires(Node *) override {}
    void destroyNodeWindow(Node *) override {}
    void destroyWartWindow(Wart *) override {}
    void disableAllNodeWindows() override {}
    void invalidateCanvas() override {}
    void updateStatusBar() override {}
    void updateEditMenu() override {}
    void clearUserBlockPopup() override {}
    void treeRemoveCompound(Node *) override {}
    const char *getDiagramPath() override { return "Diagram1"; }
    void addToSpecialGroup(Node *) override {}
    void disconnectDdeBlock(Node *) override {}
    void deleteDdeBlockLink(Node *) override {}
    void releaseOleItem(Node *) override {}
    int deleteGdiObject(TnGdiObject) override { return 0; }
    void statusMsg(const char *) override {}
    void showNode(Node *) override {}
    void resetComboBox(TnWindow) override {}
    int addComboString(TnWindow, const char *) override { return 0; }
    void eraseWartWires(Wart *) override {}
    void eraseOutputWires(Node *) override {}
    void placeNodeWarts(Node *) override {}
    TnGdiObject getDefaultWirePen() override { return nullptr; }
    TnGdiObject createSolidPen(uint32_t, int) override { return nullptr; }
    int getMatrixWireWidth() override { return 1; }
    // No dialog runs in batch mode: every control is empty.
    TnWindow getDialogItem(TnWindow, int) override { return nullptr; }
    void setDialogItemText(TnWindow, int, const char *) override {}
    int getDialogItemText(TnWindow, int, char *buffer, int size) override {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    int getComboSelectionText(TnWindow, int, char *buffer, int size) override {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    void selectDialogItemText(TnWindow, int) override {}
    void endDialog(TnWindow, intptr_t) override {}
    // A new compound keeps the dialog's defaults; nothing is locked.
    int runCompoundDialog(Node *) override { return IDOK; }
    bool isCompoundLocked(Node *) override { return false; }
    void hideNode(Node *) override {}
    void showCurrentGroup() override {}
    void treeAddCompound(Node *) override {}
    void invalidateNode(Node *) override {}
    void drawWartWires(Wart *) override {}
    void enterCompound(Node *) override {}
    const char *getDiagramTitle() override { return "Diagram1"; }
    bool isDiagramReadOnly() override { return false; }
    void setCanvasTitle(const char *) override {}
    const char *getDiagramDir() override { return diagramDir.c_str(); }
    void setDiagramDir(const char *directory) override { diagramDir = directory ? directory : ""; }
    int getCanvasFontHeight() override { return fontHeight; }
    void setCanvasFontHeight(int height) override { fontHeight = height; }
    void deleteCachedFonts() override {}
    // The nominal 8 x 16 character cell, so that sizes are the same in every
    // batch run; texts are measured by characters and lines.
    int charWidth() override { return 8; }
    int lineHeight() override { return 16; }
    Node *getMaximizedNode() override { return nullptr; }
    int calcNodeWidth(Node *node, const char *text) override;
    void measureNodeText(Node *node, const char *text, RECT *extent) override;
    int getTextHeight(Node *node, const char *text) override;
    int getScaledBitmapSize(Node *node, int slot, int *height) override;
    int getWindowBorder() override { return 0; }
    bool isPolynomialDisplay() override { return false; }
    void addNodeToCanvasClip(Node *) override {}
    void removeNodeFromCanvasClip(Node *) override {}
    void moveNodeWindow(Node *, const RECT *, bool) override {}
    void placeSliderTrack(Node *, const RECT *) override {}
    void invalidateWart(Wart *) override {}
    void invalidateCanvasRect(const RECT *) override {}
    void getWindowOrigin(TnWindow, int *x, int *y) override { *x = *y = 0; }
    // No editor runs in batch mode: tab sets stay as they are.
    int addConnector(Node *, int) override { return 0; }
    int removeConnector(Node *, int) override { return 0; }

private:
    std::string diagramDir;
    int fontHeight = 0;
};

AppServices &appServices();
// Installs another implementation (null restores the batch one); the caller
// keeps ownership.
void setAppServices(AppServices *services);

// The answer a box of this type gets when nobody can press a button: the
// default button, but never Abort (which would panic) and never Retry
// (which would ask again forever).
int unattendedAnswer(unsigned type);
// The same answer, written to sim.log after the question; and the message
// itself as one line of sim.log (a line end added when it has none).
int answerUnattended(unsigned type);
void logUnattendedMessage(const char *text);

// The program's option word, set from the command line.
extern "C" TNAPI uint32_t AppOptions;
enum : uint32_t {
    AO_NO_MESSAGE_BOXES = 0x200, // message boxes suppressed
    AO_QUIET = 0x400,            // messages go to the log
    AO_EXTERNALLY_DRIVEN = 0x800, // another program drives the run
};
enum { PANE_BLOCK_COUNT = 263, PANE_SIM_TIME = 266 };

// The product name used as caption and in messages.
const char *getProductName();
// The program's version text.
const char *getVersionString();

// Program-wide flag of unsaved changes of the active diagram.
extern bool diagramModified;
