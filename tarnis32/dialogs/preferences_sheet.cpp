/*
 * Runs the preferences sheet, whose five pages live on the stack of runPreferencesSheet while
 * openPages lets the access functions reach them. The first page exchanges check boxes and numbers
 * with the settings. The other four share a list editor that holds its entries as text lines; each
 * page loads the lines from its own store and supplies the step that runs when it is applied. An
 * edit goes from the line editor through endEdit to replaceLine, which changes the lines, tells
 * the page and refills the list. Global aliases are stored at that moment, the other lists on
 * apply.
 */
#include "tarnis32/dialogs/preferences_sheet.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/preferences.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/list_item_edit.h"
#include "tarnis32/dialogs/menu_dir_settings.h"
#include "tarnis32/dialogs/settings_page.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>

#include <algorithm>
#include <memory>

using tn::ui::ControlClass;
using tn::ui::DlgControl;
using tn::ui::DlgExchange;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The four list pages can share these ids because listTemplate builds a separate page for each.
constexpr int kList = 1237, kBrowse = 1240;
const char kNewLine[] = "...";

// ---- Page 1: the switches --------------------------------------------------------------

struct SwitchBox {
    int id;
    const char *text;
    // Each row names either a flag or an option and has -1 for the other. The page tests flag >= 0
    // first, so a row with both would use its flag alone.
    int flag;   // a preference flag, or -1
    int option; // an option bit, or -1
};
constexpr SwitchBox kSwitches[] = {
    {202, "&Color Compound Blocks", PF_COLOR_COMPOUNDS, -1},
    {210, "Snap to &Grid", PF_SNAP_TO_GRID, -1},
    {200, "&Show Horizontal Scroll Bar", PF_HORZ_SCROLL_BAR, -1},
    {201, "Show &Vertical Scroll Bar", PF_VERT_SCROLL_BAR, -1},
    {203, "&High Precision Display", PF_HIGH_PRECISION, -1},
    {1019, "&Training Mode Labels", PF_TRAINING_LABELS, -1},
    {205, "Color &Display", PF_COLOR_DISPLAY, -1},
    {1020, "&Use Rich Text Format", -1, PO_RICH_TEXT},
    {1021, "Warn of conflicting local alias definitions", -1, PO_WARN_ALIAS_CONFLICT},
    {1825, "Reload last diagram at startup", -1, PO_RELOAD_LAST},
    {1827, "Show printable area", -1, PO_SHOW_PRINTABLE_AREA},
};
constexpr int kRadius = 223, kMinutes = 1861, kAutosave = 1862;

DlgTemplate switchesTemplate() {
    DlgTemplate t;
    t.number = 1551;
    t.caption = "Preferences";
    t.cx = 330;
    t.cy = 170;
    // Six boxes fill a column before the next one starts: i = 7 lands in column 1, row 1, at x = 8
    // + 140 = 148 and y = 8 + 14 = 22. The last row of a full column ends at 8 + 70 + 12 = 90,
    // above the group box at 100; a third column would start at 288 and overrun the page width of
    // 330.
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        t.controls.push_back({kSwitches[i].id, ControlClass::CheckBox, kSwitches[i].text,
                              8 + int(i / 6) * 140, 8 + int(i % 6) * 14, i < 6 ? 136 : 180, 12});
    t.controls.push_back({-1, ControlClass::GroupBox, "&Auto Connect Radius ", 8, 100, 130, 30});
    t.controls.push_back({kRadius, ControlClass::Edit, "", 16, 112, 50, 13});
    t.controls.push_back({-1, ControlClass::Static, "(inches)", 70, 114, 50, 10});
    t.controls.push_back({kAutosave, ControlClass::CheckBox, "&Auto Save every", 148, 112, 70, 12});
    t.controls.push_back({kMinutes, ControlClass::Edit, "", 220, 112, 36, 13});
    t.controls.push_back({-1, ControlClass::Static, "minutes", 260, 114, 36, 10});
    return t;
}

class SwitchesPage : public SettingsPage {
  public:
    SwitchesPage() : SettingsPage(switchesTemplate()) {}

