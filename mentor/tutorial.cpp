/*
 * Keeps a tutorial as nested lists of modules, parts and message balloons, edits them, and
 * converts them to and from an XML document. Numbers passed in count from 1, while pointers
 * identify items by address, which stays valid when list nodes are moved. Edits that change the
 * structure set the modified flag; a successful save clears it. Loading appends to what is there,
 * so a caller wanting a fresh tutorial runs clear() first. Balloon windows may be open at any
 * time, so their text is pulled back before they close or are saved.
 */
#include "mentor/tutorial.h"

#include "mentor/xml_layer.h"

#include <ctime>
#include <iterator>

namespace {

// Compares addresses and never reads through item, so null or a pointer to a removed item simply
// gives end().
template <class List, class T>
typename List::iterator findIn(List &list, const T *item) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (&*it == item) return it;
    return list.end();
}

template <class T>
typename std::list<std::unique_ptr<T>>::iterator findPtr(std::list<std::unique_ptr<T>> &list,
                                                         const T *item) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == item) return it;
    return list.end();
}

// The n-th place of a list (1-based); end() for numbers out of range.
template <class List>
typename List::iterator nth(List &list, int n) {
    // For the insert functions end() means append: in a list of 2, position 3 appends, and so do 0
    // and 9. The lookup functions turn it into null.
    if (n < 1 || n > static_cast<int>(list.size())) return list.end();
    return std::next(list.begin(), n - 1);
}

void hideAll(TutorialPart &part) {
    for (auto &m : part.messages) m->hide();
}

// Moves item (at from in source) to just before at in dest, unless it is at
// already or right before it.
template <class List>
bool relinkBefore(List &dest, typename List::iterator at, List &source, typename List::iterator from) {
    // With A B C, moving A before B, or B before itself, changes nothing and returns false, so the
    // caller does not mark the tutorial as changed.
    if (&dest == &source && (at == from || at == std::next(from))) return false;
    dest.splice(at, source, from);
    return true;
}

} // namespace

// ---- CMessageBalloon -------------------------------------------------------------

int CMessageBalloon::hide() {
    if (!window) return 0;
    // The text lives in the window while it is open, so it must be copied back before the window
    // is destroyed. The result is 1 only if there was a window to close.
    window->saveText();
    window.reset();
    return 1;
}

void CMessageBalloon::setDesignMode(bool on) {
    if (window) window->setDesignMode(on);
}

void CMessageBalloon::scale(double sx, double sy) {
    // The stored shape is scaled even when no window is open, so a hidden balloon appears at the
    // right size later.
    shape.scale(sx, sy);
    if (window) window->geometryChanged();
}

void CMessageBalloon::saveText() {
    if (window) window->saveText();
}

// ---- CTutorial -------------------------------------------------------------------

CTutorial::~CTutorial() {
    clear();
}

TutorialModule *CTutorial::insertModule(int position, const std::string &title) {
    TutorialModule module;
    module.title = title;
    // A module starts with one part, so part number 1 exists as soon as the module does.
    module.parts.emplace_back();
    module.parts.back().title = "Part 1";
    auto at = modules.insert(nth(modules, position), std::move(module));
    modified = true;
    return &*at;
}

TutorialPart *CTutorial::insertPart(int module, int position, const std::string &title) {
    auto m = nth(modules, module);
    if (m == modules.end()) return nullptr;
    TutorialPart part;
    part.title = title;
    // Unlike a new module, a new part starts empty. The returned address survives later moves and
    // is valid until the part is deleted or the tutorial cleared.
    auto at = m->parts.insert(nth(m->parts, position), std::move(part));
    modified = true;
    return &*at;
}

CMessageBalloon *CTutorial::insertMessage(int module, int part, int position,
                                          std::unique_ptr<CMessageBalloon> balloon) {
    auto m = nth(modules, module);
    // The balloon was passed by value, so on any null return it is destroyed and the caller has
    // nothing left to free.
    if (m == modules.end() || !balloon) return nullptr;
    auto p = nth(m->parts, part);
    if (p == m->parts.end()) return nullptr;
    auto at = p->messages.insert(nth(p->messages, position), std::move(balloon));
    modified = true;
    return at->get();
}

