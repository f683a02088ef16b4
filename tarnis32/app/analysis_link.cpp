// The frequency-analysis add-on (freqlab32 in the plug-in folders): loaded
// when the main frame starts, its exports fill the program's seams (the
// Analyze menu, command routing, plot and compensator events, reference
// points, the transfer-function dialog's conversion). Without the library
// the program runs without the Analyze menu. Also the menu layer of
// tnanalyze.h the add-on builds its menu with.
#include "tnanalyze.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/vector_helpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cctype>
#include <cstring>
#include <filesystem>

#include <strings.h>

namespace {

using InitFn = TnMenu (*)(TnWindow frame);
using CmdFn = int (*)(int id);
using EventFn = int (*)(int code, Node *block);
using ResetFn = void (*)();
using RefPointFn = void (*)(Wart *tab);
using XferFn = int (*)(const MATRIX *, const MATRIX *, const MATRIX *, const MATRIX *, double **,
                       double **, double *, void *);

struct AddOn {
    void *module = nullptr;
    InitFn init = nullptr;
    CmdFn command = nullptr;
    EventFn event = nullptr;
    ResetFn resetRefPoints = nullptr;
    RefPointFn refPoint = nullptr;
    XferFn xfer = nullptr;
} addOn;

template <typename Fn>
Fn entry(const char *name) {
    return reinterpret_cast<Fn>(findDllProc(addOn.module, name));
}

void forwardEvent(int code, Node *node, void *) {
    if (addOn.event) addOn.event(code, node);
}

// The add-on's coefficients (lowest power first, its heap) as the dialog's
// vectors.
void toPolynomials(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                   DoubleVec *numerator, DoubleVec *denominator) {
    if (!addOn.xfer || !a) return;
    double *num = nullptr, *den = nullptr, gain = 0;
    int zeros = addOn.xfer(a, b, c, d, &num, &den, &gain, nullptr);
    int states = a->rows;
    if (states < 1 || !num || !den) return;
    if (numerator && setDoubleVecSize(numerator, zeros + 1))
        std::memcpy(numerator->values, num, sizeof(double) * size_t(zeros + 1));
    if (denominator && setDoubleVecSize(denominator, states + 1))
        std::memcpy(denominator->values, den, sizeof(double) * size_t(states + 1));
    gfree(num);
    gfree(den);
}

// The add-on's name as "addons70" may give it: with a folder, in any case,
// with or without its extension.
bool isAddOnName(const std::string &name) {
    std::string base = std::filesystem::path(name).filename().string();
    for (char &c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
    return base == "freqlab32" || base == "freqlab32.dll" || base == "freqlab32.so";
}

bool loadAddOn() {
    if (addOn.module) return true;
    // Loaded as the add-on list names it, before the other add-ons (the
    // menu comes first); not listed, or a default one not there, is not an
    // error: the program runs without the Analyze menu.
    bool byDefault = false;
    std::string listed;
    for (const std::string &name : addonLibraryNames(&byDefault))
        if (isAddOnName(name)) listed = name;
    if (listed.empty() || (byDefault && findPluginLibrary(listed.c_str(), nullptr).empty()))
        return false;
    loadAddonDll(listed.c_str());
    std::string registered = std::filesystem::path(listed).filename().string();
    if (registered.size() < 4 || strcasecmp(registered.c_str() + registered.size() - 4, ".dll") != 0)
        registered += ".dll";
    if (!findAddonModule(registered.c_str())) return false;
    // A reference of the seams' own: the hooks below point into the library,
    // which must outlive the add-on list freed at shut-down.
    void *module = loadUserDll(listed.c_str(), 0);
    if (!module) return false;
    addOn.module = module;
    addOn.init = entry<InitFn>("analyzeInit");
    addOn.command = entry<CmdFn>("analyzeCmd");
    addOn.event = entry<EventFn>("analyzeEvent");
    addOn.resetRefPoints = entry<ResetFn>("linResetRefPoints");
    addOn.refPoint = entry<RefPointFn>("selLinRefPoint");
    addOn.xfer = entry<XferFn>("stateToXferFunc");
    mainFrameHooks().analyzeCmd = addOn.command;
    if (addOn.event) modelHooks().analyzeEvent = forwardEvent;
    modelHooks().linResetRefPoints = addOn.resetRefPoints;
    setLinRefPointHandler(addOn.refPoint);
    if (addOn.xfer) linearAddonHooks().stateToXferFunc = toPolynomials;
    return true;
}

void startAddOn(QWidget *mainWindow) {
    if (!loadAddOn() || !addOn.init || !mainWindow) return;
    TnWindow frame = tn::ui::windowHandle(mainWindow);
    if (!frame) frame = tn::ui::attachWindow(mainWindow, "TarnisFrame", nullptr);
    addOn.init(frame);
}

const bool hookInstalled = (hostStartupHooks().analyzeInit = startAddOn, true);

CMainFrame *frameOf(TnWindow window) {
    return qobject_cast<CMainFrame *>(tn::ui::windowWidget(window));
}

QMenu *menuOf(TnMenu menu) { return reinterpret_cast<QMenu *>(menu); }

QAction *itemOf(QMenu *menu, int id) {
    for (QAction *action : menu->actions())
        if (action->data().toInt() == id) return action;
    return nullptr;
}

} // namespace

extern "C" TnMenu tnCreatePopupMenu(void) {
    return reinterpret_cast<TnMenu>(new QMenu());
}

extern "C" int tnAppendMenuString(TnMenu menu, int id, const char *text) {
    CMainFrame *frame = getMainFrame();
    QMenu *popup = menuOf(menu);
    if (!popup || !text) return 0;
    if (frame) return frame->addPluginMenuItem(popup, id, QString::fromLocal8Bit(text)) ? 1 : 0;
    QAction *action = popup->addAction(QString::fromLocal8Bit(text));
    action->setData(id);
    return 1;
}

extern "C" int tnInsertMenuPopup(TnWindow frameWindow, int position, TnMenu popup,
                                 const char *text) {
    CMainFrame *frame = frameOf(frameWindow);
    if (!frame || !popup || !text) return 0;
    frame->insertPluginPopup(menuOf(popup), position, QString::fromLocal8Bit(text));
    return 1;
}

extern "C" int tnCheckMenuItem(TnMenu menu, int id, int check) {
    QMenu *popup = menuOf(menu);
    QAction *action = popup ? itemOf(popup, id) : nullptr;
    if (!action) return -1;
    int was = action->isChecked() ? 1 : 0;
    action->setCheckable(true);
    action->setChecked(check != 0);
    return was;
}

extern "C" void tnDrawMenuBar(TnWindow frameWindow) {
    if (CMainFrame *frame = frameOf(frameWindow)) frame->menuBar()->update();
}

extern "C" void tnSendFrameCommand(TnWindow frameWindow, int id) {
    CMainFrame *frame = frameOf(frameWindow);
    if (!frame) frame = getMainFrame();
    if (frame) frame->OnCommand(id);
}
