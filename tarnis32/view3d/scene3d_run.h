// The run-time side of the animation3D, camera3D and light3D blocks: run
// start (objects published and collected, inputs checked) and steps.
#pragma once

#include "tnuser.h"

int startAnimation3D(Node *block);
void execAnimation3D(Node *block);
// 0 when the run must stop (the message was shown).
int startCamera3D(Node *block);
void execCamera3D(Node *block);
int startLight3D(Node *block);
void execLight3D(Node *block);

int startMesh3D(Node *block);
void execMesh3D(Node *block);
// 0 when the world could not be read or the library is of another version.
int startWorld3D(Node *block);
void execWorld3D(Node *block);

// The message with which each block's start stops the run over its inputs,
// null when it does not.
const char *camera3DRefusal(Node *block);
const char *light3DRefusal(Node *block);
const char *mesh3DRefusal(Node *block);

void registerScene3DBlocks();

// The step functions and run hooks of the 3D blocks (scene and plot3D) in
// the engine's tables. Idempotent; the program's start-up calls it after
// the engine's own.
void registerView3DBlocks();
