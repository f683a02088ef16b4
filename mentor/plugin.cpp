// The tutorial add-on's entry points: the "&Tutor" menu and its commands,
// the tutorial block's life from binding to destruction, and the state the
// entries share. The host calls every entry on its user-interface thread.
#include "tnuser.h"
#include "tnwindows.h"

#include "mentor/tutorial.h"
#include "mentor/tutorial_block.h"
#include "mentor/ui/balloon_window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

TNX_DECLARE_INTERFACE_VERSION;

// The widget balloons of a diagram are children of (its canvas).
struct TutorialView {
    // Qt clears a QPointer when its widget is destroyed, so a closed canvas reads as null here
    // instead of leaving a dangling address.
    QPointer<QWidget> widget;
};

// The block's face: the " ? " button over the left of its window.
class CTutorialFace {
public:
    // The button is a child of the block's window, which deletes it when it goes first. The
    // pointer is then null, and the code that tears the face down tests it before deleting.
    QPointer<QPushButton> button;
};

namespace {

constexpr uint32_t kWsCaption = 0x00C00000, kWsThickFrame = 0x00040000;

// The second string of a command row, with "Event" added, is the name of its exported entry:
// "design" leads to designEvent. The first string doubles as the key updateTutorMenus sends to
// enable or disable the row, so a renamed row must be renamed there too. The null row ends the
// table.
USER_MENU_ITEM kMenu[] = {
    {"&Tutor", "tnxMentor", -2, 0, 0, nullptr},
    {"Tutorial", "tnxMentorial", 0, 0, int32_t(sizeof(TutorialBlockRecord)), "Add a tutorial to the diagram"},
    {"Design Mode", "design", 0, 0, 0, "Toggle design mode"},
    {"New Message", "tnxBalloon", 0, 0, 0, "Create a new message balloon"},
    {"Start New Part", "tnxPart", 0, 0, 0, "Start a new part"},
    {"Start New Module", "tnxModule", 0, 0, 0, "Start a new module"},
    {"Organize...", "tnxOrganize", 0, 0, 0, "Oraganize tutorial"},
    {"Preferences", "tnxPrefs", 0, 0, int32_t(sizeof(BalloonDefaults)), "Set up message balloon default settings"},
    {"About tnxMentor", "about", 0, 0, 0, "About Tarnis Tutor"},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

TnWindow mainWindow = nullptr;
// The last size the host reported through code 8 of tnxMentorialWF. Both stay 0 until the first
// report, which therefore has nothing to scale against.
int zoomWidth = 0, zoomHeight = 0;
// Tutorials this library made and has not deleted: a record's pointer is
// taken only when it is one of them and belongs to that record.
std::set<CTutorial *> &madeTutorials() {
    static std::set<CTutorial *> made;
    return made;
}

// Three states: with no tutorial only "Tutorial" is enabled; with one, "Design Mode" replaces it;
// with design on as well, the four editing commands join in. designOn has no effect while
// noTutorial is true.
void updateTutorMenus(bool noTutorial, bool designOn) {
    auto set = [](const char *item, bool on) {
        tarnisRequest(on ? TRQ_ENABLE_MENU_ITEM : TRQ_DISABLE_MENU_ITEM, const_cast<char *>(item), 0);
    };
    set("Tutorial", noTutorial);
    set("Design Mode", !noTutorial);
    for (const char *item : {"New Message", "Start New Part", "Start New Module", "Organize..."})
        set(item, !noTutorial && designOn);
}

bool isLive(const TutorialBlockRecord *r) {
    auto &live = liveTutorials();
    return std::find(live.begin(), live.end(), r) != live.end();
}

// The record's own: bound here, or holding a tutorial made for it. A byte
// copy of a record (the undo buffer's) carries another's pointers.
bool ownsItsFields(const TutorialBlockRecord *r) {
    // The set lookup compares addresses only, so it must come before owner is read: a copied
    // pointer may name a tutorial that has been deleted.
    return isLive(r) || (r->tutorial && madeTutorials().count(r->tutorial) && r->tutorial->owner == r);
}

// The block's record, grown to the whole record when the host holds fewer
// bytes (a copy made by its saved layout).
TutorialBlockRecord *recordOf(Node *block) {
    if (!block) return nullptr;
    auto *r = reinterpret_cast<TutorialBlockRecord *>(tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0));
    if (!r) return nullptr;
    // Without this, writing the later fields would run past a short allocation. The host's answer
    // replaces r, so callers must go on with the returned pointer, which is null if the resize
    // gave none.
    if (gsize(r) < int(sizeof(TutorialBlockRecord)))
        r = reinterpret_cast<TutorialBlockRecord *>(
            tarnisRequest(TRQ_RESIZE_BLOCK_PARAMS, block, intptr_t(sizeof(TutorialBlockRecord))));
    return r;
}

// The record an event names: its block (lParam), else the current block.
TutorialBlockRecord *recordOfEvent(intptr_t lParam) {
    // lParam may also be the address of a live record itself. That is tested first, by comparison
    // alone, before the value is treated as a Node.
    for (TutorialBlockRecord *r : liveTutorials())
        if (reinterpret_cast<intptr_t>(r) == lParam) return r;
    Node *block = reinterpret_cast<Node *>(lParam);
    if (!block) block = reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0));
    return recordOf(block);
}

