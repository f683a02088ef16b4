// "DDE Link Configure": the server, topic and items of the DDE blocks, their
// timing and output dimension; the connectors follow the items' ranges.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/dde_server.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/picture_work.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/dde_text.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// All three kinds share this one dialog and record type. KIND_DDE works in both directions;
// initDialog disables the controls the send and receive kinds do not use.
constexpr int KIND_DDE = 77, KIND_DDE_RECEIVE = 78, KIND_DDE_SEND = 79;
constexpr int kHelp = 3;
enum : int {
    ID_SERVER_TOPIC = 404,
    ID_SEND_ITEM = 406,
    ID_RECEIVE_ITEM = 420,
    ID_TIMEOUT = 407,
    ID_CUSTOM_INTERVAL = 424,
    ID_INTERVAL = 409,
    ID_POKE = 423,
    ID_SYNCHRONOUS = 1079,
    ID_DIMENSION = 1193,
    ID_COPY_LINK = 1005,
    ID_PASTE_LINK = 1006,
    ID_PICTURE = 105,
    ID_IMAGE = 219,
};
// Bits of the record's flags byte. storeDialog rewrites just these two and leaves the other bits
// as they were.
enum : uint8_t { kSynchronous = 0x10, kCustomInterval = 0x40 };
// The size counts the terminating null, so a text may have 63 bytes. storeField takes an array of
// exactly this size, so passing it a record field of another length does not compile.
constexpr size_t kItemSize = 64;

// The name must match the one ddeDialog passes to runBlockDialog, and the control ids are the ones
// the dialog procedure switches on. Labels use -1 because no code addresses them.
DlgTemplate ddeTemplate() {
    DlgTemplate t;
    t.name = "DDE30";
    t.caption = "DDE Link Configure";
    t.cx = 260;
    t.cy = 182;
    t.controls = {
        {-1, ControlClass::Static, "Server|&Topic:", 8, 10, 70, 10},
        {ID_SERVER_TOPIC, ControlClass::Edit, "", 80, 8, 172, 12},
        {-1, ControlClass::Static, "&Send Item:", 8, 26, 70, 10},
        {ID_SEND_ITEM, ControlClass::Edit, "", 80, 24, 172, 12},
        {-1, ControlClass::Static, "&Receive Item:", 8, 42, 70, 10},
        {ID_RECEIVE_ITEM, ControlClass::Edit, "", 80, 40, 172, 12},
        {-1, ControlClass::Static, "&Data Timeout:", 8, 58, 70, 10},
        {ID_TIMEOUT, ControlClass::Edit, "", 80, 56, 60, 12},
        {ID_SYNCHRONOUS, ControlClass::CheckBox, "S&ynchronous Operation", 148, 58, 104, 10},
        {ID_CUSTOM_INTERVAL, ControlClass::CheckBox, "Custom &Update Interval:", 8, 74, 100, 10},
        {ID_INTERVAL, ControlClass::Edit, "", 110, 72, 60, 12},
        {ID_POKE, ControlClass::CheckBox, "&Poke Data", 178, 74, 74, 10},
        {-1, ControlClass::Static, "Output Dimension:", 8, 92, 70, 10},
        {ID_DIMENSION, ControlClass::ComboList, "", 80, 90, 70, 60},
        {-1, ControlClass::Static, "Picture:", 8, 110, 70, 10},
        {ID_PICTURE, ControlClass::Edit, "", 80, 108, 120, 12},
        {ID_IMAGE, ControlClass::Button, "&Image...", 206, 107, 46, 14},
        {ID_COPY_LINK, ControlClass::Button, "&Copy Link", 80, 130, 60, 14},
        {ID_PASTE_LINK, ControlClass::Button, "Paste &Link", 146, 130, 60, 14},
    };
    tn::ui::addOkCancelHelp(t, 50, 160, kHelp);
    return t;
}

// Registered during static initialization, so the template is in place before a block can open the
// dialog.
const bool templateRegistered = (tn::ui::registerDialogTemplate(ddeTemplate()), true);

// What the dialog works on: the block and its picture's working copy.
struct DdeWork {
    // Borrowed, not owned. ddeDialog sets it before the dialog starts.
    Node *node = nullptr;
    PictureWork picture;
};

// Gives null for a null node and for a node without a record, and callers stop on null. The cast
// does not check the kind, so it is valid only for the three DDE kinds.
DdeBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DdeBlockRecord *>(node->typeRecord) : nullptr;
}

