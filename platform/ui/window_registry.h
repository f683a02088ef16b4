// Windows by class name. A window is a widget registered under a class; the
// handle keeps the record the window belongs to (the window word) and its
// parent window. Block, tab and canvas windows are made and found here.
#pragma once

#include "tnuser.h"

#include <vector>

class QWidget;

namespace tn::ui {

// Makes the widget of a new window of a class (the class's window procedure).
using WindowFactory = QWidget *(*)(QWidget *parent);

// A window class: its name and how its windows look and take input.
struct WindowClass {
    const char *name;      // "SimWart", "nodeCanvas", "SimNode", ...
    bool doubleClicks;     // the class's windows get double clicks
    int cursorShape;       // a Qt::CursorShape value
    bool fillBackground;   // false: the window paints no background of its own
    WindowFactory factory; // null: a plain widget
};

// Registers a class by name (the name is copied). False for an empty name
// or a name already registered.
bool registerWindowClass(const WindowClass &cls);
// Forgets a class; its existing windows keep working. False when unknown.
bool unregisterWindowClass(const char *name);
// The class of that name, or null.
const WindowClass *findWindowClass(const char *name);
// Sets the background colour (0xBBGGRR) of every window of the class,
// present and future; the windows then fill their background.
void setWindowClassBackground(const char *name, uint32_t colour);

// Makes a window of a registered class as a non-native child of parent (null:
// a top-level widget), with its record. Null when the class is unknown.
TnWindow createWindow(const char *className, TnWindow parent, void *record);
// Registers an existing widget as a window of a class (the class need not
// be registered: the name is kept as given). Its parent window is the
// nearest registered ancestor. An already registered widget gets the class
// and record again and keeps its handle.
TnWindow attachWindow(QWidget *widget, const char *className, void *record);
// Destroys the window and its widget (child windows go with it).
void destroyWindow(TnWindow window);

// True for a handle of a live window.
bool isWindow(TnWindow window);
QWidget *windowWidget(TnWindow window);
// The handle of a registered widget, or null.
TnWindow windowHandle(const QWidget *widget);
// The class name the window was made with, or null.
const char *getWindowClassName(TnWindow window);
// The parent window, or null for a top-level window.
TnWindow getParentWindow(TnWindow window);
// The window word: the record the window belongs to.
void *getWindowRecord(TnWindow window);
void setWindowRecord(TnWindow window, void *record);
// The first live window whose record is record, or null.
TnWindow findWindowOfRecord(const void *record);
// The live child windows of a window, in creation order.
std::vector<TnWindow> getChildWindows(TnWindow parent);

}  // namespace tn::ui