// Gives 0 both when no compound is current and when the host answers with a negative id, so the
// result can be compared directly with a balloon's compoundId.
int currentCompoundId() {
    void *compound = reinterpret_cast<void *>(tarnisRequest(TRQ_GET_CURRENT_COMPOUND, nullptr, 0));
    intptr_t id = compound ? tarnisRequest(TRQ_GET_BLOCK_ID, compound, 0) : 0;
    return id < 0 ? 0 : int(id);
}

void setFileName(TutorialBlockRecord *r, const std::string &path) {
    // The extra byte holds the terminating zero: "a.xml" takes 6 bytes. If the allocation fails,
    // the record's fileName is left as it was.
    char *text = static_cast<char *>(grealloc(r->fileName, unsigned(path.size() + 1)));
    if (!text) return;
    std::memcpy(text, path.c_str(), path.size() + 1);
    r->fileName = text;
}

bool hasFileName(const TutorialBlockRecord *r) {
    return r->fileName && r->fileName[0];
}

// Until the control panel plays the tutorial, the active diagram shows the
// messages of its current part that belong to the compound in view.
void showCurrentPart(TutorialBlockRecord *r) {
    // Needs an attached canvas, so nothing is shown between the create event and
    // attachBlockWindow.
    QWidget *view = tutorialViewWidget(r);
    if (!r->tutorial || !view || !(r->flags & TF_SHOW_MESSAGES)) return;
    int compound = currentCompoundId();
    for (auto &m : r->tutorial->modules)
        for (auto &p : m.parts)
            for (auto &b : p.messages)
                if (b->compoundId != compound) b->hide();
    // The record counts modules and parts from 0 while partAt counts from 1, hence the + 1 on
    // both. A number out of range gives null, and no balloon is shown.
    if (TutorialPart *part = r->tutorial->partAt(r->currentModule + 1, r->currentPart + 1))
        for (auto &b : part->messages) showBalloonForPlayback(*b, view, compound);
}

// Closing a balloon window also copies its text back into the message, so hiding loses no typing.
void hideAllMessages(TutorialBlockRecord *r) {
    if (!r->tutorial) return;
    for (auto &m : r->tutorial->modules)
        for (auto &p : m.parts)
            for (auto &b : p.messages) b->hide();
}

void destroyTutorial(TutorialBlockRecord *r) {
    if (!r->tutorial) return;
    // Leaving the set first makes a byte copy that still holds this address fail the ownership
    // test from now on.
    madeTutorials().erase(r->tutorial);
    delete r->tutorial;
    r->tutorial = nullptr;
}

void loadTutorialFile(TutorialBlockRecord *r) {
    if (!r->tutorial || !hasFileName(r)) return;
    // load() appends to the modules it finds, so the old ones, including the initial "Module 1",
    // must go first. If the load then fails, the tutorial is left with no modules.
    r->tutorial->clear();
    std::string error;
    if (r->tutorial->load(r->fileName, r, &error)) {
        r->tutorial->loadFailed = false;
        r->tutorial->modified = false;
        return;
    }
    // The file stays as it is until the user saves this tutorial.
    r->tutorial->loadFailed = true;
    tutorMessage(MB_OK | MB_ICONWARNING, "Tutorial file is missed or corrupted\n" + error);
}