// The strnlen bound ends the text at 64 bytes when a field is full and has no terminating null.
std::string field(const char *text) {
    return std::string(text, strnlen(text, kItemSize));
}

// Cuts at 63 bytes and terminates the text. fieldFits has already refused longer entries, so in
// storeDialog nothing is cut.
void storeField(char (&out)[kItemSize], const std::string &text) {
    std::snprintf(out, kItemSize, "%s", text.c_str());
}

// Fifteen significant digits keep a stored 0.1 reading as "0.1" instead of showing binary rounding
// digits.
std::string numberText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// The clipboard needs a running application object, and mimeData may be null, so both are tested
// before the format is asked for.
bool clipboardHasLink() {
    if (!QGuiApplication::instance()) return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(kDdeLinkMimeType);
}

// A KIND_DDE block can always edit the timeout, a receive block only while Synchronous is checked,
// and a send block keeps the disabled state from initDialog. The interval follows its own check
// box for all three.
void enableTimingFields(DlgHandle &d, Node *node) {
    bool receiveOnly = node->kind == KIND_DDE_RECEIVE;
    if (node->kind != KIND_DDE_SEND)
        d.enableItem(ID_TIMEOUT, !receiveOnly || d.buttonState(ID_SYNCHRONOUS) != 0);
    d.enableItem(ID_INTERVAL, d.buttonState(ID_CUSTOM_INTERVAL) != 0);
}

// Controls are disabled by kind first, because the filling below tests isItemEnabled, and
// storeDialog later uses the same state to decide which fields to write back.
void initDialog(DlgHandle &d, TnWindow window, DdeWork &work, DdeBlockRecord *r) {
    Node *node = work.node;
    if (node->kind == KIND_DDE_SEND) {
        d.setCaption("DDE Send Link Configure");
        d.enableItem(ID_RECEIVE_ITEM, false);
        d.enableItem(ID_TIMEOUT, false);
        d.enableItem(ID_SYNCHRONOUS, false);
    } else if (node->kind == KIND_DDE_RECEIVE) {
        d.setCaption("DDE Receive Link Configure");
        d.enableItem(ID_SEND_ITEM, false);
        d.enableItem(ID_POKE, false);
    }
    if (!node->name) setNodeName(node, "");
    // A DDEsend whose field is empty serves its diagram: the dialog shows
    // that topic whole.
    d.setItemText(ID_SERVER_TOPIC, ddeServerTopicText(node));
    // A disabled item field stays blank here and is skipped when storing, so the record keeps its
    // text.
    if (d.isItemEnabled(ID_SEND_ITEM)) d.setItemText(ID_SEND_ITEM, field(r->sendItem));
    if (d.isItemEnabled(ID_RECEIVE_ITEM)) d.setItemText(ID_RECEIVE_ITEM, field(r->receiveItem));
    d.checkButton(ID_SYNCHRONOUS, (r->flags & kSynchronous) != 0);
    d.checkButton(ID_CUSTOM_INTERVAL, (r->flags & kCustomInterval) != 0);
    d.checkButton(ID_POKE, r->poke != 0);
    // Reads the two check boxes, so it has to follow the lines that set them; the timeout line
    // below then depends on the result.
    enableTimingFields(d, node);
    if (d.isItemEnabled(ID_TIMEOUT)) d.setItemText(ID_TIMEOUT, numberText(r->dataTimeout));
    d.setItemText(ID_INTERVAL, numberText(r->updateInterval));
    // A stored dimension below 1 is shown as 1, the scalar case; storeDialog applies the same
    // lower limit.
    setShapeCombo(window, ID_DIMENSION, r->outputDimension < 1 ? 1 : r->outputDimension);
    d.enableItem(ID_PASTE_LINK, clipboardHasLink());
    d.enableItem(ID_COPY_LINK, !d.itemText(ID_SERVER_TOPIC).empty());
    // Edits go to the working copy and reach the block only through commit on OK; Cancel discards
    // them.
    work.picture.init(node, 1);
    showSlot(d, work.picture, 0, ID_PICTURE, 0);
    d.setFocusItem(node->kind == KIND_DDE_SEND ? ID_SEND_ITEM : ID_SERVER_TOPIC);
}