// Gives the number counted from 1, or -1 if the module is not in this tutorial. The part functions
// use that as a membership test before they touch the module.
int CTutorial::moduleIndex(const TutorialModule *module) const {
    int n = 1;
    for (const auto &m : modules) {
        if (&m == module) return n;
        ++n;
    }
    return -1;
}

int CTutorial::partIndex(const TutorialModule *module, const TutorialPart *part) const {
    if (!module || !part) return -1;
    int n = 1;
    for (const auto &p : module->parts) {
        if (&p == part) return n;
        ++n;
    }
    return -1;
}

TutorialModule *CTutorial::moduleAt(int number) {
    auto m = nth(modules, number);
    return m == modules.end() ? nullptr : &*m;
}

TutorialPart *CTutorial::partAt(int module, int number) {
    TutorialModule *m = moduleAt(module);
    if (!m) return nullptr;
    auto p = nth(m->parts, number);
    return p == m->parts.end() ? nullptr : &*p;
}

CMessageBalloon *CTutorial::messageAt(int module, int part, int number) {
    TutorialPart *p = partAt(module, part);
    if (!p) return nullptr;
    auto it = nth(p->messages, number);
    return it == p->messages.end() ? nullptr : it->get();
}

int CTutorial::messageCount() const {
    int n = 0;
    for (const auto &m : modules)
        for (const auto &p : m.parts) n += static_cast<int>(p.messages.size());
    return n;
}

bool CTutorial::moveModule(const TutorialModule *module, bool up) {
    auto it = findIn(modules, module);
    if (it == modules.end()) return false;
    if (up) {
        if (it == modules.begin()) return false;
        modules.splice(std::prev(it), modules, it);
    } else {
        auto after = std::next(it);
        if (after == modules.end()) return false;
        // Moving down is done by pulling the next module in front of this one: in A B C, moving B
        // down puts C before B and gives A C B.
        modules.splice(it, modules, after);
    }
    modified = true;
    return true;
}

bool CTutorial::movePart(TutorialModule *module, const TutorialPart *part, bool up) {
    // The search compares addresses, so a module that was deleted earlier is refused before its
    // parts are read.
    if (!module || moduleIndex(module) < 0) return false;
    auto &parts = module->parts;
    auto it = findIn(parts, part);
    if (it == parts.end()) return false;
    if (up) {
        if (it == parts.begin()) return false;
        parts.splice(std::prev(it), parts, it);
    } else {
        auto after = std::next(it);
        if (after == parts.end()) return false;
        parts.splice(it, parts, after);
    }
    modified = true;
    return true;
}

bool CTutorial::deleteModule(const TutorialModule *module) {
    auto it = findIn(modules, module);
    if (it == modules.end()) return false;
    // Open balloons are closed first, while the lists that hold them are still intact.
    for (auto &p : it->parts) hideAll(p);
    modules.erase(it);
    modified = true;
    return true;
}

bool CTutorial::deletePart(TutorialModule *module, const TutorialPart *part) {
    if (!module || moduleIndex(module) < 0) return false;
    auto it = findIn(module->parts, part);
    if (it == module->parts.end()) return false;
    hideAll(*it);
    module->parts.erase(it);
    modified = true;
    return true;
}

// Only the message is looked up; part must point to an existing part, since its list is read
// without a membership check.
bool CTutorial::deleteMessage(TutorialPart *part, const CMessageBalloon *message) {
    if (!part) return false;
    auto it = findPtr(part->messages, message);
    if (it == part->messages.end()) return false;
    (*it)->hide();
    part->messages.erase(it);
    modified = true;
    return true;
}