    void init(DlgHandle &d) override {
        for (const SwitchBox &box : kSwitches)
            d.checkButton(
                box.id,
                (box.flag >= 0 ? preferenceFlag(box.flag) : preferenceOption(box.option)) ? 1 : 0);
        d.checkButton(kAutosave, preferenceOption(PO_AUTOSAVE) ? 1 : 0);
        radius = connectRadiusInches();
        // Zero stored minutes show as 5, so the edit starts with a number inside its range.
        minutes = simSettings.autosaveMinutes ? simSettings.autosaveMinutes : 5;
        exchange().load(d);
    }
    bool apply(DlgHandle &d) override {
        // The numbers are taken before the switches are touched, so a refused number returns false
        // with no preference changed.
        if (!storeOrSay(exchange(), d)) return false;
        for (const SwitchBox &box : kSwitches) {
            bool on = d.buttonState(box.id) == 1;
            if (box.flag >= 0)
                setPreferenceFlag(box.flag, on);
            else
                setPreferenceOption(box.option, on);
        }
        setPreferenceOption(PO_AUTOSAVE, d.buttonState(kAutosave) == 1);
        // connectRadiusInches returns a reference, so this assignment changes the setting itself.
        connectRadiusInches() = radius;
        simSettings.autosaveMinutes = uint16_t(minutes);
        return true;
    }

  private:
    // Built afresh for each load and store, it binds the two edits to the members radius and
    // minutes. These must be members, not locals, since the exchange holds their addresses. The
    // upper limit of 65535 minutes is the largest value that the uint16_t cast in apply keeps
    // intact.
    DlgExchange exchange() {
        DlgExchange e;
        e.number(kRadius, &radius, 0.1, 3).integer(kMinutes, &minutes, 1, 65535);
        return e;
    }
    double radius = 0.5;
    int32_t minutes = 5;
};

// ---- List pages ----------------------------------------------------------------------------

DlgTemplate listTemplate(int number, const char *caption, const char *heading) {
    DlgTemplate t;
    t.number = number;
    t.caption = caption;
    t.cx = 300;
    t.cy = 170;
    // The "..." button starts hidden, and beginEdit moves it onto the line being edited. Its place
    // here already meets the right edge of the list: 274 + 18 = 8 + 284 = 292.
    t.controls = {{-1, ControlClass::Static, heading, 8, 6, 280, 10},
                  {kList, ControlClass::ListBox, "", 8, 18, 284, 140},
                  {kBrowse, ControlClass::Button, "...", 274, 18, 18, 12, tn::ui::CS_HIDDEN}};
    return t;
}

// A list edited in place: double-click a line to edit it, "..." to add
// one; an edit left empty removes its line, Delete removes the selected one.
class ListPage : public SettingsPage {
  public:
    ListPage(const DlgTemplate &tmpl, bool sorted) : SettingsPage(tmpl), sorted_(sorted) {}

    const std::vector<std::string> &lines() const { return lines_; }
    CListItemEdit *editor() const { return editor_; }

    void init(DlgHandle &d) override {
        // The lines are loaded and sorted before the list is filled, because a row number in the
        // list is also the index into lines_. The one extra row at the end is "...".
        lines_ = load();
        if (sorted_) std::sort(lines_.begin(), lines_.end());
        // The handle is kept for later work outside init, such as refilling the list or reading
        // its selection.
        handle_ = &d;
        refill();
        if (auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(&d))
            if (auto *list = qobject_cast<QListWidget *>(qt->itemWidget(kList))) hookList(list);
    }
    void command(DlgHandle &, int id, int code) override {
        if (id == kBrowse && code == BN_CLICKED) browse();
    }
    bool apply(DlgHandle &) override {
        // Text still in the editor is taken over first, so that confirm sees it in lines().
        endEdit();
        return confirm();
    }

