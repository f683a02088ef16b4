// The generic parameter dialog: the labelled numeric parameters of a
// block's type and the block's label.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/variables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

using tn::ui::DlgHandle;

namespace {

// Edits a block's parameters both as numbers and as typed text. runGenericParamDialog sets the
// parameter count and picks the template; changeParamDlg fills the rows on WM_INITDIALOG and
// stores them on OK. Both steps read that count, so it must be set before the dialog opens. A
// number is held twice in node->params, at i and at count + i, and the texts are joined with
// semicolons in node->text. Sinusoid frequencies are stored as numbers in radians per second,
// while their text keeps the unit it was typed in.
constexpr int kValueBase = 1000;
constexpr int kLabelBase = 270;
constexpr int kLabelEdit = 1205;
constexpr int kGroupBox = 269;
constexpr int kHelpButton = 3;
constexpr int kSinusoid = 35;
constexpr int kParamTextMax = 8000;
constexpr double kTwoPi = 6.283185307179586;

bool containsNoCase(const char *text, const char *part) {
    return text && strcasestr(text, part) != nullptr;
}

std::string formatNumber(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

// The rows the dialog shows: leading labelled rows below the count.
int shownRows(const Node *node, int count) {
    // Stops at the first row without a label, so a labelled row after a gap is not shown.
    const NodeGenInfo *type = node->genInfo;
    int n = 0;
    while (n < count && type && type->params && type->params[n].label)
        ++n;
    return n;
}

// Uses genInfo unchecked: callers pass rows below shownRows, which has found the type and the
// label to exist.
bool isFrequencyRow(const Node *node, int i) {
    return node->kind == kSinusoid && containsNoCase(node->genInfo->params[i].label, "freq");
}

// In these blocks a row whose label contains "name" holds characters in the bytes of the double,
// not a number; see storeRawName.
bool textSlotBlock(const Node *node) {
    return node->kind == 255 || (node->genInfo && node->genInfo->userLibIndex > 0);
}

// Reads the low bit of the typeRecord word, which storeGenericParams sets for a sinusoid: 1 when
// the frequency text was entered in Hz, 0 for radians.
int unitBit(const Node *node) {
    return int(reinterpret_cast<intptr_t>(node->typeRecord) & 1);
}

// The text a value control shows for row i.
std::string valueText(Node *node, int count, int i) {
    bool frequency = isFrequencyRow(node, i);
    const char *field = node->text ? getNodeParamField(node, i) : nullptr;
    if (!field) {
        // Without a stored text the number comes from the second half of params, or is 0 when
        // there are no params.
        double v = node->params ? node->params[count + i] : 0.0;
        return formatNumber(frequency ? v / getFrequencyScale() : v);
    }
    std::string text = field;
    // A text already in the current unit is shown as typed.
    if (!frequency || unitBit(node) == (isHertz ? 1 : 0)) return text;
    bool toHertz = isHertz != 0;
    // A plain number is converted by value: 10 rad/sec becomes 1.59154943091895 Hz. Anything else
    // is kept as an expression and gains or loses a factor.
    if (isPlainNumber(text.c_str())) {
        double v = std::strtod(text.c_str(), nullptr);
        return formatNumber(toHertz ? v / kTwoPi : v * kTwoPi);
    }
    return toggleTwoPiSuffix(text, toHertz);
}

void initDialog(DlgHandle &dialog, Node *node) {
    if (node->name && node->name[0]) dialog.setItemText(kLabelEdit, node->name);
    const char *name = node->genInfo && node->genInfo->name ? node->genInfo->name : "";
    std::string caption = std::string(std::strcmp(name, "noise") == 0 ? "uniform" : name) + " Properties";
    dialog.setCaption(caption);
    dialog.setItemText(kGroupBox, caption);
    int count = getDlgParamCount();
    int shown = shownRows(node, count);
    for (int i = 0; i < shown; ++i) {
        std::string label = node->genInfo->params[i].label;
        if (isFrequencyRow(node, i)) label += isHertz ? "(Hz)" : "(Rad/Sec)";
        dialog.setItemText(kLabelBase + i, label + ":");
        dialog.setItemText(kValueBase + i, valueText(node, count, i));
    }
    // Hides the value controls that have no row: a count of 3 with two labelled rows hides 1002, a
    // count of 12 with five labelled rows hides 1005 to 1029.
    int lastId = count < 4 ? kValueBase + 2 : kValueBase + 29;
    for (int id = kValueBase + shown; id <= lastId; ++id)
        dialog.showItem(id, false);
    dialog.selectAllText(kValueBase);
}

// Copies bytes without converting: "abc" becomes three characters and five zero bytes. A text of
// eight or more bytes fills the slot and has no terminator.
void storeRawName(double *slot, const std::string &text) {
    char raw[8] = {};
    std::memcpy(raw, text.data(), std::min<size_t>(text.size(), 8));
    std::memcpy(slot, raw, 8);
}

// OK: every shown value is read; a refused one keeps the dialog open and
// nothing is stored. Rows the dialog does not show keep their values.
bool storeGenericParams(DlgHandle &dialog, Node *node, int base = kValueBase) {
    int count = getDlgParamCount();
    int shown = shownRows(node, count);
    std::vector<double> values(size_t(shown), 0.0);
    std::vector<bool> keep(size_t(shown), false);
    std::vector<bool> raw(size_t(shown), false);
    int refused = 0;
    for (int i = 0; i < shown; ++i) {
        int id = base + i;
        if (textSlotBlock(node) && containsNoCase(node->genInfo->params[i].label, "name")) {
            raw[size_t(i)] = true;
            continue;
        }
        double v = 0;
        FieldRead read = readDlgDouble(dialog, id, &v);
        if (read == FieldRead::Refused) {
            ++refused;
            break;
        }
        keep[size_t(i)] = read == FieldRead::Kept;
        // The number is kept in radians per second, so 2 Hz gives about 12.566. The text stays as
        // typed, which is why the unit bit is set below.
        if (isFrequencyRow(node, i) && isHertz) v *= kTwoPi;
        values[size_t(i)] = v;
    }
    if (refused) return false;
    for (int i = 0; i < shown && node->params; ++i) {
        if (raw[size_t(i)]) {
            std::string text = dialog.itemText(base + i);
            storeRawName(&node->params[i], text);
            storeRawName(&node->params[count + i], text);
        } else if (!keep[size_t(i)]) {
            node->params[i] = node->params[count + i] = values[size_t(i)];
        }
    }
    // Must agree with the unit of the text stored next, since valueText compares this bit with
    // isHertz. The other bits of the word are preserved.
    if (node->kind == kSinusoid) {
        intptr_t word = reinterpret_cast<intptr_t>(node->typeRecord);
        word = (word & ~intptr_t(1)) | (isHertz ? 1 : 0);
        node->typeRecord = reinterpret_cast<void *>(word);
    }
    if (count > 0) {
        std::string joined;
        // Joins all count rows, shown or not, so that each field keeps its position. Rows not
        // shown are taken from the old text, so the string must be complete before that text is
        // freed.
        for (int i = 0; i < count; ++i) {
            if (i) joined += ';';
            if (i < shown) {
                joined += dialog.itemText(base + i);
            } else {
                const char *field = node->text ? getNodeParamField(node, i) : nullptr;
                joined += field ? std::string(field)
                                : formatNumber(node->params ? node->params[count + i] : 0.0);
            }
        }
        if (joined.size() > size_t(kParamTextMax)) joined.resize(kParamTextMax);
        gfreeIfSet(node->text);
        node->text = gstrdup(joined.c_str());
        evalConstParam(node);
    }
    // A dialog without the label control leaves the block's name as it is.
    if (dialog.hasItem(kLabelEdit)) {
        std::string label = dialog.itemText(kLabelEdit);
        if (label.size() > 7999) label.resize(7999);
        setNodeName(node, label.c_str());
    }
    return true;
}

} // namespace

bool storeParamsFromDialog(DlgHandle &dialog, Node *node, int baseId) {
    return storeGenericParams(dialog, node, baseId);
}

// Accepts what strtod reads to the end, with blanks or tabs around it: " 5 " passes, "2*pi" stops
// at the asterisk and fails. Null or blank text fails too.
bool isPlainNumber(const char *text) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (!*text) return false;
    char *end = nullptr;
    std::strtod(text, &end);
    if (end == text) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == 0;
}