// Levels are 0 for a module, 1 for a part and 2 for a message. Dropping on an item of the same
// level puts the dragged one before it: in A B C, C dropped on A gives C A B. A part or message
// dropped on another level goes to the end of dropModule or dropPart. Anything that cannot be
// found leaves the tutorial unchanged.
void CTutorial::moveItem(int dragLevel, TutorialModule *dragModule, TutorialPart *dragPart,
                         CMessageBalloon *dragMessage, int dropLevel, TutorialModule *dropModule,
                         TutorialPart *dropPart, CMessageBalloon *dropMessage) {
    bool moved = false;
    if (dragLevel == 0) {
        // A module can be dropped on another module only, as nothing else holds modules.
        if (dropLevel != 0) return;
        auto from = findIn(modules, dragModule);
        auto at = findIn(modules, dropModule);
        if (from == modules.end() || at == modules.end()) return;
        moved = relinkBefore(modules, at, modules, from);
    } else if (dragLevel == 1) {
        if (!dragModule || !dropModule || moduleIndex(dragModule) < 0 || moduleIndex(dropModule) < 0)
            return;
        auto from = findIn(dragModule->parts, dragPart);
        if (from == dragModule->parts.end()) return;
        if (dropLevel != 1) {
            // The part is already last in that module, so appending it would change nothing and
            // must not mark the tutorial as changed.
            if (&dragModule->parts == &dropModule->parts && std::next(from) == dropModule->parts.end())
                return;
            dropModule->parts.splice(dropModule->parts.end(), dragModule->parts, from);
            moved = true;
        } else {
            auto at = findIn(dropModule->parts, dropPart);
            if (at == dropModule->parts.end()) return;
            moved = relinkBefore(dropModule->parts, at, dragModule->parts, from);
        }
    } else if (dragLevel == 2) {
        if (!dragPart || !dropPart) return;
        auto from = findPtr(dragPart->messages, dragMessage);
        if (from == dragPart->messages.end()) return;
        if (dropLevel != 2) {
            // The same rule for a message that is already last in its part.
            if (dragPart == dropPart && std::next(from) == dropPart->messages.end()) return;
            dropPart->messages.splice(dropPart->messages.end(), dragPart->messages, from);
            moved = true;
        } else {
            auto at = findPtr(dropPart->messages, dropMessage);
            if (at == dropPart->messages.end()) return;
            moved = relinkBefore(dropPart->messages, at, dragPart->messages, from);
        }
    }
    if (moved) modified = true;
}

// Reaches only balloons whose window is open; the mode is not stored in the message.
void CTutorial::setDesignMode(bool on) {
    for (auto &m : modules)
        for (auto &p : m.parts)
            for (auto &b : p.messages) b->setDesignMode(on);
}

void CTutorial::scaleAll(double sx, double sy) {
    for (auto &m : modules)
        for (auto &p : m.parts)
            for (auto &b : p.messages) b->scale(sx, sy);
}

// Leaves the modified flag alone, so callers decide whether emptying counts as a change.
void CTutorial::clear() {
    if (modules.empty()) return;
    for (auto &m : modules)
        for (auto &p : m.parts) hideAll(p);
    modules.clear();
}

bool CTutorial::load(const std::string &path, TutorialBlockRecord *who, std::string *error) {
    // Set before reading because readDocument passes owner to each balloon it makes. It is set
    // even if the parse then fails, while the modules stay untouched.
    owner = who;
    CXmlDocument doc("TARNISTUTORIAL");
    if (!doc.parse(path)) {
        if (error) {
            const XmlReadError &e = doc.lastError();
            *error = path + (e.line ? ", line " + std::to_string(e.line) : std::string()) + ": " + e.message;
        }
        return false;
    }
    readDocument(*doc.root());
    return true;
}

// Works like load() on text in memory, so the error has no path in front of it.
bool CTutorial::loadBytes(const std::string &bytes, TutorialBlockRecord *who, std::string *error) {
    owner = who;
    CXmlDocument doc("TARNISTUTORIAL");
    if (!doc.parseBytes(bytes)) {
        if (error) {
            const XmlReadError &e = doc.lastError();
            *error = (e.line ? "line " + std::to_string(e.line) + ": " : std::string()) + e.message;
        }
        return false;
    }
    readDocument(*doc.root());
    return true;
}