    void beginEdit(int index) {
        // Ending the earlier edit can add, remove or reorder lines, so index is checked against
        // the lines as they stand afterwards.
        endEdit();
        auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(handle_);
        auto *list = qt ? qobject_cast<QListWidget *>(qt->itemWidget(kList)) : nullptr;
        // An index equal to the number of lines is valid and means the "..." row; with 3 lines, 0
        // to 3 are accepted.
        if (!list || index < 0 || index > int(lines_.size())) return;
        if (index == int(lines_.size()) && !editsNewLine()) {
            browse();
            return;
        }
        editing_ = index;
        QRect r = list->visualItemRect(list->item(index));
        // The list is the editor's parent, so the editor goes when the list does, and the QPointer
        // then reads null instead of dangling.
        editor_ = new CListItemEdit(list);
        editor_->setFont(list->font());
        editor_->setGeometry(r.x() + 4, r.y() - 1, r.width() - 4, r.height() + 1);
        // Lines are kept in the local 8-bit encoding and converted at the edit control; endEdit
        // converts back.
        editor_->setText(QString::fromLocal8Bit(
            index < int(lines_.size()) ? lines_[size_t(index)].c_str() : ""));
        editor_->selectAll();
        // Pressing Enter and losing the focus both raise editingFinished, so either one commits
        // the text.
        QObject::connect(editor_, &QLineEdit::editingFinished, list, [this] { endEdit(); });
        editor_->show();
        editor_->setFocus();
        if (QWidget *button = qt->itemWidget(kBrowse)) {
            // The button is placed in the coordinates of the list's parent, with its right edge at
            // the end of the line, and raised so that the list does not cover it.
            button->move(list->x() + r.right() - button->width(), list->y() + r.y());
            button->show();
            button->raise();
        }
    }

    // Ends a pending edit: the text replaces its line, an empty one removes
    // it, a new text over "..." becomes a new line.
    void endEdit() {
        if (!editor_) return;
        std::string text = editor_->text().toLocal8Bit().constData();
        int index = editing_;
        CListItemEdit *editor = editor_;
        // The members are cleared before the editor is hidden. Hiding a focused editor takes its
        // focus away and can raise editingFinished again; the nested call then finds no editor and
        // returns, where otherwise the line would be replaced twice.
        editor_ = nullptr;
        editing_ = -1;
        editor->hide();
        // This can run inside a signal of the editor itself, so the deletion has to wait for the
        // event loop.
        editor->deleteLater();
        if (auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(handle_))
            if (QWidget *button = qt->itemWidget(kBrowse)) button->hide();
        replaceLine(index, text);
    }

    // Handles changing, removing and adding through one path: an index within the lines changes or
    // removes, one at the end adds. Empty text at the end returns early, without a notice to the
    // page or a refill.
    void replaceLine(int index, const std::string &text) {
        // The old text is copied because the line is overwritten or erased before lineChanged
        // needs it.
        std::string old = index < int(lines_.size()) ? lines_[size_t(index)] : std::string();
        if (index < int(lines_.size())) {
            if (text.empty())
                lines_.erase(lines_.begin() + index);
            else
                lines_[size_t(index)] = text;
        } else if (!text.empty()) {
            lines_.push_back(text);
        } else {
            return;
        }
        // After sorting, index may belong to another line, so it is not used past this point.
        if (sorted_) std::sort(lines_.begin(), lines_.end());
        lineChanged(old, text);
        refill();
    }

    void removeSelected() {
        int row = handle_ ? handle_->comboSelection(kList) : -1;
        // The "..." row has the index lines_.size() and is refused here, as is a list with no
        // selection.
        if (row < 0 || row >= int(lines_.size())) return;
        replaceLine(row, "");
    }

  protected:
    // Supplies the lines at init, in the order to be shown unless the page asked for sorting.
    virtual std::vector<std::string> load() = 0;
    // Runs at the end of apply, with any open edit already in lines(); its result becomes the
    // result of apply.
    virtual bool confirm() = 0;
    // Called once for each change after lines_ is updated. The old text is empty for a new line,
    // the new text empty for a removed one.
    virtual void lineChanged(const std::string &, const std::string &) {}
    // False: double-clicking "..." browses instead of editing.
    virtual bool editsNewLine() const { return true; }
    virtual const char *browseFilter() const = 0;
    virtual const char *browseExtension() const = 0;
    // Browsing replaces the value after '=' (aliases) or the whole text.
    virtual bool browsesValue() const { return true; }
    // A page that edits its entries in a dialog of its own: 1 when it gives
    // the entry's new text for current (the edit's text, or "" for a new
    // entry), 0 when cancelled, -1 when it browses for files instead.
    virtual int chooseEntry(const std::string &, std::string *) { return -1; }

