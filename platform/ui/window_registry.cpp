#include "platform/ui/window_registry.h"

#include <QColor>
#include <QCursor>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <list>
#include <memory>
#include <string>

// A window handle: stays valid as an address while the widget lives; the
// registry drops it when the widget is destroyed.
struct TnWindowRec {
    QPointer<QWidget> widget;
    std::string className;
    void *record = nullptr;
};

namespace tn::ui {
namespace {

struct ClassEntry {
    std::string name;
    WindowClass cls;
    bool hasBackground = false;
    uint32_t background = 0;
};

std::list<ClassEntry> &classes() {
    static std::list<ClassEntry> list;
    return list;
}

std::vector<std::unique_ptr<TnWindowRec>> &windows() {
    static std::vector<std::unique_ptr<TnWindowRec>> list;
    return list;
}

ClassEntry *findEntry(const char *name) {
    if (!name) return nullptr;
    for (ClassEntry &entry : classes())
        if (entry.name == name) return &entry;
    return nullptr;
}

QColor colourOf(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

void applyBackground(QWidget *widget, uint32_t colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colourOf(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void forget(TnWindowRec *rec) {
    auto &list = windows();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [rec](const std::unique_ptr<TnWindowRec> &p) { return p.get() == rec; }),
               list.end());
}

TnWindowRec *recordOf(const QWidget *widget) {
    if (!widget) return nullptr;
    for (auto &rec : windows())
        if (rec->widget == widget) return rec.get();
    return nullptr;
}

}  // namespace

bool registerWindowClass(const WindowClass &cls) {
    if (!cls.name || !cls.name[0] || findEntry(cls.name)) return false;
    ClassEntry entry{cls.name, cls};
    classes().push_back(std::move(entry));
    classes().back().cls.name = classes().back().name.c_str();
    return true;
}

bool unregisterWindowClass(const char *name) {
    auto &list = classes();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->name == (name ? name : "")) {
            list.erase(it);
            return true;
        }
    return false;
}

const WindowClass *findWindowClass(const char *name) {
    ClassEntry *entry = findEntry(name);
    return entry ? &entry->cls : nullptr;
}

void setWindowClassBackground(const char *name, uint32_t colour) {
    ClassEntry *entry = findEntry(name);
    if (!entry) return;
    entry->hasBackground = true;
    entry->background = colour;
    for (auto &rec : windows())
        if (rec->widget && rec->className == entry->name) applyBackground(rec->widget, colour);
}

TnWindow createWindow(const char *className, TnWindow parent, void *record) {
    ClassEntry *entry = findEntry(className);
    if (!entry) return nullptr;
    QWidget *parentWidget = windowWidget(parent);
    QWidget *widget = entry->cls.factory ? entry->cls.factory(parentWidget) : new QWidget(parentWidget);
    if (!widget) return nullptr;
    if (widget->parentWidget() != parentWidget) widget->setParent(parentWidget);
    // Block and tab windows are many: they must not each get a native window.
    widget->setAttribute(Qt::WA_NativeWindow, false);
    widget->setCursor(QCursor(Qt::CursorShape(entry->cls.cursorShape)));
    if (entry->hasBackground)
        applyBackground(widget, entry->background);
    else
        widget->setAutoFillBackground(entry->cls.fillBackground);
    return attachWindow(widget, className, record);
}

TnWindow attachWindow(QWidget *widget, const char *className, void *record) {
    if (!widget) return nullptr;
    if (TnWindowRec *rec = recordOf(widget)) {
        rec->className = className ? className : "";
        rec->record = record;
        return rec;
    }
    auto rec = std::make_unique<TnWindowRec>();
    rec->widget = widget;
    rec->className = className ? className : "";
    rec->record = record;
    TnWindowRec *handle = rec.get();
    windows().push_back(std::move(rec));
    QObject::connect(widget, &QObject::destroyed, [handle] { forget(handle); });
    return handle;
}

void destroyWindow(TnWindow window) {
    if (!isWindow(window)) return;
    QWidget *widget = window->widget;
    forget(window);
    delete widget;
}

bool isWindow(TnWindow window) {
    if (!window) return false;
    for (auto &rec : windows())
        if (rec.get() == window) return !rec->widget.isNull();
    return false;
}

QWidget *windowWidget(TnWindow window) { return isWindow(window) ? window->widget.data() : nullptr; }

TnWindow windowHandle(const QWidget *widget) { return recordOf(widget); }

const char *getWindowClassName(TnWindow window) {
    return isWindow(window) ? window->className.c_str() : nullptr;
}

TnWindow getParentWindow(TnWindow window) {
    QWidget *widget = windowWidget(window);
    if (!widget) return nullptr;
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (TnWindowRec *rec = recordOf(up)) return rec;
    return nullptr;
}

void *getWindowRecord(TnWindow window) { return isWindow(window) ? window->record : nullptr; }

void setWindowRecord(TnWindow window, void *record) {
    if (isWindow(window)) window->record = record;
}

TnWindow findWindowOfRecord(const void *record) {
    if (!record) return nullptr;
    for (auto &rec : windows())
        if (rec->record == record && rec->widget) return rec.get();
    return nullptr;
}

std::vector<TnWindow> getChildWindows(TnWindow parent) {
    std::vector<TnWindow> children;
    if (!isWindow(parent)) return children;
    for (auto &rec : windows())
        if (rec->widget && getParentWindow(rec.get()) == parent) children.push_back(rec.get());
    return children;
}

}  // namespace tn::ui
