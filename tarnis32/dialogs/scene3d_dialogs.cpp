// "3D Animation Properties", "3D Light Properties" and "Camera 3D
// Properties": the settings of the animation3D, light3D and camera3D
// blocks. Nothing reaches a block before OK.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/world3d_dialog.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 9;
// The templates reuse ids, which works because each belongs to a dialog of its own. kFirstRadio is
// "Directional" for a light and the field of view projection for a camera; kFirstEdit is the mesh
// file or the first camera parameter. The camera uses six ids in a row from kFirstEdit and from
// kFirstLabel, so its labels take 1786 to 1791, just short of kMeshBrowse.
enum : int {
    kCaptionEdit = 1795,
    kColorSwatch = 1796,
    kColorButton = 1797,
    kResetMatrix = 1798,
    kFirstRadio = 1707,
    kPointRadio = 1708,
    kSpotRadio = 1793,
    kOffCenterRadio = 1785,
    kOrthoRadio = 1710,
    kOrthoOffCenterRadio = 1711,
    kFirstEdit = 1589,
    kFirstLabel = 1786,
    kMeshBrowse = 1792,
    kMeshInfo = 1590,
};
// The position in this array is the projection type, so the order matters and the ids themselves
// do not: index 2 is kOffCenterRadio, although its number is the highest.
const int kProjectionRadios[5] = {kFirstRadio, kPointRadio, kOffCenterRadio, kOrthoRadio, kOrthoOffCenterRadio};
// Likewise, the position is the value handed to setTypeSetting: 0 directional, 1 point, 2 spot.
const int kLightRadios[3] = {kFirstRadio, kPointRadio, kSpotRadio};

