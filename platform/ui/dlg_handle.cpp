/*
 * Holds the part of a running dialog that does not depend on how its window is made. A DlgHandle
 * keeps its own copy of the template and small tables by control id (colours, marks, up-down
 * states, refused texts), and reaches the controls through virtual methods of the derived class.
 * Two process-wide maps lead from a window back to its handle; setWindow and registerItem fill
 * them, and the destructor takes entries out again. Control events go through command to send,
 * which calls the procedure and passes an escaping exception to the innermost ModalLoopGuard.
 */
#include "platform/ui/dlg_handle.h"

#include "platform/ui/dialog_guard.h"

#include <cerrno>
#include <cstdlib>
#include <unordered_map>

namespace tn::ui {
namespace {

struct ItemRef {
    DlgHandle *dialog;
    int id;
};

std::unordered_map<TnWindow, DlgHandle *> &dialogs() {
    // Allocated once and not deleted, so a handle destroyed during program exit still finds the
    // map to erase itself from.
    static auto *map = new std::unordered_map<TnWindow, DlgHandle *>;
    return *map;
}

std::unordered_map<TnWindow, ItemRef> &items() {
    static auto *map = new std::unordered_map<TnWindow, ItemRef>;
    return *map;
}

} // namespace

DlgHandle::DlgHandle(const DlgTemplate &tmpl, TnDialogProc proc) : tmpl_(tmpl), proc_(proc) {
    // An up-down's buddy is the control before it, as with an automatic buddy.
    for (size_t i = 0; i < tmpl_.controls.size(); ++i) {
        const DlgControl &c = tmpl_.controls[i];
        if (c.cls != ControlClass::UpDown || c.id < 0) continue;
        UpDownState state;
        // The buddy must be the entry directly before and have an id; a label with -1 or another
        // up-down there leaves the buddy at 0, which means none.
        if (i > 0 && tmpl_.controls[i - 1].id >= 0 && tmpl_.controls[i - 1].cls != ControlClass::UpDown)
            state.buddy = tmpl_.controls[i - 1].id;
        upDowns_[c.id] = state;
    }
}

DlgHandle::~DlgHandle() {
    if (window_) dialogs().erase(window_);
    // Uses the recorded windows, since the derived class and its itemWindow are already gone at
    // this point.
    for (auto &[id, item] : items_)
        items().erase(item);
}

void DlgHandle::setWindow(TnWindow window) {
    // The old window is dropped first, so it no longer leads here; a null window just unregisters
    // the dialog.
    if (window_) dialogs().erase(window_);
    window_ = window;
    if (window_) dialogs()[window_] = this;
}

void DlgHandle::registerItem(int id, TnWindow item) {
    if (!item) return;
    items_[id] = item;
    items()[item] = {this, id};
}

void DlgHandle::setItemUInt(int id, unsigned value) {
    setItemText(id, std::to_string(value));
}

unsigned DlgHandle::itemUInt(int id, bool *ok) const {
    std::string text = itemText(id);
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    errno = 0;
    // strtoull would take "-5" and wrap it to a huge value, so the text must start with a digit;
    // "+5" is refused too. Without a digit end stays null, and good is then false before end is
    // read. " 42 " gives 42, while 4294967296 is too large and gives 0 with *ok false.
    unsigned long long v = *p >= '0' && *p <= '9' ? std::strtoull(p, &end, 10) : 0;
    bool good = end && end != p && errno == 0 && v <= 0xFFFFFFFFull;
    if (good)
        while (*end == ' ' || *end == '\t')
            ++end;
    good = good && *end == 0;
    if (ok) *ok = good;
    return good ? unsigned(v) : 0;
}

void DlgHandle::checkRadioButton(int first, int last, int checkId) {
    // Gaps in the id range are skipped. A checkId outside first..last clears the whole group.
    for (int id = first; id <= last; ++id)
        if (hasItem(id)) checkButton(id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

void DlgHandle::setItemColor(int id, uint32_t colour) {
    if (!hasItem(id)) return;
    colors_[id] = colour & 0xFFFFFF;
    applyItemLook(id);
}

bool DlgHandle::itemColor(int id, uint32_t *colour) const {
    auto it = colors_.find(id);
    if (it == colors_.end()) return false;
    if (colour) *colour = it->second;
    return true;
}

void DlgHandle::setItemMarked(int id, bool marked) {
    if (!hasItem(id)) return;
    marks_[id] = marked;
    applyItemLook(id);
}

bool DlgHandle::isItemMarked(int id) const {
    auto it = marks_.find(id);
    return it != marks_.end() && it->second;
}

std::string DlgHandle::itemLabel(int id) const {
    // The label a dialog may have set at run time counts, not the template's.
    const DlgControl *label = nullptr;
    // Finds the last static before the control, as controlLabel does, but keeps the entry so that
    // its current text can be read. A control that is not in the table lets the loop reach the
    // last entry, which resets label to null.
    for (const DlgControl &c : tmpl_.controls) {
        if (c.id == id && c.cls != ControlClass::Static) break;
        if (c.cls == ControlClass::Static) label = &c;
        if (&c == &tmpl_.controls.back()) label = nullptr;
    }
    std::string text = label ? (label->id >= 0 ? itemText(label->id) : label->text) : std::string();
    std::string out;
    for (char ch : text)
        if (ch != '&') out += ch;
    while (!out.empty() && (out.back() == ':' || out.back() == ' '))
        out.pop_back();
    // A message needs some name for the control, so one without a label becomes, for example,
    // "field 12".
    return out.empty() ? "field " + std::to_string(id) : out;
}

int DlgHandle::upDownBuddy(int id) const {
    auto it = upDowns_.find(id);
    return it == upDowns_.end() ? 0 : it->second.buddy;
}

int DlgHandle::buddyUpDown(int buddy) const {
    // 0 stands for no buddy, so without the test it would match an up-down that has none.
    for (const auto &[id, state] : upDowns_)
        if (buddy != 0 && state.buddy == buddy) return id;
    return 0;
}

void DlgHandle::setUpDownRange(int id, int lower, int upper) {
    auto it = upDowns_.find(id);
    if (it == upDowns_.end()) return;
    // The stored position is not adjusted here; upDownPos clamps it when it is read.
    it->second.lower = lower;
    it->second.upper = upper;
}

bool DlgHandle::upDownRange(int id, int *lower, int *upper) const {
    auto it = upDowns_.find(id);
    if (it == upDowns_.end()) return false;
    if (lower) *lower = it->second.lower;
    if (upper) *upper = it->second.upper;
    return true;
}

void DlgHandle::setUpDownStep(int id, int step) {
    auto it = upDowns_.find(id);
    // The step stays positive because the direction comes from the order of the range in spin.
    if (it != upDowns_.end()) it->second.step = step < 1 ? 1 : step;
}

namespace {

long long clampTo(long long v, int a, int b) {
    // The bounds may come in either order: 120 within 100..0 gives 100.
    const long long low = a < b ? a : b, high = a < b ? b : a;
    return v < low ? low : v > high ? high : v;
}

// A whole decimal number with optional sign and blanks around; false for
// anything else.
bool parseInt(const std::string &text, long long *out) {
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p || errno != 0) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != 0) return false;
    *out = v;
    return true;
}

} // namespace

void DlgHandle::setUpDownPos(int id, int pos) {
    auto it = upDowns_.find(id);
    if (it == upDowns_.end()) return;
    UpDownState &s = it->second;
    s.pos = int(clampTo(pos, s.lower, s.upper));
    if (s.buddy) setItemText(s.buddy, std::to_string(s.pos));
}

int DlgHandle::upDownPos(int id) const {
    auto it = upDowns_.find(id);
    if (it == upDowns_.end()) return 0;
    const UpDownState &s = it->second;
    long long v = 0;
    // What the user typed wins over the stored position. With a range of 0..100, a typed 250
    // counts as 100; an empty or unreadable text falls back to s.pos.
    if (s.buddy && parseInt(itemText(s.buddy), &v)) return int(clampTo(v, s.lower, s.upper));
    return int(clampTo(s.pos, s.lower, s.upper));
}

void DlgHandle::spin(int id, int steps) {
    auto it = upDowns_.find(id);
    if (it == upDowns_.end() || steps == 0) return;
    UpDownState &s = it->second;
    if (!isItemEnabled(id) || (s.buddy && !isItemEnabled(s.buddy))) return;
    const long long from = upDownPos(id);
    // A reversed range turns the direction round: with 100..0, step 5 and position 40, one press
    // up gives 35. long long keeps the product and the sum from overflowing before the clamp.
    const long long delta = (long long)steps * s.step * (s.lower <= s.upper ? 1 : -1);
    const int to = int(clampTo(from + delta, s.lower, s.upper));
    std::string shown = s.buddy ? itemText(s.buddy) : std::string();
    s.pos = to;
    // An unchanged text sends no EN_CHANGE, as at the end of the range. A typed 250 in 0..100 is
    // still rewritten to 100 by a press up, and that is reported.
    if (!s.buddy || shown == std::to_string(to)) return;
    // The text and s.pos are set before the procedure hears of the change, so it reads the new
    // value.
    setItemText(s.buddy, std::to_string(to));
    command(s.buddy, EN_CHANGE);
}

intptr_t DlgHandle::send(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (!proc_) return 0;
    // WM_INITDIALOG comes from the code that opens the dialog, which takes
    // what it throws; every other message comes from the dialog's events.
    if (message == WM_INITDIALOG) return proc_(window_, message, wParam, lParam);
    try {
        return proc_(window_, message, wParam, lParam);
    } catch (...) {
        // A kept exception is thrown again later by the guard's rethrow, outside the event loop;
        // until then the message counts as not taken. Without a guard it goes on to the caller.
        if (!keepHandlerException()) throw;
        return 0;
    }
}

namespace {
DialogHelpHandler dialogHelpHandler = nullptr;
}

void setDialogHelpHandler(DialogHelpHandler handler) {
    dialogHelpHandler = handler;
}

void DlgHandle::contextHelp() {
    // A nonzero answer means the procedure has shown its own help.
    if (send(WM_HELP, 0, 0)) return;
    if (dialogHelpHandler) dialogHelpHandler(tmpl_);
}

intptr_t DlgHandle::command(int id, int notification) {
    if (!proc_) {
        // Other notifications, such as EN_CHANGE, mean nothing without a procedure. With one, OK
        // and Cancel do not end the dialog by themselves: the procedure has to call end.
        if (notification == BN_CLICKED) defaultCommand(id);
        return 0;
    }
    return send(WM_COMMAND, TN_MAKEWPARAM(id, notification),
                reinterpret_cast<intptr_t>(itemWindow(id)));
}

void DlgHandle::defaultCommand(int id) {
    if (id == IDOK || id == IDCANCEL) end(id);
}

// Meant for the end of a procedure, after its own cases. IDOK is not taken here and gives 0, so
// the procedure must store its values and end the dialog itself.
intptr_t cancelHelpTail(DlgHandle &dialog, unsigned message, uintptr_t wParam, int helpId,
                        const std::function<void()> &help) {
    if (message == WM_HELP) {
        help();
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    if (id == IDCANCEL) {
        dialog.end(IDCANCEL);
        return 1;
    }
    if (id == helpId) {
        help();
        return 1;
    }
    return 0;
}

const std::string *DlgHandle::refusedText(int id) const {
    auto it = refused_.find(id);
    // The pointer leads into the map: setRefusedText for the same id changes the text behind it,
    // and clearRefusedText makes it invalid.
    return it == refused_.end() ? nullptr : &it->second;
}

void DlgHandle::setRefusedText(int id, const std::string &text) {
    refused_[id] = text;
}

void DlgHandle::clearRefusedText(int id) {
    refused_.erase(id);
}

DlgHandle *findDlgHandle(TnWindow window) {
    if (!window) return nullptr;
    // Dialog windows are tried first, then control windows, so either kind leads to the handle.
    auto it = dialogs().find(window);
    if (it != dialogs().end()) return it->second;
    auto item = items().find(window);
    return item == items().end() ? nullptr : item->second.dialog;
}

bool findDlgItem(TnWindow item, DlgHandle **dialog, int *id) {
    auto it = items().find(item);
    // *dialog and *id are left untouched when the window is not a registered control.
    if (it == items().end()) return false;
    if (dialog) *dialog = it->second.dialog;
    if (id) *id = it->second.id;
    return true;
}

} // namespace tn::ui