// Removes the opposite factor if the text ends in exactly that, else appends the new one. Thus "w"
// becomes "w/(2*pi)" for Hertz and "w" again on the way back, instead of a growing chain.
std::string toggleTwoPiSuffix(const std::string &text, bool toHertz) {
    const std::string intoHertz = "/(2*pi)", intoRad = "*(2*pi)";
    const std::string &opposite = toHertz ? intoRad : intoHertz;
    if (text.size() >= opposite.size() &&
        text.compare(text.size() - opposite.size(), opposite.size(), opposite) == 0)
        return text.substr(0, text.size() - opposite.size());
    return text + (toHertz ? intoHertz : intoRad);
}

extern "C" intptr_t changeParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    setExpressionNode(node);
    DlgHandle *dialog = tn::ui::findDlgHandle(window);
    if (!dialog || !node) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initDialog(*dialog, node);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK:
            // Other notifications with this id are consumed without storing, and a refused value
            // leaves the dialog open.
            if (TN_HIWORD(wParam) == BN_CLICKED && storeGenericParams(*dialog, node))
                dialog->end(IDOK);
            return 1;
        }
        break;
    }
    return blockDialogTail(*dialog, message, wParam, node, kHelpButton);
}

int runGenericParamDialog(Node *node, int) {
    const NodeGenInfo *type = node->genInfo;
    if (type && type->paramCount > 0 && type->params) {
        setDlgParamCount(type->paramCount);
        const char *name = countLabeledParams(type) > 3 ? "Node12Param" : "#463";
        return int(runBlockDialog(localizedDlgName(name), changeParamDlg, 0));
    }
    // A count of 0 makes initDialog hide the controls 1000 to 1002, and on OK node->text is left
    // alone; the label remains to be edited.
    setDlgParamCount(0);
    // Happens before the dialog runs, so the flag is cleared even if the user then cancels.
    if (node->flags & NF_ERROR) {
        node->flags &= uint8_t(~NF_ERROR);
        if (node->window) invalidateWin(node->window);
    }
    return int(runBlockDialog("#463", changeParamDlg, 0));
}