// Places the buttons from the right edge, so t.cx must be set before the call: a width of 220 puts
// them at 46, 102 and 158, leaving 12 units free. It appends, so it must also follow the
// assignment of t.controls, which would drop the buttons again.
void addButtons(DlgTemplate &t, int y) {
    t.controls.push_back({IDOK, ControlClass::Button, "OK", t.cx - 174, y, 50, 14, tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", t.cx - 118, y, 50, 14});
    t.controls.push_back({kHelp, ControlClass::Button, "Help", t.cx - 62, y, 50, 14});
}

DlgTemplate animationTemplate() {
    DlgTemplate t;
    t.number = 511;
    t.caption = "3D Animation Properties";
    t.cx = 220;
    t.cy = 84;
    t.controls = {
        {-1, ControlClass::Static, "Title", 8, 10, 56, 10},
        {kCaptionEdit, ControlClass::Edit, "", 70, 8, 142, 13},
        {-1, ControlClass::Static, "Background Color", 8, 30, 60, 10},
        {kColorSwatch, ControlClass::Picture, "", 70, 28, 40, 14},
        {kColorButton, ControlClass::Button, " ... ", 114, 28, 20, 14},
        {kResetMatrix, ControlClass::Button, "Reset Matrix", 8, 48, 60, 14},
    };
    addButtons(t, 66);
    return t;
}

DlgTemplate lightTemplate() {
    DlgTemplate t;
    t.number = 513;
    t.caption = "3D Light Properties";
    t.cx = 190;
    t.cy = 88;
    t.controls = {
        {-1, ControlClass::GroupBox, " Light Source Type ", 6, 4, 178, 58},
        {kFirstRadio, ControlClass::Radio, "Directional", 14, 16, 100, 12},
        {kPointRadio, ControlClass::Radio, "Point", 14, 30, 100, 12},
        {kSpotRadio, ControlClass::Radio, "Spot", 14, 44, 100, 12},
    };
    addButtons(t, 70);
    return t;
}

DlgTemplate cameraTemplate() {
    DlgTemplate t;
    t.number = 515;
    t.caption = "Camera 3D Properties";
    t.cx = 300;
    t.cy = 206;
    t.controls = {
        {-1, ControlClass::GroupBox, " Projection Type ", 6, 4, 288, 80},
        {kFirstRadio, ControlClass::Radio, "Perspective based on a field of view", 14, 16, 200, 12},
        {kPointRadio, ControlClass::Radio, "Perspective", 14, 29, 200, 12},
        {kOffCenterRadio, ControlClass::Radio, "Perspective off center", 14, 42, 200, 12},
        {kOrthoRadio, ControlClass::Radio, "Orthogonal", 14, 55, 200, 12},
        {kOrthoOffCenterRadio, ControlClass::Radio, "Orthogonal off center", 14, 68, 200, 12},
        {-1, ControlClass::GroupBox, "Projection Parameters", 6, 88, 288, 96},
    };
    // Labels and edits are made in pairs, with empty labels that showValues fills for the
    // projection type. The last row starts at 100 + 13 * 5 = 165 and ends at 177, inside the group
    // box that closes at 184.
    for (int i = 0; i < 6; ++i) {
        int y = 100 + 13 * i;
        t.controls.push_back({kFirstLabel + i, ControlClass::Static, "", 12, y + 2, 190, 10});
        t.controls.push_back({kFirstEdit + i, ControlClass::Edit, "", 206, y, 80, 12});
    }
    addButtons(t, 188);
    return t;
}

DlgTemplate meshTemplate() {
    DlgTemplate t;
    t.number = 512;
    t.caption = "3D Mesh Properties";
    t.cx = 260;
    t.cy = 132;
    t.controls = {
        {-1, ControlClass::Static, "Mesh (.x) File:", 8, 10, 60, 10},
        {kFirstEdit, ControlClass::Edit, "", 70, 8, 160, 13},
        {kMeshBrowse, ControlClass::Button, " ... ", 234, 8, 20, 13},
        {-1, ControlClass::Static, "Mesh Properties:", 8, 28, 60, 10},
        {kMeshInfo, ControlClass::Edit, "", 70, 26, 184, 80, tn::ui::CS_READ_ONLY | tn::ui::CS_MULTILINE},
    };
    addButtons(t, 112);
    return t;
}

// The comma chain registers the four templates during static initialization. Their numbers 511,
// 512, 513 and 515 are the ones the edit functions name as "#511" and so on.
const bool templatesRegistered = (tn::ui::registerDialogTemplate(animationTemplate()),
                                  tn::ui::registerDialogTemplate(meshTemplate()),
                                  tn::ui::registerDialogTemplate(lightTemplate()),
                                  tn::ui::registerDialogTemplate(cameraTemplate()), true);

// Gives the index within ids, not the control id; with no button checked it falls back to 0, the
// first choice.
int checkedRadio(DlgHandle &d, const int *ids, int count) {
    for (int i = 0; i < count; ++i)
        if (d.buttonState(ids[i]) == BST_CHECKED) return i;
    return 0;
}

// Sets each button, so the old choice is cleared along with setting the new one. An index outside
// the range leaves them unchecked, and checkedRadio would then report 0.
void checkRadio(DlgHandle &d, const int *ids, int count, int index) {
    for (int i = 0; i < count; ++i) d.checkButton(ids[i], i == index ? BST_CHECKED : BST_UNCHECKED);
}

std::string floatText(float v) {
    char buf[32];
    // Six significant digits are kept: 0.78539816 shows as "0.785398", and that rounded number is
    // what readFloat gets back. The longest such text is far shorter than the buffer.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A float from an edit; false (and the message) when it is not a number.
bool readFloat(DlgHandle &d, int id, float *out) {
    std::string text = d.itemText(id);
    char *end = nullptr;
    // strtof stops at the first character that does not fit. "1.5 " is accepted, as trailing
    // blanks are skipped, while "1.5x" leaves end at the x and is refused. The output is written
    // only on success.
    float v = std::strtof(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (text.empty() || !end || *end) {
        winMsg("Please enter a number.");
        d.setFocusItem(id);
        return false;
    }
    *out = v;
    return true;
}

// ---- 3D Animation Properties --------------------------------------------------------

struct AnimationWork {
    std::string caption;
    uint32_t color = 0; // COLORREF: red in the low byte
    // Only a request: the matrices are reset by editAnimation3DProperties after OK.
    bool reset = false;
};

// The work copy arrives as lParam of WM_INITDIALOG and is kept as the dialog's user data, where
// later messages find it. A message that finds no work copy is answered with 0. The other dialog
// procedures here follow the same pattern.
intptr_t animationDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<AnimationWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(kCaptionEdit, work->caption);
        d->setItemColor(kColorSwatch, work->color);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kColorButton: {
            // The picker works on a copy, so a cancelled choice leaves both the work copy and the
            // swatch as they were.
            uint32_t colour = work->color;
            if (runDialogColorPicker(window, &colour) == 1) {
                work->color = colour;
                d->setItemColor(kColorSwatch, colour);
            }
            return 1;
        }
        case kResetMatrix:
            work->reset = true;
            // Nothing sets the request back to false, so once the button is pressed only leaving
            // the dialog without OK avoids the reset.
            d->enableItem(kResetMatrix, false);
            return 1;
        case IDOK:
            work->caption = d->itemText(kCaptionEdit);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    // Commands not handled above, Cancel and Help among them, go on to the shared tail.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int editAnimation3DProperties(Node *node, int) {
    (void)templatesRegistered;
    View3DRecord *rec = animation3DRecord(node);
    CAnim3DView *view = animation3DView(node);
    // A block without a record or a view gets no dialog, and the result is 0.
    if (!rec || !view) return 0;
    AnimationWork work;
    work.caption = rec->caption ? rec->caption : "";
    const gfx3d::ColorValue &c = view->backgroundColor;
    auto byte = [](float v) { return uint32_t(colorComponentByte(v)); };
    // Packs the components with red lowest: pure red becomes 0x0000FF and pure blue 0xFF0000.
    work.color = byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
    int result = int(runBlockDialog("#511", animationDlg, reinterpret_cast<intptr_t>(&work)));
    // Up to here only the work copy has changed, so returning leaves the block untouched.
    if (result != IDOK) return result;
    setAnimation3DCaption(rec, work.caption.c_str());
    // An empty caption is stored in the record, but the window keeps the title it has. The window
    // and the platform function are both optional.
    if (!work.caption.empty() && rec->window && view3DPlatform().setWindowText)
        view3DPlatform().setWindowText(rec->window, work.caption.c_str());
    // The reverse of the packing above: 0x0080FF gives red 1, green 128 / 255, about 0.502, and
    // blue 0. The color has no alpha part, so alpha is set to 1.
    view->backgroundColor = {(work.color & 0xFF) / 255.0f, ((work.color >> 8) & 0xFF) / 255.0f,
                             ((work.color >> 16) & 0xFF) / 255.0f, 1};
    if (work.reset) view->ResetSceneMatrices();
    return result;
}

// ---- 3D Light Properties ------------------------------------------------------------

intptr_t lightDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    // The user data points at the local variable setting of editLight3DProperties, which outlives
    // the dialog because runBlockDialog returns its result only after the dialog ends.
    auto *setting = reinterpret_cast<int *>(d->userData());
    if (!setting) return 0;
    switch (message) {
    case WM_INITDIALOG: checkRadio(*d, kLightRadios, 3, *setting); return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        // The radio buttons are read only here; a change of choice before OK needs no handling.
        case IDOK:
            *setting = checkedRadio(*d, kLightRadios, 3);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int editLight3DProperties(Node *node, int) {
    (void)templatesRegistered;
    CLightObject *light = light3DObject(node);
    if (!light) return 0;
    int setting = light->typeSetting;
    int result = int(runBlockDialog("#513", lightDlg, reinterpret_cast<intptr_t>(&setting)));
    // The setter is used instead of the field, and only after OK.
    if (result == IDOK) light->setTypeSetting(setting);
    return result;
}

// ---- Camera 3D Properties -----------------------------------------------------------

struct CameraWork {
    // A private copy of the camera's settings that keeps the parameters of each projection type,
    // so the user can go back and forth between types without losing them. The last two entries of
    // values, the near and far planes, belong to every type and have no member of their own here.
    float width, height, minX, maxX, minY, maxY, fieldOfView, aspect;
    int type;
    float values[6]; // what the six edits show
    int shown;       // the projection type the edits show
};

struct EditRow {
    const char *label;
    bool enabled;
};

// The labels of edits 1 to 4 for a projection type (null: hidden).
void rowsOf(int type, EditRow rows[4]) {
    // A row can have a label and still be disabled: it is then shown for information, as the
    // aspect ratio is. The number of labelled rows must agree with membersOf, which names the
    // field behind each one.
    switch (type) {
    case kProjectionFov:
        rows[0] = {"Field of view (radians)", true}, rows[1] = {"Aspect ratio", false};
        rows[2] = rows[3] = {nullptr, false};
        return;
    case kProjectionPerspective:
        rows[0] = {"Width at the near view-plane", false}, rows[1] = {"Height at the near view-plane", false};
        rows[2] = rows[3] = {nullptr, false};
        return;
    case kProjectionOrtho:
        rows[0] = {"Width of the view volume", false}, rows[1] = {"Height of the view volume", false};
        rows[2] = rows[3] = {nullptr, false};
        return;
    // Covers the two off-center types, which share the four limits, and any unknown type.
    default:
        rows[0] = {"Minimum X-value of the view volume", true};
        rows[1] = {"Maximum X-value of the view volume", true};
        rows[2] = {"Minimum Y-value of the view volume", true};
        rows[3] = {"Maximum Y-value of the view volume", true};
        return;
    }
}

// The members edits 1 to 4 stand for under a type.
void membersOf(CameraWork &w, int type, float *members[4]) {
    // The perspective and orthogonal types share width and height, so a value carries over between
    // them. A null pointer marks a hidden row and must match a null label in rowsOf.
    switch (type) {
    case kProjectionFov: members[0] = &w.fieldOfView, members[1] = &w.aspect, members[2] = members[3] = nullptr; return;
    case kProjectionPerspective:
    case kProjectionOrtho: members[0] = &w.width, members[1] = &w.height, members[2] = members[3] = nullptr; return;
    default: members[0] = &w.minX, members[1] = &w.maxX, members[2] = &w.minY, members[3] = &w.maxY; return;
    }
}

// Rows without a member keep what values held, and the two plane distances are left alone. Setting
// shown here ties the values to the type they came from, which storeValues relies on.
void loadValues(CameraWork &w, int type) {
    float *members[4];
    membersOf(w, type, members);
    for (int i = 0; i < 4; ++i)
        if (members[i]) w.values[i] = *members[i];
    w.shown = type;
}

void storeValues(CameraWork &w) {
    float *members[4];
    // Uses shown, not type: the numbers belong to the type the edits were filled for, and with the
    // newly chosen type a field of view could end up as a width.
    membersOf(w, w.shown, members);
    for (int i = 0; i < 4; ++i)
        if (members[i]) *members[i] = w.values[i];
}

void showValues(DlgHandle &d, const CameraWork &w) {
    EditRow rows[4];
    rowsOf(w.shown, rows);
    // The edits are reused for each type, so visibility, label and enabled state are set every
    // time. The text of a hidden edit is left as it is.
    for (int i = 0; i < 4; ++i) {
        bool shown = rows[i].label != nullptr;
        d.showItem(kFirstEdit + i, shown);
        d.showItem(kFirstLabel + i, shown);
        d.setItemText(kFirstLabel + i, shown ? rows[i].label : "");
        d.enableItem(kFirstEdit + i, rows[i].enabled);
        if (shown) d.setItemText(kFirstEdit + i, floatText(w.values[i]));
    }
    d.setItemText(kFirstLabel + 4, "Z-value of the near view-plane");
    d.setItemText(kFirstLabel + 5, "Z-value of the far view-plane");
    d.setItemText(kFirstEdit + 4, floatText(w.values[4]));
    d.setItemText(kFirstEdit + 5, floatText(w.values[5]));
}

// The shown edits into the values; false when one is not a number.
bool takeValues(DlgHandle &d, CameraWork &w) {
    EditRow rows[4];
    rowsOf(w.shown, rows);
    // Reading goes into a local array first, so a bad number in the last edit leaves the work copy
    // whole.
    float values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = w.values[i];
        // A hidden edit may hold text left from another type; it is skipped and its old value
        // kept. Disabled edits with a label are read like the others.
        if (i < 4 && !rows[i].label) continue;
        if (!readFloat(d, kFirstEdit + i, &values[i])) return false;
    }
    std::copy(values, values + 6, w.values);
    return true;
}

intptr_t cameraDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *w = reinterpret_cast<CameraWork *>(d->userData());
    if (!w) return 0;
    switch (message) {
    case WM_INITDIALOG:
        checkRadio(*d, kProjectionRadios, 5, w->type);
        loadValues(*w, w->type);
        showValues(*d, *w);
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        for (int i = 0; i < 5; ++i)
            if (id == kProjectionRadios[i]) {
                // The edits are saved under the old type before the new one is loaded. With 0.8
                // typed as field of view, a switch to "Orthogonal" stores 0.8 in fieldOfView, and
                // switching back shows it again. If an edit is not a number, readFloat reports it,
                // none of the edits is taken over, and the type changes all the same.
                if (takeValues(*d, *w)) storeValues(*w);
                w->type = checkedRadio(*d, kProjectionRadios, 5);
                // loadValues must come before showValues, which reads both the numbers and the
                // shown type from the work copy.
                loadValues(*w, w->type);
                showValues(*d, *w);
                return 1;
            }
        switch (id) {
        case IDOK:
            if (!takeValues(*d, *w)) return 1; // the dialog stays open
            // At this point shown still names the type of the edits, so their numbers reach the
            // right members before the dialog ends.
            storeValues(*w);
            w->type = checkedRadio(*d, kProjectionRadios, 5);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int editCamera3DProperties(Node *node, int) {
    (void)templatesRegistered;
    CCameraObject *cam = camera3DObject(node);
    if (!cam) return 0;
    // The initializers go by position and must follow the order of the fields in CameraWork. The
    // four zeros are placeholders for the rows, which loadValues fills at WM_INITDIALOG.
    CameraWork w{cam->width, cam->height, cam->minX, cam->maxX, cam->minY, cam->maxY, cam->fieldOfView,
                 cam->aspect, cam->projectionType, {0, 0, 0, 0, cam->zNear, cam->zFar}, cam->projectionType};
    int result = int(runBlockDialog("#515", cameraDlg, reinterpret_cast<intptr_t>(&w)));
    if (result != IDOK) return result;
    // The whole set is written back, not only the members of the chosen type, so parameters
    // entered for a type the user then left are kept too.
    cam->width = w.width, cam->height = w.height;
    cam->minX = w.minX, cam->maxX = w.maxX, cam->minY = w.minY, cam->maxY = w.maxY;
    cam->fieldOfView = w.fieldOfView, cam->aspect = w.aspect;
    cam->projectionType = w.type;
    // The planes come straight from values, as storeValues handles only the first four entries.
    cam->zNear = w.values[4], cam->zFar = w.values[5];
    return result;
}

// ---- 3D Mesh Properties -------------------------------------------------------------

struct MeshWork {
    // file is the part that can be edited; info is text for display and is never read back.
    std::string file, info;
};

intptr_t meshDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<MeshWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(kFirstEdit, work->file);
        d->setItemText(kMeshInfo, work->info);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kMeshBrowse:
            // The work copy may change here before OK, but editMesh3DProperties uses it only when
            // the result is IDOK.
            work->file = d->itemText(kFirstEdit);
            if (openFileDlg(0, nullptr, "Mesh Files (*.x)|*.x|All Files (*.*)|*.*||", "x", "Open", 0,
                            OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY)) {
                work->file = getFileDlgPath();
                d->setItemText(kFirstEdit, work->file);
            }
            return 1;
        case IDOK:
            // Read again from the edit, since the user may have typed over the path after
            // browsing.
            work->file = d->itemText(kFirstEdit);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int editMesh3DProperties(Node *node, int) {
    (void)templatesRegistered;
    CMeshObject *mesh = mesh3DObject(node);
    if (!mesh) return 0;
    // A block with no mesh loaded shows an empty information box, and the file can still be
    // chosen.
    MeshWork work{mesh->meshFile, mesh->mesh ? meshInfoText(*mesh->mesh) : std::string()};
    int result = int(runBlockDialog("#512", meshDlg, reinterpret_cast<intptr_t>(&work)));
    if (result == IDOK) mesh->setMeshFile(work.file); // a new file loads at the next attach
    return result;
}

// Ties each block kind to its edit function during static initialization. The world block is
// registered here as well, though its dialog comes from world3d_dialog.h.
const bool dialogsRegistered = (registerBlockDialog(kKindAnimation3DBlock, editAnimation3DProperties),
                                registerBlockDialog(kKindMesh3DBlock, editMesh3DProperties),
                                registerBlockDialog(kKindLight3DBlock, editLight3DProperties),
                                registerBlockDialog(kKindCamera3DBlock, editCamera3DProperties),
                                registerBlockDialog(kKindWorld3DBlock, editWorld3DProperties), true);

} // namespace

// The call does no work of its own. If this code sits in a static library, a reference to this
// function makes the linker include it, and with it the static initializers that register the
// templates and dialogs.
void registerScene3DDialogs() { (void)dialogsRegistered; }