// Asks for a file and saves there; the path becomes the block's file.
bool saveTutorialAs(TutorialBlockRecord *r, const char *filter) {
    char path[4096];
    if (!tnSaveFileDialog("Save Tutorial", filter, "xml", path, int(sizeof path))) return false;
    if (!saveTutorialTo(r, path)) return false;
    // The name is stored only after the write succeeded, so a cancelled dialog or a failed save
    // leaves the block tied to its previous file.
    setFileName(r, path);
    return true;
}

// The diagram is saved: so is its tutorial, into its file.
void saveWithDiagram(TutorialBlockRecord *r) {
    CTutorial *t = r->tutorial;
    if (!t) return;
    // A named file that loaded well is rewritten silently, and only if something changed. With no
    // name, or after a failed load, the user is asked for a file, but only for a changed tutorial
    // that has modules.
    if (hasFileName(r) && !t->loadFailed) {
        if (t->modified) saveTutorialTo(r, r->fileName);
    } else if (!t->modules.empty() && t->modified) {
        saveTutorialAs(r, "Tutorials (*.xml)|*.xml|All Files (*.*)|*.*||");
    }
}

// Deletes just the holder of the canvas pointer. The canvas widget itself is not owned here and
// stays.
void giveUpView(TutorialBlockRecord *r) {
    destroyTutorial(r);
    delete r->viewWindow;
    r->viewWindow = nullptr;
}

// ---- New message placement -------------------------------------------------------

