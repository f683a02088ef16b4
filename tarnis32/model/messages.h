// The message core: every box of the program and its plug-ins, the log
// "sim.log" and block errors.
#pragma once

#include "tnuser.h"

#include <cstdarg>

// Formats text printf-style only when it holds a '%'. With MB_HELP in type,
// text is a string-table id. Returns the button pressed.
int showMessage(unsigned type, const char *text, va_list args);
// For text that is already composed (a file name, a solver's message):
// never used as a format.
int showMessageText(unsigned type, const char *text);

int sysWarnMsg(const char *text, ...);
int nodeErrMsg(Node *node, const char *text, ...);
int nodeWarnMsg(Node *node, const char *text, ...);

// Told the text of every message shown (boxes and unattended ones alike)
// until replaced; the previous observer comes back.
using MessageObserver = void (*)(const char *text);
MessageObserver setMessageObserver(MessageObserver observer);

// The block whose message is up (the canvas highlights it), or null.
Node *getReportedNode();

// Marks a block and every compound holding it in error, redrawing each.
void setNodeErr(Node *node);
// The same for the block whose step function is running, if any:
// setBlockErr of tnuser.h.

void openLogFile();
int logMsg(const char *format, ...);
// Appends text unchanged (no formatting, no line end added).
void logText(const char *text);
void closeLogFile();
int logReturn(int line, int value);

// String table of the program's resources.
const char *loadResourceString(unsigned id);
void setResourceString(unsigned id, const char *text);

// The simulation's beep option (kept by the simulation settings).
void setBeepOption(bool on);