  private:
    void refill() {
        if (!handle_) return;
        handle_->comboReset(kList);
        for (const std::string &line : lines_)
            handle_->comboAdd(kList, line);
        // The closing "..." is added to the control only and never to lines_, which keeps it out
        // of what the pages store.
        handle_->comboAdd(kList, kNewLine);
    }
    void hookList(QListWidget *list) {
        // The list is the context object of the connection, so the lambda, which holds this page,
        // is dropped when the list is destroyed.
        QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                         [this, list](QListWidgetItem *item) { beginEdit(list->row(item)); });
        list->installEventFilter(&keys_);
        keys_.page = this;
    }
    // Gets a new text from the page's own dialog or, when chooseEntry gives -1, from the file
    // dialog. With an editor open the text goes into it and is committed by endEdit later; without
    // one it goes straight to replaceLine.
    void browse() {
        std::string entry;
        std::string current = editor_ ? editor_->text().toLocal8Bit().constData() : "";
        if (int chosen = chooseEntry(current, &entry); chosen >= 0) {
            if (!chosen) return;
            if (editor_) {
                editor_->setText(QString::fromLocal8Bit(entry.c_str()));
                editor_->setFocus();
                return;
            }
            int row = handle_ ? handle_->comboSelection(kList) : -1;
            // With a line selected that line is replaced; with "..." or nothing selected the entry
            // is added at the end.
            replaceLine(row >= 0 && row < int(lines_.size()) ? row : int(lines_.size()), entry);
            return;
        }
        if (!openFileDlg(0, nullptr, browseFilter(), browseExtension(), nullptr, 0,
                         OFN_HIDEREADONLY))
            return;
        std::string chosen = getFileDlgPath();
        auto valueOf = [&](const std::string &line) {
            if (!browsesValue()) return chosen;
            size_t equals = line.find('=');
            // Only the part after the first '=' changes: "LIB=/old" with "/new/a.tnx" chosen gives
            // "LIB=/new/a.tnx", and a bare "LIB" gives the same.
            return (equals == std::string::npos ? line : line.substr(0, equals)) + "=" + chosen;
        };
        if (editor_) {
            editor_->setText(
                QString::fromLocal8Bit(valueOf(editor_->text().toLocal8Bit().constData()).c_str()));
            return;
        }
        int row = handle_ ? handle_->comboSelection(kList) : -1;
        if (row >= 0 && row < int(lines_.size()))
            replaceLine(row, valueOf(lines_[size_t(row)]));
        else
            replaceLine(int(lines_.size()), valueOf(""));
    }

    struct KeyFilter : QObject {
        ListPage *page = nullptr;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
                page->removeSelected();
                // Returning true keeps the key from the list; the other events pass through
                // untouched.
                return true;
            }
            return false;
        }
    };

    bool sorted_;
    std::vector<std::string> lines_;
    DlgHandle *handle_ = nullptr;
    QPointer<CListItemEdit> editor_;
    int editing_ = -1;
    KeyFilter keys_;
};

const char kAliasFilter[] =
    "Tarnis files (*.tnx;*.map;*.dat;*.so)|*.tnx;*.map;*.dat;*.so|All files (*.*)|*.*||";

// ---- Page 2: the global path aliases -----------------------------------------------------