// Takes the next left click on the canvas as the new message's point; Esc
// or the right button end it without a message. (The menu that started it
// still holds the mouse while it closes, so losing the grab does not end it.)
class MessagePlacement : public QObject {
public:
    explicit MessagePlacement(QWidget *canvas) : canvas_(canvas) {
        // Installed on the application, the filter sees events for every object, so Esc works
        // whichever widget has the focus.
        qApp->installEventFilter(this);
        canvas->setCursor(Qt::CrossCursor);
        canvas->grabMouse(Qt::CrossCursor);
        active() = this;
    }
    ~MessagePlacement() override { finish(); }
    // Returns a reference so that the constructor and finish() can set the slot. The balloon
    // command reads it to avoid starting a second placement.
    static MessagePlacement *&active() {
        static MessagePlacement *placement = nullptr;
        return placement;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ends the placement at once; the object goes later.
    void finish() {
        // Several events can ask for the end, and the destructor asks again; done_ lets the mouse
        // release and cursor reset happen once. Deletion is deferred because finish() runs inside
        // this object's own eventFilter.
        if (done_) return;
        done_ = true;
        qApp->removeEventFilter(this);
        if (canvas_) {
            canvas_->releaseMouse();
            canvas_->unsetCursor();
        }
        if (active() == this) active() = nullptr;
        deleteLater();
    }
    QPointer<QWidget> canvas_;
    bool done_ = false;
};

void newMessageAt(QPoint viewPoint);

bool MessagePlacement::eventFilter(QObject *watched, QEvent *event) {
    // The object outlives finish() until Qt deletes it, and must not swallow events in that time.
    if (done_) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            finish();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            finish();
            return true;
        }
        // Swallows the press so that the diagram does not act on the click that places the
        // balloon. Events for objects that are not widgets pass, since Qt delivers a mouse event
        // to the native window before the widget, and blocking it there would keep the release
        // from arriving below.
        return watched->isWidgetType();
    case QEvent::MouseButtonRelease:
        if (watched->isWidgetType() && canvas_ &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Wherever the click lands, its point is taken in the view.
            QPoint at = canvas_->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            // The point is worked out first because finish() lets the canvas go. The grab must end
            // before the new balloon appears, or the canvas would keep taking its mouse input.
            finish();
            newMessageAt(at);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Takes a point in canvas coordinates, builds a balloon from the default settings, inserts it
// after the current message, makes it current and shows it. Does nothing without a tutorial in the
// active diagram.
void newMessageAt(QPoint at) {
    TutorialBlockRecord *t = findActiveTutorial();
    if (!t || !t->tutorial) return;
    QWidget *view = tutorialViewWidget(t);
    auto balloon = std::make_unique<CMessageBalloon>(t);
    t->panelState &= uint8_t(~TPS_PANEL_BIT);
    TutorialPart *part = t->tutorial->partAt(t->currentModule + 1, t->currentPart + 1);
    // Numbered by the size of the part, not by position: the third message is called "Step 3" even
    // when it is inserted in the middle.
    std::string title = "Step " + std::to_string((part ? int(part->messages.size()) : 0) + 1);
    const BalloonDefaults &d = balloonDefaults();
    intptr_t packed = tarnisRequest(TRQ_GET_SCROLL_ORIGIN, nullptr, 0);
    // The origin comes packed, x in the low 16 bits and y in the next 16: 0x00200010 is x 16, y
    // 32. A negative answer counts as no scrolling.
    QPoint scroll = packed < 0 ? QPoint() : QPoint(int(packed & 0xFFFF), int((packed >> 16) & 0xFFFF));
    BalloonShape &s = balloon->shape;
    // The scroll origin is added so that the stored position refers to the diagram and not to the
    // part of it in view. With the origin above, a click at (100, 50) is stored as (116, 82).
    s.setGeometry({at.x() + scroll.x(), at.y() + scroll.y()}, d.width, d.height, d.arrowLength,
                  d.arrowWidth, (d.options >> 2) & 7, d.options & 1);
    s.title = title;
    s.borderShown = d.options & 2;
    balloon->borderColor = d.borderColor;
    balloon->backgroundColor = d.backgroundColor;
    balloon->compoundId = currentCompoundId();
    // currentMessage counts from 0 and the insert position from 1, so + 2 means right after the
    // current one. With -1, no current message, the position is 1, the front; past the end it
    // appends.
    CMessageBalloon *stored = t->tutorial->insertMessage(t->currentModule + 1, t->currentPart + 1,
                                                         t->currentMessage + 2, std::move(balloon));
    // Without a current module or part the insert fails, and the balloon, already moved into the
    // call, is destroyed with it.
    if (!stored) return;
    if (part) {
        int n = 0;
        // The stored address is looked up again because the insert position may have been out of
        // range and turned into an append.
        for (auto &b : part->messages) {
            if (b.get() == stored) t->currentMessage = n;
            ++n;
        }
    }
    // The second argument of itemInserted is the level of the new item: 0 for a module, 1 for a
    // part, 2 for a message.
    if (auto seam = tutorialPanelSeams().itemInserted) seam(t, 2, title);
    showNewBalloon(*stored, view, d);
}

// The block's window is there: the diagram it belongs to, the view its
// balloons go on, its face. 0 when the view has a tutorial already.
int attachBlockWindow(TutorialBlockRecord *r, QWidget *blockWidget) {
    r->windowKey = activeDiagramKey();
    QWidget *view = blockWidget ? blockWidget->parentWidget() : nullptr;
    // True on the first attachment, and again if the earlier canvas has been destroyed. A record
    // that still has its canvas skips the check for a rival tutorial.
    if (r->viewWindow && !r->viewWindow->widget) {
        bool taken = false;
        for (TutorialBlockRecord *o : liveTutorials())
            if (o != r && tutorialViewWidget(o) == view) taken = true;
        if (taken || !view) {
            // One tutorial per diagram.
            hideAllMessages(r);
            // Balloons are hidden before this call and the record leaves the live list after it.
            // From then on ownsItsFields is false for the record, so later window messages leave
            // it alone.
            giveUpView(r);
            auto &live = liveTutorials();
            live.erase(std::remove(live.begin(), live.end(), r), live.end());
            return 0;
        }
        r->viewWindow->widget = view;
    }
    if (!r->faceWindow && blockWidget) {
        r->faceWindow = new CTutorialFace;
        r->faceWindow->button = new QPushButton(" ? ", blockWidget);
        // The handler keeps a bare record pointer, so the button must be gone before the record
        // is. Both the closing of the window and the destroy event delete it.
        QObject::connect(r->faceWindow->button.data(), &QPushButton::clicked, [r] {
            if (auto seam = tutorialPanelSeams().faceClicked) seam(r);
        });
    }
    if ((r->flags & TF_DESIGN) && tutorialPanelSeams().designChanged) tutorialPanelSeams().designChanged(r, true);
    if (r->windowKey == activeDiagramKey()) {
        updateTutorMenus(false, r->flags & TF_DESIGN);
        showCurrentPart(r);
    }
    return 1;
}

} // namespace

// ---- Shared state ----------------------------------------------------------------

BalloonDefaults &balloonDefaults() {
    // One instance for the life of the library: its address is handed to the host by
    // TSE_GET_GLOBAL_PARAMS, so it must never move.
    static BalloonDefaults d = [] {
        BalloonDefaults out{};
        resetBalloonDefaults(out);
        return out;
    }();
    return d;
}

void resetBalloonDefaults(BalloonDefaults &d) {
    d = BalloonDefaults{};
    d.width = 200;
    d.height = 100;
    // newMessageAt splits this value. 0x15 is binary 10101: bit 0 is set and goes to setGeometry's
    // last argument, bit 1 is clear so no border is shown, and bits 2 to 4 give the orientation,
    // 5.
    d.options = 0x15;
    d.arrowLength = 40;
    d.arrowWidth = 14;
    d.backgroundColor = 0x0080FFFF;
    d.fontHeight = -13;
    d.weight = 400;
    d.outPrecision = 3;
    d.clipPrecision = 2;
    d.quality = 1;
    d.pitchAndFamily = 0x22;
}

TutorialPanelSeams &tutorialPanelSeams() {
    static TutorialPanelSeams seams;
    return seams;
}

std::vector<TutorialBlockRecord *> &liveTutorials() {
    static std::vector<TutorialBlockRecord *> live;
    return live;
}

TnWindow activeDiagramKey() {
    return tnActiveDiagramWindow();
}

// Searches live records only, so a tutorial that gave up its view or was destroyed is not found.
// Callers must expect null.
TutorialBlockRecord *findActiveTutorial() {
    TnWindow key = activeDiagramKey();
    for (TutorialBlockRecord *r : liveTutorials())
        if (r->windowKey == key) return r;
    return nullptr;
}

QWidget *tutorialViewWidget(const TutorialBlockRecord *r) {
    return r && r->viewWindow ? r->viewWindow->widget.data() : nullptr;
}

bool saveTutorialTo(TutorialBlockRecord *r, const std::string &path) {
    if (!r->tutorial) return false;
    // A successful save() clears the modified flag; a failed one leaves it set, so a later save
    // tries again.
    if (r->tutorial->save(path)) return true;
    tutorMessage(MB_OK | MB_ICONWARNING, "The tutorial could not be saved to " + path +
                                             ".\nIt is kept unsaved; save the diagram again to retry.");
    return false;
}

int tutorMessage(unsigned type, const std::string &text) {
    // The text goes through "%s" because it can hold a file path: a name such as "100%d.xml" must
    // not be read as a format.
    return mBox(type, "%s", text.c_str());
}

// ---- Library entries -------------------------------------------------------------

extern "C" {

TNAPI int32_t tnxInit(void) {
    // On an older host no menu is set up, so the commands are not offered. The answer is 0 in both
    // cases.
    if (tarnisRequest(TRQ_GET_VERSION, nullptr, 0) < 60) return 0;
    setUserBlockMenu(kMenu);
    updateTutorMenus(true, false);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_WINDOW_HANDLE:
        mainWindow = reinterpret_cast<TnWindow>(lParam);
        return 0;
    case TSE_GET_GLOBAL_PARAMS: {
        static char layout[32];
        // Copied to a static buffer because the host receives a writable pointer that must stay
        // valid after the return. snprintf keeps at most 31 characters and the ending zero.
        std::snprintf(layout, sizeof layout, "%s", kBalloonDefaultsLayout);
        if (wParam) *reinterpret_cast<char **>(wParam) = layout;
        if (lParam) *reinterpret_cast<void **>(lParam) = &balloonDefaults();
        return intptr_t(sizeof(BalloonDefaults));
    }
    case TSE_VIEW_CHANGED: {
        // With wParam 0, lParam names the diagram now active: its tutorial is shown, the others
        // are hidden and the menus follow. With wParam set, only the active diagram's tutorial is
        // refreshed, and other tutorials and the menus stay as they are.
        TnWindow key = wParam ? activeDiagramKey() : reinterpret_cast<TnWindow>(lParam);
        bool matched = false;
        for (TutorialBlockRecord *r : liveTutorials()) {
            if (r->windowKey == key) {
                matched = true;
                if (!wParam) updateTutorMenus(false, r->flags & TF_DESIGN);
                // An installed viewActivated seam takes over completely; the plain showing and
                // hiding of messages is the fallback without it.
                if (auto seam = tutorialPanelSeams().viewActivated)
                    seam(r, true);
                else
                    showCurrentPart(r);
            } else if (!wParam) {
                if (auto seam = tutorialPanelSeams().viewActivated)
                    seam(r, false);
                else
                    hideAllMessages(r);
            }
        }
        if (!matched && !wParam) updateTutorMenus(true, false);
        return 0;
    }
    default:
        return 0;
    }
}

// Menu commands: WM_COMMAND runs the command; WM_TNX_CREATE answers that
// the row is a command.
#define TUTOR_COMMAND(name, body)                                                       \
    TNAPI intptr_t name(TnWindow, int code, intptr_t wParam, intptr_t lParam) {          \
        (void)wParam;                                                                    \
        (void)lParam;                                                                    \
        if (code == WM_TNX_CREATE) return TBF_MENU_ONLY;                                 \
        if (code != WM_COMMAND) return 0;                                                \
        body;                                                                            \
        return TBF_MENU_ONLY;                                                            \
    }

// Each body is a single macro argument, so a comma outside parentheses would split it. It runs for
// WM_COMMAND alone.
TUTOR_COMMAND(aboutEvent, mBox(MB_OK | MB_ICONINFORMATION, "Tarnis Tutor Addon\nVersion 1.0"))

TUTOR_COMMAND(designEvent, {
    TnWindow key = activeDiagramKey();
    for (TutorialBlockRecord *r : liveTutorials()) {
        if (r->windowKey != key) continue;
        // The flag flips before the menus, the balloons and the seam are told, so whatever they
        // read from the record already matches the new state.
        r->flags ^= TF_DESIGN;
        bool on = r->flags & TF_DESIGN;
        updateTutorMenus(false, on);
        if (r->tutorial) r->tutorial->setDesignMode(on);
        if (auto seam = tutorialPanelSeams().designChanged) seam(r, on);
    }
})

TUTOR_COMMAND(tnxBalloonEvent, {
    if (lParam) {
        // The point is packed like the scroll origin: 0x00500078 is x 120, y 80. A packed point of
        // (0, 0) equals 0 and so takes the other branch, which waits for a click.
        newMessageAt(QPoint(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF)));
    } else if (TutorialBlockRecord *t = findActiveTutorial()) {
        // Once the menu that sent the command has let the mouse go.
        QPointer<QWidget> view = tutorialViewWidget(t);
        // The canvas may be destroyed before the timer fires, so the lambda holds a QPointer and
        // tests it. Placement is also skipped while another widget still grabs the mouse.
        QTimer::singleShot(0, [view] {
            if (view && !QWidget::mouseGrabber() && !MessagePlacement::active()) new MessagePlacement(view);
        });
    }
})