// The text of a 64-character field; false, with the user told, when it
// does not fit (cut, it would name another topic or item).
bool fieldFits(DlgHandle &d, int id, const char *label) {
    std::string text = d.itemText(id);
    // One byte is needed for the terminating null: 63 bytes pass, 64 are refused.
    if (text.size() < kItemSize) return true;
    char message[200];
    std::snprintf(message, sizeof message, "%s: %d characters at most (this text has %d).", label,
                  int(kItemSize - 1), int(text.size()));
    appServices().messageBox(message, "DDE Link Configure", MB_OK | MB_ICONEXCLAMATION);
    // The focus goes back to the refused field so the user can shorten it while the dialog stays
    // open.
    d.setFocusItem(id);
    return false;
}

// All checks come before the first write to the record. A refused field returns false with the
// block's settings untouched, and the caller keeps the dialog open.
bool storeDialog(DlgHandle &d, TnWindow window, DdeWork &work, DdeBlockRecord *r) {
    Node *node = work.node;
    // A DDEsend's own topic is kept as the empty field when it is too long.
    std::string serverTopic = d.itemText(ID_SERVER_TOPIC);
    // Only the unedited own topic takes this way. A long text typed by hand differs from
    // ddeOwnServerTopic and goes on to fieldFits, which refuses it.
    if (node->kind == KIND_DDE_SEND && serverTopic.size() >= kItemSize && serverTopic == ddeOwnServerTopic(node))
        serverTopic.clear();
    else if (!fieldFits(d, ID_SERVER_TOPIC, "Server|Topic"))
        return false;
    if (d.isItemEnabled(ID_SEND_ITEM) && !fieldFits(d, ID_SEND_ITEM, "Send Item")) return false;
    if (d.isItemEnabled(ID_RECEIVE_ITEM) && !fieldFits(d, ID_RECEIVE_ITEM, "Receive Item")) return false;
    // Both start from the stored values, so a timeout that is disabled or an interval that is
    // unchecked is written back unchanged below.
    double timeout = r->dataTimeout, interval = r->updateInterval;
    if (d.isItemEnabled(ID_TIMEOUT) && readDlgDouble(d, ID_TIMEOUT, &timeout) == FieldRead::Refused) return false;
    if (d.buttonState(ID_CUSTOM_INTERVAL) && readDlgDouble(d, ID_INTERVAL, &interval) == FieldRead::Refused)
        return false;
    int shape = getShapeCombo(window, ID_DIMENSION);
    if (shape < 1) shape = 1;
    r->outputDimension = shape;
    // Going back to dimension 1 only undoes the matrix type; a node of another data type keeps it.
    if (shape > 1)
        node->dataType = T_MAT_DOUBLE;
    else if (node->dataType == T_MAT_DOUBLE)
        node->dataType = T_DOUBLE;
    // Clear both bits, then set those checked. Flags 0x51 with only Synchronous checked become
    // 0x01 and then 0x11.
    r->flags = uint8_t(r->flags & ~(kSynchronous | kCustomInterval));
    if (d.buttonState(ID_SYNCHRONOUS)) r->flags |= kSynchronous;
    if (d.buttonState(ID_CUSTOM_INTERVAL)) r->flags |= kCustomInterval;
    storeField(r->serverTopic, serverTopic);
    if (d.isItemEnabled(ID_SEND_ITEM)) storeField(r->sendItem, d.itemText(ID_SEND_ITEM));
    if (d.isItemEnabled(ID_RECEIVE_ITEM)) storeField(r->receiveItem, d.itemText(ID_RECEIVE_ITEM));
    r->dataTimeout = timeout;
    r->updateInterval = interval;
    if (d.isItemEnabled(ID_POKE)) r->poke = d.buttonState(ID_POKE) ? 1 : 0;

    // The connectors follow the items' ranges.
    DdeConnectorSizes s = ddeConnectorSizes(node->kind, r->sendItem, r->receiveItem, int(node->inputs.count),
                                            int(node->outputs.count), r->outputDimension);
    // The sizes were computed from the items and dimension stored just above, so those writes must
    // stay ahead of the call. The resulting dimension replaces the one chosen in the combo.
    r->severalColumns = s.severalColumns;
    r->outputDimension = s.outputDimension;
    // The item ranges can call for a matrix although the combo said 1, so the type is set again
    // here.
    if (s.outputDimension > 1) node->dataType = T_MAT_DOUBLE;
    setConnectorCounts(node, s.inputs, s.outputs);
    if (s.outputDimension > 1) makeNodeMatrix(node);
    // The picture slot replaces the block's.
    takeTypedPicture(d, work.picture, 0, ID_PICTURE, 0);
    // Runs after takeTypedPicture, so a name typed just before OK is part of what is committed.
    work.picture.commit();
    return true;
}

} // namespace

