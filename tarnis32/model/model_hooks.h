// Seams through which the model calls code of the layers above it (the
// engine's matrix sizing, plug-in block events, the display blocks). Each
// layer installs its functions at start-up; unset hooks give the answer a
// block without that layer would give.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct DisplayFormat;

struct ModelHooks {
    // Ends a DDE block's conversation with its server, whichever services
    // are installed (a batch run has no window of the block to tell).
    void (*endDdeConversation)(Node *node) = nullptr;
    // Matrix sizing of the engine.
    bool (*acceptsMatrixInput)(Node *node) = nullptr;
    void (*inferNodeMatrixType)(Node *node) = nullptr;
    void (*makeNodeMatrix)(Node *node) = nullptr;
    void (*setWartMatrixMode)(Wart *wart, int mode) = nullptr;
    void (*setNodeDataType)(Node *node, int type) = nullptr;
    // Sizes the missing MATRIX of a matrix output through its owner.
    void (*sizeSignalMatrix)(SIGNAL *signal) = nullptr;

    // User DLL blocks: block events, the PI entry, binding to the library,
    // connector types from the library.
    intptr_t (*userBlockEvent)(Node *node, int event, intptr_t wParam, intptr_t lParam) = nullptr;
    void (*callUserBlockInit)(Node *node) = nullptr;
    void (*bindDllBlockFunctions)(Node *node) = nullptr;
    void (*initDllNodeConnectorTypes)(Node *node) = nullptr;

    // The 3D and plot3D blocks answer their own connector types (tab
    // negative for outputs) and world3D its input names.
    int (*displayConnectorType)(Node *node, int tab) = nullptr;
    const char *(*world3DConnectorName)(Node *node, int tab) = nullptr;

    // The mark a tab's label block gets in its record.
    void (*flagAuxiliaryLabel)(Node *label) = nullptr;
    // Block faces whose records belong to the layers above: the text a
    // block's per-type record gives it (embed title, button state label, DDE
    // topic, unit label, dialogTable caption, a plug-in block's
    // library-function or menu entry text) or null; a display record's
    // format; a plug-in block's library-function text; the picture a plug-in
    // block names for its face (null frees the slot).
    const char *(*recordFaceText)(Node *node) = nullptr;
    bool (*getDisplayFormat)(Node *node, DisplayFormat *format) = nullptr;
    void (*setDllFunctionText)(Node *node, const char *text) = nullptr;
    void (*loadNodePicture)(Node *node, const char *file) = nullptr;

    // Per-type records of the layers above. The displays make the records
    // of plot3D, spectrumDisplay, the 3D blocks, eventDisplay and eventLog
    // (106, 123, 129-133, 136, 137; null: none). The release hooks free what
    // a record holds (buffers, matrices, windows, drawing objects); the
    // model frees the record itself.
    void *(*initDisplayRecord)(Node *node) = nullptr;
    void (*freeDisplayRecord)(Node *node) = nullptr;
    void (*destroyPlotParams)(Node *node) = nullptr;
    void (*freeLinearBlockParams)(Node *node) = nullptr;
    // A linear block read from a file: its state space after "Xd", its
    // matrices from the block's file after "Xm".
    void (*buildXferFuncStateSpace)(Node *node) = nullptr;
    void (*loadStateSpaceMatrices)(Node *node) = nullptr;
    // A plot3D or animation3D block's view is closed (its view-open bit
    // cleared first); a mesh3D or world3D block's scene objects released.
    void (*close3DView)(Node *node) = nullptr;
    void (*freeSceneObjects)(Node *node) = nullptr;
    // The frequency-analysis add-on's event entry (253: a plot it made goes).
    void (*analyzeEvent)(int code, Node *node, void *arg) = nullptr;
    // The transferFunction block chosen as compensator (null: none).
    void (*setCompensatorBlock)(Node *node) = nullptr;
    // A plug-in block leaves the blocks that get simulation events, and
    // releases its library (unloading drops the library's add-on events).
    void (*removeEventBlock)(Node *node) = nullptr;
    void (*releaseUserDll)(Node *node) = nullptr;
    // "library.function" of a plug-in menu row, or null.
    const char *(*getUserBlockDllFuncName)(const NodeGenInfo *row) = nullptr;
    // Forgets the execution ordering's sink candidates.
    void (*clearSortCandidates)() = nullptr;

    // Connections and tracing: the engine's type inference after a wire is
    // made; the code generator's state (generating, stopping at
    // subsystems); whether a run is active; the preferences that tracing
    // reads.
    void (*inferNodeType)(Node *node) = nullptr;
    bool (*isGeneratingCode)() = nullptr;
    bool (*getStopAtSubsystems)() = nullptr;
    bool (*isSimRunning)() = nullptr;
    bool (*wantVectorShortcut)() = nullptr;
    bool (*wantUnassignedVariableWarning)() = nullptr;

    // Compounds and the selection: the analysis add-on forgets its reference
    // points when the selection is cleared; the undo journal records an
    // editing action (code, block or list, other); the loader reads an
    // embedded diagram's file again (non-zero on success); the add-on
    // registry saves and restores the add-ons' states of a document (one
    // heap block per add-on in the holder list).
    void (*linResetRefPoints)() = nullptr;
    void (*addUndoRecord)(int code, void *object, void *other) = nullptr;
    int (*loadEmbeddedDiagram)(Node *embed) = nullptr;
    void (*saveAddonStates)(List *holder) = nullptr;
    void (*restoreAddonStates)(List *holder) = nullptr;
    // Frees the holder's saved states when its document goes.
    void (*freeAddonStates)(List *holder) = nullptr;
};

ModelHooks &modelHooks();

// The block events the model asks (WM_TNX_IS_MATRIX_CONNECTOR,
// WM_TNX_GET_CONNECTOR_TYPE) are declared in tnuser.h.

// Wrappers with the defaults of unset hooks.
bool acceptsMatrixInput(Node *node);
void setWartMatrixMode(Wart *wart, int mode);
void setNodeDataType(Node *node, int type);
intptr_t userBlockEvent(Node *node, int event, intptr_t wParam, intptr_t lParam);