TUTOR_COMMAND(tnxPartEvent, {
    TutorialBlockRecord *t = findActiveTutorial();
    TutorialModule *m = t && t->tutorial ? t->tutorial->moduleAt(t->currentModule + 1) : nullptr;
    if (m) {
        std::string title = "Part " + std::to_string(m->parts.size() + 1);
        // currentPart counts from 0, so + 2 is the place after the current part. The current part
        // itself does not change here.
        if (t->tutorial->insertPart(t->currentModule + 1, t->currentPart + 2, title))
            if (auto seam = tutorialPanelSeams().itemInserted) seam(t, 1, title);
    }
})

TUTOR_COMMAND(tnxModuleEvent, {
    TutorialBlockRecord *t = findActiveTutorial();
    if (t && t->tutorial) {
        std::string title = "Module " + std::to_string(t->tutorial->modules.size() + 1);
        // Placed after the current module by the same + 2 rule; insertModule gives it a first
        // part, so messages can be added to it once it is current.
        if (t->tutorial->insertModule(t->currentModule + 2, title))
            if (auto seam = tutorialPanelSeams().itemInserted) seam(t, 0, title);
    }
})

TUTOR_COMMAND(tnxOrganizeEvent, {
    if (auto seam = tutorialPanelSeams().openOrganize)
        if (TutorialBlockRecord *t = findActiveTutorial()) seam(t);
})

