/*
 * Keeps widgets under opaque handles and finds them by handle, by widget or by the record they
 * belong to. createWindow looks up the class, makes the widget and passes it to attachWindow,
 * which enters it in the registry. The widget's destroyed signal, or destroyWindow, leads to
 * forget, which takes it out again. The public functions check a handle with isWindow before
 * reading it, so a handle that outlives its window yields null or no action. A class has to be
 * registered before createWindow can use it.
 */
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
#include <unordered_map>

// A window handle: stays valid as an address while the widget lives; the
// registry drops it when the widget is destroyed.
struct TnWindowRec {
    QPointer<QWidget> widget;
    std::string className;
    void *record = nullptr;
    uint64_t serial = 0; // creation order
};

namespace tn::ui {
namespace {

struct ClassEntry {
    std::string name;
    WindowClass cls;
    bool hasBackground = false;
    uint32_t background = 0;
};

// A list, because findWindowClass hands out pointers into the entries, and these must survive the
// adding of others.
std::list<ClassEntry> &classes() {
    static std::list<ClassEntry> list;
    return list;
}

// The live windows, indexed by handle, by widget and by record: a diagram
// has thousands of block and tab windows, and every lookup must stay cheap.
struct Registry {
    // This map owns the records and the other two only point to them, so its entry has to go last.
    std::unordered_map<const TnWindowRec *, std::unique_ptr<TnWindowRec>> byHandle;
    std::unordered_map<const QWidget *, TnWindowRec *> byWidget;
    std::unordered_multimap<const void *, TnWindowRec *> byRecord;
    uint64_t nextSerial = 1;
};

// Never destroyed, so widgets that die while the program exits can still be taken out of it.
Registry &registry() {
    static auto *r = new Registry;
    return *r;
}

void indexRecord(TnWindowRec *rec) {
    if (rec->record) registry().byRecord.emplace(rec->record, rec);
}

void unindexRecord(TnWindowRec *rec) {
    if (!rec->record) return;
    auto range = registry().byRecord.equal_range(rec->record);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == rec) {
            registry().byRecord.erase(it);
            return;
        }
}

// byRecord is keyed by the record pointer, so the old entry has to go while rec still holds the
// old key.
void setRecord(TnWindowRec *rec, void *record) {
    unindexRecord(rec);
    rec->record = record;
    indexRecord(rec);
}

ClassEntry *findEntry(const char *name) {
    if (!name) return nullptr;
    for (ClassEntry &entry : classes())
        if (entry.name == name) return &entry;
    return nullptr;
}

// Red is in the low byte: 0xFF8000 gives red 0, green 128 and blue 255.
QColor colourOf(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

void applyBackground(QWidget *widget, uint32_t colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colourOf(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Runs twice for a window ended by destroyWindow: once from there, then from the deleted widget's
// destroyed signal. The second call finds no handle and returns before reading rec.
void forget(TnWindowRec *rec, const QWidget *widget) {
    Registry &r = registry();
    auto it = r.byHandle.find(rec);
    if (it == r.byHandle.end()) return;
    unindexRecord(rec);
    auto w = r.byWidget.find(widget);
    if (w != r.byWidget.end() && w->second == rec) r.byWidget.erase(w);
    r.byHandle.erase(it);
}

TnWindowRec *recordOf(const QWidget *widget) {
    if (!widget) return nullptr;
    auto it = registry().byWidget.find(widget);
    return it == registry().byWidget.end() ? nullptr : it->second;
}

}  // namespace

bool registerWindowClass(const WindowClass &cls) {
    if (!cls.name || !cls.name[0] || findEntry(cls.name)) return false;
    ClassEntry entry{cls.name, cls};
    classes().push_back(std::move(entry));
    // Set only once the entry is in its final place, since moving a short string can move its
    // characters and leave the pointer dangling.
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
    for (auto &[handle, rec] : registry().byHandle)
        if (rec->widget && rec->className == entry->name) applyBackground(rec->widget, colour);
}

TnWindow createWindow(const char *className, TnWindow parent, void *record) {
    ClassEntry *entry = findEntry(className);
    if (!entry) return nullptr;
    // A handle that is no longer live counts as no parent, which makes the new widget a top-level
    // one.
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
    // The handle, the serial and the destroyed connection stay as they are; only class name and
    // record change.
    if (TnWindowRec *rec = recordOf(widget)) {
        rec->className = className ? className : "";
        setRecord(rec, record);
        return rec;
    }
    Registry &r = registry();
    auto rec = std::make_unique<TnWindowRec>();
    rec->widget = widget;
    rec->className = className ? className : "";
    rec->serial = r.nextSerial++;
    TnWindowRec *handle = rec.get();
    r.byHandle.emplace(handle, std::move(rec));
    r.byWidget[widget] = handle;
    setRecord(handle, record);
    // The address is captured as a plain key, because the record's QPointer may already be null
    // when destroyed is emitted.
    const QWidget *key = widget;
    QObject::connect(widget, &QObject::destroyed, [handle, key] { forget(handle, key); });
    return handle;
}

void destroyWindow(TnWindow window) {
    if (!isWindow(window)) return;
    // Fetched first, since forget frees the record that window points to. The handle is thus dead
    // before the widget's destructor runs.
    QWidget *widget = window->widget;
    forget(window, widget);
    delete widget;
}

bool isWindow(TnWindow window) {
    if (!window) return false;
    auto it = registry().byHandle.find(window);
    return it != registry().byHandle.end() && !it->second->widget.isNull();
}

QWidget *windowWidget(TnWindow window) { return isWindow(window) ? window->widget.data() : nullptr; }

TnWindow windowHandle(const QWidget *widget) { return recordOf(widget); }

const char *getWindowClassName(TnWindow window) {
    return isWindow(window) ? window->className.c_str() : nullptr;
}

// Unregistered widgets on the way up are skipped, so a window inside a plain container still finds
// the registered window around it.
TnWindow getParentWindow(TnWindow window) {
    QWidget *widget = windowWidget(window);
    if (!widget) return nullptr;
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (TnWindowRec *rec = recordOf(up)) return rec;
    return nullptr;
}

void *getWindowRecord(TnWindow window) { return isWindow(window) ? window->record : nullptr; }

void setWindowRecord(TnWindow window, void *record) {
    if (isWindow(window)) setRecord(window, record);
}

// Several windows may share a record and the map keeps no order, so the lowest serial decides: of
// serials 7 and 3, the window with 3 is returned.
TnWindow findWindowOfRecord(const void *record) {
    if (!record) return nullptr;
    TnWindowRec *first = nullptr;
    auto range = registry().byRecord.equal_range(record);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->widget && (!first || it->second->serial < first->serial)) first = it->second;
    return first;
}

// Goes through all registered windows and compares their nearest registered ancestor, so
// grandchildren stay out. The sort is needed because the map keeps no creation order.
std::vector<TnWindow> getChildWindows(TnWindow parent) {
    std::vector<TnWindow> children;
    if (!isWindow(parent)) return children;
    for (auto &[handle, rec] : registry().byHandle)
        if (rec->widget && getParentWindow(rec.get()) == parent) children.push_back(rec.get());
    std::sort(children.begin(), children.end(),
              [](TnWindow a, TnWindow b) { return a->serial < b->serial; });
    return children;
}

}  // namespace tn::ui

// Plug-ins resolve the grid window functions from the program: wherever
// windows are linked, the grid comes too.
extern "C" TNAPI void *const tnGridWindowAnchor = reinterpret_cast<void *>(&gridCreate);