std::string keyOf(const std::string &line) {
    // Without '=' find gives npos and the whole line is the key.
    return line.substr(0, line.find('='));
}
std::string valueOf(const std::string &line) {
    // The line is split at its first '=', so "A=b=c" has the key "A" and the value "b=c". A line
    // without '=' has an empty value.
    size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

class GlobalAliasPage : public ListPage {
  public:
    GlobalAliasPage()
        : ListPage(listTemplate(1552, "Path Aliases",
                                "Global path aliases (double click entry to edit):"),
                   true) {}

  protected:
    std::vector<std::string> load() override {
        std::vector<std::string> lines;
        IniProfile &ini = programProfile();
        for (const std::string &key : ini.sectionKeys("Directories"))
            lines.push_back(key + "=" + ini.getString("Directories", key));
        return lines;
    }
    // The ini file changes as each edit ends, not only on OK.
    void lineChanged(const std::string &old, const std::string &now) override {
        IniProfile &ini = programProfile();
        // The old key is dealt with before the new one is written. The other way round, an edit
        // that keeps its key, such as "A=1" to "A=2", would have the null write land on the value
        // just stored.
        if (!old.empty() && !keyOf(old).empty())
            ini.writeString("Directories", keyOf(old).c_str(), nullptr);
        // A line without a key or without a value is not written, though it stays in the list
        // until the sheet closes.
        if (!keyOf(now).empty() && !valueOf(now).empty())
            ini.writeString("Directories", keyOf(now).c_str(), valueOf(now).c_str());
    }
    bool confirm() override {
        checkEmbeddedFiles();
        return true;
    }
    const char *browseFilter() const override { return kAliasFilter; }
    const char *browseExtension() const override { return ".tnx"; }
};

// ---- Page 3: the diagram's local path aliases ---------------------------------------------

class LocalAliasPage : public ListPage {
  public:
    LocalAliasPage()
        : ListPage(listTemplate(1556, "Local Path Aliases", "Local path aliases of this diagram:"),
                   true) {}

  protected:
    std::vector<std::string> load() override {
        std::vector<std::string> lines;
        for (const auto &[name, value] : getLocalAliasMap())
            lines.push_back(name + "=" + value);
        return lines;
    }
    bool confirm() override {
        // The map is started anew and filled from the lines, so aliases whose lines were removed
        // do not linger. The reference is fetched after this call so that it refers to the new
        // map.
        newLocalAliasMap();
        LocalAliasMap &map = getLocalAliasMap();
        for (const std::string &line : lines()) {
            std::string name = keyOf(line);
            if (name.size() > 127) name.resize(127);
            // Lines with the same name share one entry and the last one wins: "A=1" and "A=2"
            // leave A with "2". Names that differ only after their first 127 characters fall
            // together in the same way.
            if (!name.empty()) map[name] = valueOf(line);
        }
        diagramModified = true;
        checkEmbeddedFiles();
        return true;
    }
    const char *browseFilter() const override { return kAliasFilter; }
    const char *browseExtension() const override { return ".tnx"; }
};

// ---- Page 4: the add-on libraries ---------------------------------------------------------

class AddonsPage : public ListPage {
  public:
    AddonsPage()
        : ListPage(listTemplate(1554, "Addons", "Tarnis addon list (double click entry to edit):"),
                   false) {}

  protected:
    std::vector<std::string> load() override {
        std::vector<std::string> lines;
        std::string list = programProfile().getString("Tarnis", "addons70");
        size_t at = 0;
        while (at <= list.size()) {
            // A missing comma counts as one at the end of the text, which also ends the loop by
            // moving at past the size. Empty pieces are skipped: "a.so,,b.so" gives "a.so" and
            // "b.so".
            size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            if (comma > at) lines.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
        return lines;
    }
    bool confirm() override {
        // The order of the lines is kept, as this page is not sorted, and the list is stored
        // before loadAddonDlls is called.
        std::string joined;
        for (const std::string &line : lines())
            joined += (joined.empty() ? "" : ",") + line;
        programProfile().writeString("Tarnis", "addons70", joined.c_str());
        loadAddonDlls();
        return true;
    }
    bool editsNewLine() const override { return false; }
    bool browsesValue() const override { return false; }
    const char *browseFilter() const override {
        return "Shared objects (*.so)|*.so|All files (*.*)|*.*||";
    }
    const char *browseExtension() const override { return ".so"; }
};

// ---- Page 5: the menu directories --------------------------------------------------------

class MenuDirPage : public ListPage {
  public:
    MenuDirPage()
        : ListPage(listTemplate(1648, "Menu Directories",
                                "Tarnis menu directory list (double click entry to edit):"),
                   false) {}

  protected:
    std::vector<std::string> load() override {
        std::vector<std::string> lines;
        for (int n = 0; n < kMenuDirKeys; ++n) {
            // Empty keys are skipped, so a line's row need not equal the number of the key it came
            // from. Values are cut to 2047 characters.
            std::string value = programProfile().getString("Tarnis", keyName(n)).substr(0, 2047);
            if (!value.empty()) lines.push_back(value);
        }
        loaded_ = int(lines.size());
        return lines;
    }
    bool confirm() override {
        IniProfile &ini = programProfile();
        int n = 0;
        for (const std::string &line : lines())
            ini.writeString("Tarnis", keyName(n++).c_str(), line.c_str());
        // Keys of deleted entries are emptied.
        for (; n < loaded_; ++n)
            ini.writeString("Tarnis", keyName(n).c_str(), "");
        loadAddonDlls();
        return true;
    }
    int chooseEntry(const std::string &current, std::string *entry) override {
        // The result is never -1, so on this page browse does not reach the file dialog and the
        // two browse strings below stay unused.
        return editMenuDirEntry(current, entry) == IDOK ? 1 : 0;
    }
    bool editsNewLine() const override { return false; }
    bool browsesValue() const override { return false; }
    const char *browseFilter() const override { return ""; }
    const char *browseExtension() const override { return ""; }

  private:
    // The keys read run from "userMenuDir0" to "userMenuDir99".
    static constexpr int kMenuDirKeys = 100;
    static std::string keyName(int n) { return "userMenuDir" + std::to_string(n); }
    int loaded_ = 0;
};

// Pointers to the pages on the stack of runPreferencesSheet, in tab order; empty while no sheet
// runs. It owns nothing.
std::vector<SettingsPage *> openPages;

ListPage *listPage(int page) {
    // Page 0 holds the switches and is no list, so list pages start at 1. With no sheet open the
    // vector is empty and any number gives null.
    if (page < 1 || page >= int(openPages.size())) return nullptr;
    return dynamic_cast<ListPage *>(openPages[size_t(page)]);
}

} // namespace

tn::ui::PropertyPage *preferencesPage(int n) {
    return n >= 0 && n < int(openPages.size()) ? openPages[size_t(n)] : nullptr;
}

// Returns a copy, which stays valid after the sheet closes; an edit still open is not yet part of
// it.
std::vector<std::string> preferencesListLines(int page) {
    ListPage *p = listPage(page);
    return p ? p->lines() : std::vector<std::string>{};
}

void beginPreferencesListEdit(int page, int index) {
    if (ListPage *p = listPage(page)) p->beginEdit(index);
}

CListItemEdit *preferencesListEditor(int page) {
    ListPage *p = listPage(page);
    return p ? p->editor() : nullptr;
}

// The access functions above work only between the filling and the clearing of openPages, that is,
// while the sheet runs.
int runPreferencesSheet() {
    savePreferenceSnapshot();
    // The option is remembered before the sheet can change it, so that the canvas is redrawn only
    // if it differs after OK.
    bool printable = preferenceOption(PO_SHOW_PRINTABLE_AREA);
    SwitchesPage switches;
    GlobalAliasPage global;
    LocalAliasPage local;
    AddonsPage addons;
    MenuDirPage menuDirs;
    // Declared after the pages, so it is destroyed before them and never outlives a page it was
    // given.
    tn::ui::PropertySheet sheet("Preferences", QApplication::activeWindow());
    openPages = {&switches, &global, &local, &addons, &menuDirs};
    for (SettingsPage *page : openPages)
        sheet.addPage(page);
    int result = sheet.run(0);
    // Cleared on every result, since the pointers would dangle once this function returns.
    openPages.clear();
    // Any result other than IDOK is reported as IDCANCEL, and applyPreferences is not called.
    if (result != IDOK) return IDCANCEL;
    if (printable != preferenceOption(PO_SHOW_PRINTABLE_AREA))
        if (TnWindow canvas = getCanvasWindow()) invalidateWin(canvas);
    applyPreferences(1);
    return IDOK;
}

namespace {
// View commands 212 and 233 open the sheet through the frame.
const bool sheetInstalled = (mainFrameHooks().preferencesSheet = runPreferencesSheet, true);
} // namespace