TUTOR_COMMAND(tnxPrefsEvent, {
    if (auto seam = tutorialPanelSeams().openPreferences) seam();
})

// ---- The tutorial block ----------------------------------------------------------

TNAPI void tnxMentorial(void *, void *, void *) {}

// Must agree with the size in the menu row and the one recordOf grows to.
TNAPI int32_t tnxMentorialPA(int16_t *) {
    return int32_t(sizeof(TutorialBlockRecord));
}

TNAPI void tnxMentorialPI(void *params) {
    auto *r = static_cast<TutorialBlockRecord *>(params);
    if (!r) return;
    // -1 means no current message, which makes the first new message go to the front of its part.
    r->currentMessage = -1;
    r->controlPanel = nullptr;
    r->faceWindow = nullptr;
    r->panelState &= uint8_t(~TPS_FIRST_SHOW);
    r->flags |= TF_SHOW_MESSAGES | TF_SOUND;
}

TNAPI int32_t tnxMentorialPC(void *params, intptr_t) {
    auto *r = static_cast<TutorialBlockRecord *>(params);
    // The organizer opens from the block only in design mode; otherwise the call does nothing.
    if (r && (r->flags & TF_DESIGN))
        if (auto seam = tutorialPanelSeams().openOrganize) seam(r);
    return 0;
}

