// Seams through which the model calls code of the layers above it (the
// engine's matrix sizing, plug-in block events, the display blocks). Each
// layer installs its functions at start-up; unset hooks give the answer a
// block without that layer would give.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct ModelHooks {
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
};

ModelHooks &modelHooks();

// Block events asked by the model.
enum {
    WM_TNX_IS_MATRIX_CONNECTOR = 3044,
    WM_TNX_GET_CONNECTOR_TYPE = 3049,
};

// Wrappers with the defaults of unset hooks.
bool acceptsMatrixInput(Node *node);
void setWartMatrixMode(Wart *wart, int mode);
void setNodeDataType(Node *node, int type);
intptr_t userBlockEvent(Node *node, int event, intptr_t wParam, intptr_t lParam);