// WM_INITDIALOG brings the DdeWork pointer in lParam. It is kept as the dialog's user data, from
// which later messages fetch it; a message arriving without it returns 0.
extern "C" intptr_t changeDDEParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<DdeWork *>(d->userData());
    Node *node = work ? work->node : nullptr;
    DdeBlockRecord *r = recordOf(node);
    if (!r) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initDialog(*d, window, *work, r);
        // Zero tells the dialog manager to keep the focus that initDialog set.
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case ID_SERVER_TOPIC:
            if (TN_HIWORD(wParam) == EN_CHANGE) d->enableItem(ID_COPY_LINK, !d->itemText(ID_SERVER_TOPIC).empty());
            return 1;
        case ID_SYNCHRONOUS:
        case ID_CUSTOM_INTERVAL:
            enableTimingFields(*d, node);
            return 1;
        case ID_COPY_LINK: {
            // A send block copies its send item, and so does a KIND_DDE block with Poke checked.
            // In the other cases the receive item goes into the link.
            bool sending = node->kind == KIND_DDE_SEND || (node->kind == KIND_DDE && d->buttonState(ID_POKE));
            std::string item = d->itemText(sending ? ID_SEND_ITEM : ID_RECEIVE_ITEM);
            copyDdeLinkToClipboard(d->itemText(ID_SERVER_TOPIC).c_str(), item.c_str());
            // The copy may just have put a link on the clipboard, so Paste Link is tested again.
            d->enableItem(ID_PASTE_LINK, clipboardHasLink());
            return 1;
        }
        case ID_PASTE_LINK: {
            std::string serverTopic, item;
            // Without a readable link the fields stay as they are.
            if (!pasteDdeLinkFromClipboard(&serverTopic, &item)) return 1;
            d->setItemText(ID_SERVER_TOPIC, serverTopic);
            d->enableItem(ID_COPY_LINK, !serverTopic.empty());
            // Poke alone is not enough: a receive block's record may have it set while its send
            // field is disabled. A send block gets the item through the second test, as its
            // receive field is disabled.
            bool toSend = d->buttonState(ID_POKE) && d->isItemEnabled(ID_SEND_ITEM);
            if (toSend || !d->isItemEnabled(ID_RECEIVE_ITEM))
                d->setItemText(ID_SEND_ITEM, item);
            else
                d->setItemText(ID_RECEIVE_ITEM, item);
            return 1;
        }
        case ID_IMAGE:
            browsePicture(*d, work->picture, 0, ID_PICTURE, 0);
            return 1;
        case ID_PICTURE:
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) takeTypedPicture(*d, work->picture, 0, ID_PICTURE, 0);
            return 1;
        case kHelp:
            showBlockHelp(node);
            return 1;
        case IDCANCEL:
            work->picture.discard();
            d->end(IDCANCEL);
            return 1;
        case IDOK:
            // When a field is refused the dialog stays open for a correction.
            if (storeDialog(*d, window, *work, r)) d->end(IDOK);
            return 1;
        }
        return 0;
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

namespace {

int ddeDialog(Node *node, int) {
    (void)templateRegistered;
    if (!recordOf(node)) return 0;
    DdeWork work;
    // The dialog procedure holds the address of this local, so it is valid only until
    // runBlockDialog returns.
    work.node = node;
    int result = int(runBlockDialog("DDE30", changeDDEParamDlg, reinterpret_cast<intptr_t>(&work)));
    work.picture.discard(); // a dialog closed without an answer loaded nothing for the block
    return result;
}

const bool dialogsRegistered = (registerBlockDialog(KIND_DDE, ddeDialog), registerBlockDialog(KIND_DDE_RECEIVE, ddeDialog),
                                registerBlockDialog(KIND_DDE_SEND, ddeDialog), true);

} // namespace

// The registrations run during static initialization. Calling this function makes the linker keep
// this object file when it comes from a static library.
void registerDdeLinkDialog() {
    (void)dialogsRegistered;
}