static int32_t tutorialRunEntry(void *, int32_t *) {
    return 0;
}
TNAPI int32_t tnxMentorialSS(void *p, int32_t *n) {
    return tutorialRunEntry(p, n);
}
TNAPI int32_t tnxMentorialSE(void *p, int32_t *n) {
    return tutorialRunEntry(p, n);
}

TNAPI intptr_t tnxMentorialEvent(TnWindow, int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_CREATE: {
        TutorialBlockRecord *r = recordOfEvent(lParam);
        if (!r) return 0;
        // A record already bound keeps its pointers; going on would clear its face and window key
        // and list it twice.
        if (isLive(r)) return 0;
        // Fields past the saved ones are only this library's when it made
        // them for this record (a byte copy carries another's).
        if (!(r->tutorial && madeTutorials().count(r->tutorial) && r->tutorial->owner == r)) {
            r->tutorial = nullptr;
            r->viewWindow = nullptr;
        }
        r->controlPanel = r->editPanel = nullptr;
        r->faceWindow = nullptr;
        r->windowKey = nullptr;
        updateTutorMenus(false, r->flags & TF_DESIGN);
        // With messages switched off, the block gets no tutorial and does not join the live list.
        if (!(r->flags & TF_SHOW_MESSAGES)) return 0;
        if (!r->tutorial) {
            auto *t = new CTutorial;
            madeTutorials().insert(t);
            t->owner = r;
            t->insertModule(1, "Module 1");
            // insertModule marks the tutorial as changed. Resetting that keeps an untouched new
            // tutorial from being saved or asked about.
            t->modified = false;
            r->tutorial = t;
            if (hasFileName(r)) loadTutorialFile(r);
        }
        if (!r->viewWindow) r->viewWindow = new TutorialView;
        liveTutorials().push_back(r);
        return 0;
    }
    case WM_TNX_DIAGRAM_LOADED: {
        TutorialBlockRecord *r = recordOfEvent(lParam);
        if (!r || !ownsItsFields(r)) return 0;
        if (r->tutorial && hasFileName(r)) loadTutorialFile(r);
        // Design mode is always off after a load, whatever the saved flags say, and open balloons
        // are told to match.
        r->flags &= uint8_t(~TF_DESIGN);
        if (r->tutorial) r->tutorial->setDesignMode(false);
        if (r->windowKey == activeDiagramKey()) {
            updateTutorMenus(false, false);
            showCurrentPart(r);
        }
        return 0;
    }
    case WM_TNX_GET_PARAM_DESC: {
        // Asking for the layout is the moment the tutorial is saved. It happens before the answer,
        // so a file name chosen in the dialog is in the record by then.
        if (TutorialBlockRecord *r = recordOfEvent(lParam); r && ownsItsFields(r)) saveWithDiagram(r);
        return reinterpret_cast<intptr_t>(kTutorialBlockLayout);
    }
    case WM_TNX_GET_BLOCK_NAME:
        return reinterpret_cast<intptr_t>("tutorial");
    case WM_TNX_DESTROY: {
        TutorialBlockRecord *r = recordOfEvent(lParam);
        if (!r || !ownsItsFields(r)) return 0;
        auto &live = liveTutorials();
        // The record leaves the list before blockGone is called, so a lookup made from there
        // cannot find it, while its tutorial can still be reached through r.
        live.erase(std::remove(live.begin(), live.end(), r), live.end());
        if (auto seam = tutorialPanelSeams().blockGone) seam(r);
        hideAllMessages(r);
        delete r->viewWindow;
        r->viewWindow = nullptr;
        // For good (not into the undo buffer): the tutorial goes too.
        if (wParam != 2) {
            // Must precede both destroyTutorial and the freeing of fileName, since the save needs
            // the messages and the path. With wParam 2 none of this runs, and the tutorial stays
            // in madeTutorials for the same record to take up again.
            if (r->tutorial && hasFileName(r) && !r->tutorial->loadFailed && r->tutorial->modified)
                saveTutorialTo(r, r->fileName);
            destroyTutorial(r);
            // The program leaves a plug-in's record texts to the plug-in.
            if (r->fileName) gfree(r->fileName);
            r->fileName = nullptr;
        }
        if (r->faceWindow) {
            if (r->faceWindow->button) delete r->faceWindow->button.data();
            delete r->faceWindow;
            r->faceWindow = nullptr;
        }
        updateTutorMenus(true, false);
        return 0;
    }
    default:
        return 0;
    }
}

