#include "platform/ui/dlg_handle.h"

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
    static auto *map = new std::unordered_map<TnWindow, DlgHandle *>;
    return *map;
}

std::unordered_map<TnWindow, ItemRef> &items() {
    static auto *map = new std::unordered_map<TnWindow, ItemRef>;
    return *map;
}

} // namespace

DlgHandle::DlgHandle(const DlgTemplate &tmpl, TnDialogProc proc) : tmpl_(tmpl), proc_(proc) {}

DlgHandle::~DlgHandle() {
    if (window_) dialogs().erase(window_);
    for (auto &[id, item] : items_)
        items().erase(item);
}

void DlgHandle::setWindow(TnWindow window) {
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
    return out.empty() ? "field " + std::to_string(id) : out;
}

intptr_t DlgHandle::send(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return proc_ ? proc_(window_, message, wParam, lParam) : 0;
}

namespace {
DialogHelpHandler dialogHelpHandler = nullptr;
}

void setDialogHelpHandler(DialogHelpHandler handler) {
    dialogHelpHandler = handler;
}

void DlgHandle::contextHelp() {
    if (send(WM_HELP, 0, 0)) return;
    if (dialogHelpHandler) dialogHelpHandler(tmpl_);
}

intptr_t DlgHandle::command(int id, int notification) {
    if (!proc_) {
        if (notification == BN_CLICKED) defaultCommand(id);
        return 0;
    }
    return send(WM_COMMAND, TN_MAKEWPARAM(id, notification),
                reinterpret_cast<intptr_t>(itemWindow(id)));
}

void DlgHandle::defaultCommand(int id) {
    if (id == IDOK || id == IDCANCEL) end(id);
}

const std::string *DlgHandle::refusedText(int id) const {
    auto it = refused_.find(id);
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
    auto it = dialogs().find(window);
    if (it != dialogs().end()) return it->second;
    auto item = items().find(window);
    return item == items().end() ? nullptr : item->second.dialog;
}

bool findDlgItem(TnWindow item, DlgHandle **dialog, int *id) {
    auto it = items().find(item);
    if (it == items().end()) return false;
    if (dialog) *dialog = it->second.dialog;
    if (id) *id = it->second.id;
    return true;
}

} // namespace tn::ui