// Appends in document order and does not touch the modified flag, which remains the caller's
// business.
void CTutorial::readDocument(const CXmlElement &root) {
    for (CXmlElement *me : root.children("MODULE")) {
        TutorialModule module;
        module.title = me->childText("TITLE");
        for (CXmlElement *pe : me->children("PART")) {
            TutorialPart part;
            part.title = pe->childText("TITLE");
            for (CXmlElement *e : pe->children("MESSAGE")) {
                auto b = std::make_unique<CMessageBalloon>(owner);
                BalloonShape &s = b->shape;
                s.title = e->childText("TITLE");
                s.text = e->childText("RTF");
                s.box = {e->childInt("LEFT"), e->childInt("TOP"), e->childInt("RIGHT"), e->childInt("BOTTOM")};
                s.base = {e->childInt("XBEGIN"), e->childInt("YBEGIN")};
                s.tip = {e->childInt("XEND"), e->childInt("YEND")};
                s.orientation = e->childInt("ARROW");
                // Only the value 1 switches the arrow on; any other number reads as off.
                // SHOWBORDER follows the same rule.
                s.hasArrow = e->childInt("SHOWARROW") == 1;
                s.halfWidth = e->childInt("WIDTH");
                // Colours pass through a signed int in the file. 0xFF000000 is written as
                // -16777216, and the cast brings back the same bits.
                b->backgroundColor = static_cast<uint32_t>(e->childInt("COLOR"));
                s.borderShown = e->childInt("SHOWBORDER") == 1;
                b->borderColor = static_cast<uint32_t>(e->childInt("BORDERCOLOR"));
                b->compoundId = e->childInt("BLOCKID");
                s.soundFile = e->childText("AUDIO");
                // The window rectangle is not in the file, so it is computed once the fields read
                // above are in place.
                s.computeWindowRect();
                part.messages.push_back(std::move(b));
            }
            module.parts.push_back(std::move(part));
        }
        modules.push_back(std::move(module));
    }
}

// Uses the stored text as it is: typing in an open balloon is not included until saveText() has
// run, which save() does for itself.
std::string CTutorial::toXml(const std::string &lastModified) const {
    CXmlDocument doc("TARNISTUTORIAL");
    buildDocument(*doc.root(), lastModified);
    return doc.toBytes();
}

// Must write the same element names readDocument asks for, as a field renamed on one side is lost
// on reload. LASTMODIFIED is written last and not read back.
void CTutorial::buildDocument(CXmlElement &top, const std::string &lastModified) const {
    CXmlElement *root = &top;
    for (const auto &m : modules) {
        CXmlElement *me = root->addChild("MODULE", "");
        me->addChild("TITLE", m.title);
        for (const auto &p : m.parts) {
            CXmlElement *pe = me->addChild("PART", "");
            pe->addChild("TITLE", p.title);
            for (const auto &b : p.messages) {
                const BalloonShape &s = b->shape;
                CXmlElement *e = pe->addChild("MESSAGE", "");
                e->addChild("TITLE", s.title);
                e->addChild("LEFT", s.box.left);
                e->addChild("TOP", s.box.top);
                e->addChild("RIGHT", s.box.right);
                e->addChild("BOTTOM", s.box.bottom);
                e->addChild("XBEGIN", s.base.x);
                e->addChild("YBEGIN", s.base.y);
                e->addChild("XEND", s.tip.x);
                e->addChild("YEND", s.tip.y);
                e->addChild("ARROW", s.orientation);
                e->addChild("SHOWARROW", s.hasArrow ? 1 : 0);
                e->addChild("WIDTH", s.halfWidth);
                e->addChild("COLOR", static_cast<int>(b->backgroundColor));
                e->addChild("SHOWBORDER", s.borderShown ? 1 : 0);
                e->addChild("BORDERCOLOR", static_cast<int>(b->borderColor));
                e->addChild("BLOCKID", b->compoundId);
                e->addChild("AUDIO", s.soundFile)->forceElement = true;
                e->addChild("RTF", s.text)->forceElement = true;
            }
        }
    }
    root->addChild("LASTMODIFIED", lastModified);
}

bool CTutorial::save(const std::string &path) {
    if (path.empty()) return false;
    // Typing in open balloons reaches the stored shapes only here, so this must come before the
    // document is built.
    for (auto &m : modules)
        for (auto &p : m.parts)
            for (auto &b : p.messages) b->saveText();
    CXmlDocument doc("TARNISTUTORIAL");
    buildDocument(*doc.root(), tutorialDateToday());
    if (!doc.write(path)) return false;
    // Both flags change only after the write succeeded. Clearing loadFailed lets later automatic
    // saves use the block's file again.
    modified = false;
    loadFailed = false;
    return true;
}

std::string tutorialDateToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900, so 0 becomes month 1 and 100 becomes 2000. The
    // order is month, day, year, without leading zeros.
    return std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
           std::to_string(local.tm_year + 1900);
}