TNAPI int tnxMentorialWF(TnWindow window, int code, intptr_t a, intptr_t b) {
    (void)b;
    switch (code) {
    case 0:
        // 80 until a size has been reported, then ten times the reported width.
        return (zoomWidth ? zoomWidth : 8) * 10;
    case 7:
        // Clears the caption and sizing-frame bits in the style word the host passes by address,
        // leaving its other bits unchanged.
        if (a) *reinterpret_cast<uint32_t *>(a) &= ~(kWsCaption | kWsThickFrame);
        return 1;
    case 4:
    case 5:
        return 1;
    default:
        break;
    }
    Node *block = tnWindowBlock(window);
    // A new window is not its block's yet; the block is the current one.
    if (!block && code == 2) block = reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0));
    TutorialBlockRecord *r = recordOf(block);
    // The codes handled above need no record. From here on a byte copy must be turned away, or its
    // borrowed pointers would be used and deleted.
    if (!r || !ownsItsFields(r)) return code == 8 ? 0 : 1;
    auto *blockWidget = static_cast<QWidget *>(tnWindowWidget(window));
    switch (code) {
    case 2:
        return attachBlockWindow(r, blockWidget);
    case 3:
        // The host names the block of a new window only after it made it.
        if (!r->windowKey && r->tutorial && !attachBlockWindow(r, blockWidget)) return 1;
        if (r->faceWindow && r->faceWindow->button && blockWidget) {
            QRect area = blockWidget->rect();
            // The button takes the left two fifths at full height: a window 200 wide gives 80. The
            // minimum of 1 covers very narrow windows, where 2 * 2 / 5 rounds down to 0.
            r->faceWindow->button->setGeometry(area.left(), area.top(), std::max(1, area.width() * 2 / 5),
                                               area.height());
            r->faceWindow->button->show();
        }
        return 1;
    case 6:
        // The block's window goes (the diagram closes, or the block is
        // deleted): an unsaved tutorial is offered for saving first.
        if (r->tutorial && !r->tutorial->modules.empty() && r->tutorial->modified &&
            (!hasFileName(r) || r->tutorial->loadFailed) && r->windowKey) {
            // Declining, or cancelling the dialog, leaves the tutorial marked as changed, but the
            // destroy event will not write it: that needs a file name and a load that did not
            // fail.
            if (tutorMessage(MB_YESNO | MB_ICONQUESTION,
                             "You are about to delete the tutorial.\nWould you like to save it?") == IDYES)
                saveTutorialAs(r, "Tutorials (*.xml)|*.xml||");
        } else if (r->tutorial && hasFileName(r) && !r->tutorial->loadFailed && r->tutorial->modified) {
            saveTutorialTo(r, r->fileName);
        }
        hideAllMessages(r);
        if (r->faceWindow) {
            if (r->faceWindow->button) delete r->faceWindow->button.data();
            delete r->faceWindow;
            r->faceWindow = nullptr;
        }
        return 1;
    case 8: {
        int w = int(a & 0xFFFF), h = int((a >> 16) & 0xFFFF);
        // The size is shared by all tutorials, and the scaling below covers every live one. A
        // further report of the same size is ignored here, otherwise balloons would be scaled
        // twice.
        if (w > 0 && h > 0 && (w != zoomWidth || h != zoomHeight)) {
            if (zoomWidth > 0 && zoomHeight > 0)
                for (TutorialBlockRecord *o : liveTutorials())
                    if (o->tutorial) o->tutorial->scaleAll(double(w) / zoomWidth, double(h) / zoomHeight);
            // Stored after the scaling, which needs the old size: going from 8 by 16 to 10 by 20
            // scales both directions by 1.25.
            zoomWidth = w;
            zoomHeight = h;
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // extern "C"
