// "3D Plot Properties": the plot3D block's Options, Axes, Lighting and
// Appearance pages, and the Save Data and Save Mesh commands of its view.
// Nothing reaches the block before OK.
#include "tarnis32/dialogs/plot3d_sheet.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_exchange.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/spot_cone_picture.h"
#include "tarnis32/dialogs/template_sheet.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/anim3d_view.h"
#include "tarnis32/view3d/plot3d_colors.h"
#include "tarnis32/view3d/plot3d_files.h"
#include "tarnis32/view3d/plot3d_view.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgExchange;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

using gfx3d::ColorValue;

// COLORREF: red in the low byte.
uint32_t toColorRef(const ColorValue &c) {
    return uint32_t(colorComponentByte(c.r)) | uint32_t(colorComponentByte(c.g)) << 8 |
           uint32_t(colorComponentByte(c.b)) << 16;
}
ColorValue fromColorRef(uint32_t c) {
    // 0x00FF0000 gives r 0, g 0, b 1, since blue sits in bits 16 to 23. Alpha comes back as 1,
    // whatever it was before toColorRef() dropped it.
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, 1};
}

// The position in ids of the first checked button, or -1 when none is checked. Callers store this
// position as a setting, so the order of the ids gives the stored number its meaning: {1707, 1760,
// 1708, 1710} with 1708 checked gives 2.
int radioIndex(DlgHandle &d, std::initializer_list<int> ids) {
    int i = 0;
    for (int id : ids) {
        if (d.buttonState(id)) return i;
        ++i;
    }
    return -1;
}
// The reverse of radioIndex(): checks the button at position index and unchecks the others. An
// index outside the list, such as -1, leaves them all unchecked.
void setRadio(DlgHandle &d, std::initializer_list<int> ids, int index) {
    int i = 0;
    for (int id : ids) d.checkButton(id, i++ == index ? 1 : 0);
}

// The ids are unique only within one page: 1708 is Surface Matrix on Options, Perimeter on Axes
// and Dots on a waterfall's Appearance page. A handler can read an id only in the context of its
// own page.
void control(DlgTemplate &t, int id, ControlClass cls, const char *text, int x, int y, int cx, int cy,
             uint32_t style = 0) {
    t.controls.push_back({id, cls, text, x, y, cx, cy, style});
}
// For texts no handler needs to reach, hence the id -1. A caption that is greyed or hidden goes
// through control() with an id of its own.
void label(DlgTemplate &t, const char *text, int x, int y, int cx) {
    t.controls.push_back({-1, ControlClass::Static, text, x, y, cx, 10});
}
// A row at x = 8 puts the swatch at 70 and the button at 104, the same columns as the rows
// waterfallTemplate() places itself.
void colorRow(DlgTemplate &t, const char *text, int swatch, int button, int x, int y) {
    label(t, text, x, y + 2, 60);
    control(t, swatch, ControlClass::Picture, "", x + 62, y, 30, 14);
    control(t, button, ControlClass::Button, " ... ", x + 96, y, 20, 14);
}

constexpr int kStyleRadios[3] = {1723, 1726, 1811};
constexpr int kInputRadios[4] = {1707, 1760, 1708, 1710};

// The radio ids must stay in step with the lists in OptionsPage, whose order yields the style and
// input mode numbers. CS_GROUP marks the first radio of each of the two sets.
DlgTemplate optionsTemplate() {
    DlgTemplate t;
    t.number = 507;
    t.caption = "Options";
    t.cx = 260, t.cy = 200;
    label(t, "Title:", 8, 10, 30);
    control(t, 1722, ControlClass::Edit, "", 40, 8, 210, 13);
    control(t, -1, ControlClass::GroupBox, "Plot Type", 8, 28, 80, 60);
    control(t, 1723, ControlClass::Radio, "Surface", 14, 40, 60, 10, tn::ui::CS_GROUP);
    control(t, 1726, ControlClass::Radio, "Curve", 14, 54, 60, 10);
    control(t, 1811, ControlClass::Radio, "Waterfall", 14, 68, 60, 10);
    control(t, -1, ControlClass::GroupBox, "Input", 96, 28, 156, 60);
    control(t, 1707, ControlClass::Radio, "Matrix", 102, 38, 140, 10, tn::ui::CS_GROUP);
    control(t, 1760, ControlClass::Radio, "Datapoint ( 3 x 1  vector )", 102, 50, 140, 10);
    control(t, 1708, ControlClass::Radio, "Surface Matrix ( 3 x Size  matrix )", 102, 62, 148, 10);
    control(t, 1710, ControlClass::Radio, "Vector", 102, 74, 140, 10);
    control(t, 1764, ControlClass::Static, "Mesh Dimensions:", 8, 98, 64, 10);
    control(t, 1727, ControlClass::Edit, "", 74, 96, 30, 13);
    control(t, 1711, ControlClass::UpDown, "", 104, 96, 10, 13);
    control(t, 1765, ControlClass::Static, "by", 118, 98, 12, 10);
    control(t, 1729, ControlClass::Edit, "", 132, 96, 30, 13);
    control(t, 1712, ControlClass::UpDown, "", 162, 96, 10, 13);
    control(t, 1766, ControlClass::Static, "Actual:", 8, 118, 40, 10);
    control(t, 1713, ControlClass::Edit, "", 50, 116, 50, 13, tn::ui::CS_READ_ONLY);
    control(t, 1767, ControlClass::Static, "Max:", 108, 118, 24, 10);
    control(t, 1714, ControlClass::Edit, "", 134, 116, 50, 13);
    control(t, 1768, ControlClass::Static, "Max Plotted Samples:", 8, 138, 80, 10);
    control(t, 1715, ControlClass::Edit, "", 90, 136, 40, 13);
    control(t, 1731, ControlClass::CheckBox, "External Trigger", 140, 138, 80, 10);
    control(t, 1719, ControlClass::Button, "Save Data to File", 8, 170, 76, 14);
    control(t, 1720, ControlClass::Button, "Save Mesh to File", 90, 170, 76, 14);
    control(t, 1721, ControlClass::Button, "Reset Matrix", 172, 170, 76, 14);
    return t;
}

DlgTemplate axesTemplate() {
    DlgTemplate t;
    t.number = 508;
    t.caption = "Axes";
    t.cx = 260, t.cy = 200;
    control(t, 1709, ControlClass::Radio, "None", 8, 8, 50, 10, tn::ui::CS_GROUP);
    control(t, 1741, ControlClass::Radio, "Corner", 62, 8, 50, 10);
    control(t, 1708, ControlClass::Radio, "Perimeter", 116, 8, 60, 10);
    control(t, 1755, ControlClass::CheckBox, "Show Box", 8, 26, 60, 10);
    control(t, 1756, ControlClass::Picture, "", 70, 24, 30, 14);
    control(t, 1757, ControlClass::Button, " ... ", 104, 24, 20, 14);
    control(t, 1758, ControlClass::CheckBox, "Grid Lines", 130, 26, 60, 10);
    control(t, 1759, ControlClass::Picture, "", 192, 24, 30, 14);
    control(t, 1745, ControlClass::Button, " ... ", 226, 24, 20, 14);
    control(t, 1734, ControlClass::CheckBox, "Fixed Bounds", 8, 44, 80, 10);
    // The headings take 1765 to 1767 and the row captions 1768 to 1771, one unbroken run that
    // AxesPage::enable() greys with a single loop.
    const char *columns[3] = {"X Axis", "Y Axis", "Z Axis"};
    for (int i = 0; i < 3; ++i) control(t, 1765 + i, ControlClass::Static, columns[i], 70 + 60 * i, 60, 56, 10);
    const char *rows[4] = {"Upper Bound", "Lower Bound", "Label", "Color"};
    for (int i = 0; i < 4; ++i) control(t, 1768 + i, ControlClass::Static, rows[i], 8, 76 + 20 * i, 58, 10);
    for (int i = 0; i < 3; ++i) {
        // Column i has the row's first id plus i, and AxesPage::exchange() binds the fields by the
        // same sums: the lower bound of Y is 1738 + 1 = 1739.
        control(t, 1735 + i, ControlClass::Edit, "", 70 + 60 * i, 74, 56, 13);
        control(t, 1738 + i, ControlClass::Edit, "", 70 + 60 * i, 94, 56, 13);
        control(t, 1595 + i, ControlClass::Edit, "", 70 + 60 * i, 114, 56, 13);
    }
    // The ids do not run left to right. The middle column, the user's Y, has 1600 and 1746, which
    // AxesPage ties to axes[2], the view's z axis.
    const int swatches[3] = {1598, 1600, 1599}, buttons[3] = {1748, 1746, 1747};
    for (int i = 0; i < 3; ++i) {
        control(t, swatches[i], ControlClass::Picture, "", 70 + 60 * i, 134, 30, 14);
        control(t, buttons[i], ControlClass::Button, " ... ", 104 + 60 * i, 134, 20, 14);
    }
    return t;
}

DlgTemplate lightingTemplate() {
    DlgTemplate t;
    t.number = 509;
    t.caption = "Lighting";
    t.cx = 260, t.cy = 200;
    control(t, 1714, ControlClass::CheckBox, "Enable Diffuse Lighting", 8, 8, 110, 10);
    control(t, 1776, ControlClass::Static, "Light Color", 8, 26, 50, 10);
    control(t, 1594, ControlClass::Picture, "", 60, 24, 30, 14);
    control(t, 1747, ControlClass::Button, " ... ", 94, 24, 20, 14);
    control(t, 1780, ControlClass::CheckBox, "Setup Light", 130, 26, 70, 10);
    control(t, 1710, ControlClass::Radio, "Point", 8, 44, 50, 10, tn::ui::CS_GROUP);
    control(t, 1773, ControlClass::Radio, "Spot", 62, 44, 50, 10);
    control(t, 1775, ControlClass::Radio, "Directional", 116, 44, 60, 10);
    const char *xyz[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) control(t, 1777 + i, ControlClass::Static, xyz[i], 90 + 50 * i, 60, 40, 10);
    control(t, 1787, ControlClass::Static, "Light Position", 8, 76, 78, 10);
    control(t, 1788, ControlClass::Static, "Light Direction", 8, 96, 78, 10);
    for (int i = 0; i < 3; ++i) {
        control(t, 1596 + i, ControlClass::Edit, "", 90 + 50 * i, 74, 46, 13);
        control(t, 1591 + i, ControlClass::Edit, "", 90 + 50 * i, 94, 46, 13);
    }
    control(t, 1789, ControlClass::Static, "Range", 8, 116, 78, 10);
    control(t, 1599, ControlClass::Edit, "", 90, 114, 96, 13);
    control(t, 1790, ControlClass::Static, "Phi (degrees)", 8, 136, 78, 10);
    control(t, 1600, ControlClass::Edit, "", 90, 134, 46, 13);
    control(t, 1791, ControlClass::Static, "Theta (degrees)", 8, 156, 78, 10);
    control(t, 1601, ControlClass::Edit, "", 90, 154, 46, 13);
    control(t, 1715, ControlClass::CheckBox, "Inverse Face Normal Orientation", 8, 178, 150, 10);
    // Starts hidden; LightingPage::enable() shows it only for a spot light with lighting on.
    control(t, 1828, ControlClass::Picture, "", 200, 120, 50, 50, tn::ui::CS_HIDDEN);
    return t;
}

// The two radios named Solid belong to different sets: 1830 is a surface style, 1742 a colour
// mode.
DlgTemplate surfaceTemplate() {
    DlgTemplate t;
    t.number = 531;
    t.caption = "Appearance";
    t.cx = 260, t.cy = 200;
    control(t, 1830, ControlClass::Radio, "Solid", 8, 8, 50, 10, tn::ui::CS_GROUP);
    control(t, 1724, ControlClass::Radio, "Solid with Edges", 62, 8, 80, 10);
    control(t, 1725, ControlClass::Radio, "Wireframe", 146, 8, 56, 10);
    control(t, 1831, ControlClass::Radio, "Dots", 206, 8, 40, 10);
    control(t, 1707, ControlClass::Radio, "Map", 8, 28, 50, 10, tn::ui::CS_GROUP);
    control(t, 1742, ControlClass::Radio, "Solid", 62, 28, 50, 10);
    control(t, 1784, ControlClass::Button, "More...", 120, 26, 50, 14);
    colorRow(t, "Color", 1832, 1833, 8, 48);
    colorRow(t, "Edge Color", 1595, 1748, 8, 68);
    colorRow(t, "Background Color", 1834, 1835, 8, 88);
    return t;
}

DlgTemplate curveTemplate() {
    DlgTemplate t;
    t.number = 517;
    t.caption = "Appearance";
    t.cx = 260, t.cy = 200;
    control(t, 1836, ControlClass::Radio, "Line", 8, 8, 50, 10, tn::ui::CS_GROUP);
    control(t, 1837, ControlClass::Radio, "Dots", 62, 8, 50, 10);
    label(t, "Input Pin", 8, 30, 40);
    control(t, 1762, ControlClass::ComboList, "", 50, 28, 40, 100);
    colorRow(t, "Color", 1589, 1749, 100, 28);
    control(t, 1714, ControlClass::CheckBox, "Thick Line", 8, 50, 80, 10);
    colorRow(t, "Background Color", 1590, 1746, 8, 70);
    return t;
}

// The texts Line and Plane have ids, unlike those of colorRow(), because AppearancePage::enable()
// shows them only in the Planes style.
DlgTemplate waterfallTemplate() {
    DlgTemplate t;
    t.number = 518;
    t.caption = "Appearance";
    t.cx = 260, t.cy = 200;
    control(t, 1707, ControlClass::Radio, "Curves", 8, 8, 50, 10, tn::ui::CS_GROUP);
    control(t, 1708, ControlClass::Radio, "Dots", 62, 8, 50, 10);
    control(t, 1805, ControlClass::Radio, "Planes", 116, 8, 50, 10);
    control(t, 1710, ControlClass::Radio, "Surface", 170, 8, 50, 10);
    control(t, 1711, ControlClass::Radio, "Map", 8, 28, 50, 10, tn::ui::CS_GROUP);
    control(t, 1799, ControlClass::Radio, "Solid", 62, 28, 50, 10);
    control(t, 1800, ControlClass::Button, "More...", 120, 26, 50, 14);
    control(t, 1808, ControlClass::Static, "Line", 8, 50, 60, 10);
    control(t, 1801, ControlClass::Picture, "", 70, 48, 30, 14);
    control(t, 1802, ControlClass::Button, " ... ", 104, 48, 20, 14);
    control(t, 1809, ControlClass::Static, "Plane", 8, 70, 60, 10);
    control(t, 1803, ControlClass::Picture, "", 70, 68, 30, 14);
    control(t, 1804, ControlClass::Button, " ... ", 104, 68, 20, 14);
    colorRow(t, "Background Color", 1806, 1807, 8, 90);
    return t;
}

DlgTemplate mappingTemplate() {
    DlgTemplate t;
    t.number = 510;
    t.caption = "Mapping Color Setup";
    t.cx = 200, t.cy = 90;
    label(t, "Sat:", 8, 10, 20);
    control(t, 1589, ControlClass::Edit, "", 30, 8, 40, 13);
    control(t, 1781, ControlClass::UpDown, "", 70, 8, 10, 13);
    label(t, "Lum:", 88, 10, 20);
    control(t, 1590, ControlClass::Edit, "", 110, 8, 40, 13);
    control(t, 1782, ControlClass::UpDown, "", 150, 8, 10, 13);
    control(t, 1783, ControlClass::Picture, "", 8, 30, 184, 20);
    control(t, IDOK, ControlClass::Button, "OK", 86, 68, 50, 14, tn::ui::CS_DEFAULT);
    control(t, IDCANCEL, ControlClass::Button, "Cancel", 142, 68, 50, 14);
    return t;
}

struct MappingWork {
    int saturation, luminance;
};

// Binds the fields to w by pointer, for loading and storing alike. Saturation starts at 1 and
// luminance at 0, the same limits the arrows get in mappingDlg().
DlgExchange mappingExchange(MappingWork *w) {
    DlgExchange ex;
    ex.integer(1590, &w->luminance, 0, 240).integer(1589, &w->saturation, 1, 240);
    return ex;
}

// The colour map on the bar: every pixel column x in the hue x.
void paintColorMapBar(DlgHandle &d) {
    // Only the Qt handle has a widget to draw on. With another handle, or while the label has no
    // size, nothing is painted.
    auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(&d);
    auto *label = qt ? qobject_cast<QLabel *>(qt->itemWidget(1783)) : nullptr;
    if (!label || label->width() < 1 || label->height() < 1) return;
    // Reads the fields' text and not MappingWork, so the bar follows typing that has not been
    // accepted yet. An empty field reads as 0 through atoi, and a number too large, such as 999,
    // is cut to 240.
    const int luminance = std::clamp(std::atoi(d.itemText(1590).c_str()), 0, 240);
    const int saturation = std::clamp(std::atoi(d.itemText(1589).c_str()), 0, 240);
    QImage bar(label->width(), label->height(), QImage::Format_RGB32);
    for (int x = 0; x < bar.width(); ++x) {
        const Plot3DRgb c = hlsToRgb(x, luminance, saturation);
        const QRgb rgb = qRgb(colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
        for (int y = 0; y < bar.height(); ++y) bar.setPixel(x, y, rgb);
    }
    label->setPixmap(QPixmap::fromImage(bar));
}

intptr_t mappingDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The pointer arrives with WM_INITDIALOG and is kept as user data. A message that comes
    // earlier finds null below and is ignored.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<MappingWork *>(d->userData());
    if (!work) return 0;
    if (message == WM_INITDIALOG) {
        d->setUpDownRange(1781, 1, 240);
        d->setUpDownRange(1782, 0, 240);
        mappingExchange(work).load(*d);
        paintColorMapBar(*d);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    if ((TN_LOWORD(wParam) == 1589 || TN_LOWORD(wParam) == 1590) && TN_HIWORD(wParam) == EN_CHANGE) {
        paintColorMapBar(*d);
        return 1;
    }
    switch (TN_LOWORD(wParam)) {
    case IDOK: {
        // Stored into a copy first: when a number is refused the dialog stays open and *work keeps
        // its old values, whatever store() had already written.
        MappingWork entered = *work;
        std::string text;
        if (!mappingExchange(&entered).store(*d, &text)) {
            mBox(MB_OK | MB_ICONEXCLAMATION, "%s", text.c_str());
            return 1;
        }
        *work = entered;
        d->end(IDOK);
        return 1;
    }
    case IDCANCEL: d->end(IDCANCEL); return 1;
    }
    return 0;
}

// "Mapping Color Setup": true with the new values on OK.
bool runMappingDialog(int *saturation, int *luminance) {
    // The local static registers the template on the first call only. Its number, 510, matches the
    // name passed to runBlockDialog() below.
    static const bool registered = tn::ui::registerDialogTemplate(mappingTemplate());
    (void)registered;
    // Works on a local copy, so Cancel leaves the caller's values alone. The callers pass fields
    // of the sheet's working settings, so even OK here reaches the block only through writeBack().
    MappingWork work{*saturation, *luminance};
    if (runBlockDialog("#510", mappingDlg, reinterpret_cast<intptr_t>(&work)) != IDOK) return false;
    *saturation = work.saturation, *luminance = work.luminance;
    return true;
}

// ---- The sheet --------------------------------------------------------------------

class Plot3DSheet : public TemplateSheet {
public:
    // Reads rec at once, so the block must have a plot3D record; editPlot3DProperties() checks
    // that first. The settings are copied by value, and the record stays as it is until
    // writeBack().
    Plot3DSheet(Node *block) : TemplateSheet("3D Plot Properties"), block(block), rec(plot3DRecord(block)) {
        work = rec->settings;
        caption = rec->caption ? rec->caption : "";
        trigger = (rec->options & kPlot3DExternalTrigger) ? 1 : 0;
    }
    Node *block;
    Plot3DRecord *rec;
    Plot3DSettings work; // what the pages show and change
    std::string caption;
    int trigger = 0;
    // Belongs to the view and not to the record: taken from the view when the sheet opens and
    // given back by writeBack().
    int setupLight = 0;
    // Only a request, which writeBack() passes on to the view.
    bool resetView = false;
    // Indexed by plot style, so OptionsPage can swap in the page of the style just chosen. The
    // pages are locals of editPlot3DProperties() and must live until the sheet has run.
    SheetPage *appearance[3] = {}; // Surface, Curve, Waterfall
};

// The base of the sheet's pages. Radio choices and colours are put into w by the page's own code;
// whatever a DlgExchange binds is stored when the page is left or OK is pressed, partly in w or
// the sheet and partly in fields of the page. writeBack() joins these sources.
class Plot3DPage : public SheetPage {
public:
    Plot3DPage(DlgTemplate t, Plot3DSheet *s) : SheetPage(std::move(t)), sheet3d(s), w(s->work) {}
    Plot3DSheet *sheet3d;
    // A reference to the sheet's one working copy, so AxesPage sees a style chosen on OptionsPage,
    // and a page must not be used after its sheet is gone.
    Plot3DSettings &w;
    bool inited = false; // the page was shown: its fields hold the user's values
    // The page's colour swatches and the colours they show.
    virtual std::vector<std::pair<int, const ColorValue *>> swatches() { return {}; }
    // The colours are read through pointers on each call, so a swatch shows the present value; on
    // the Curve page that is the colour of the pin selected at the time.
    void paintSwatches(DlgHandle &d) {
        for (const auto &[id, colour] : swatches()) d.setItemColor(id, toColorRef(*colour));
    }
    // Picks a colour with the colour dialog; its swatch shows it.
    void pick(DlgHandle &d, ColorValue *colour) {
        // Unless the picker answers 1 the colour is not written at all, so it keeps its exact
        // float values and its alpha.
        uint32_t ref = toColorRef(*colour);
        if (runDialogColorPicker(d.window(), &ref) == 1) *colour = fromColorRef(ref);
        paintSwatches(d);
    }
    // False means the page may not be left, and the user has already been told why. The pages
    // return it from onKillActive() and onOK().
    bool pullExchange(DlgHandle &d, DlgExchange ex) {
        std::string message;
        if (ex.store(d, &message)) return true;
        mBox(MB_OK | MB_ICONEXCLAMATION, "%s", message.c_str());
        return false;
    }
};

// The style chosen here governs the rest of the sheet: it limits the input modes, decides which
// fields count and swaps the last page.
class OptionsPage : public Plot3DPage {
public:
    using Plot3DPage::Plot3DPage;
    // Kept on the page and not in w. editPlot3DProperties() replaces the 50s with the record's
    // mesh size before the sheet runs, and writeBack() copies the entered size to the record.
    int rows = 50, cols = 50;
    DlgExchange exchange() {
        DlgExchange ex;
        ex.text(1722, &sheet3d->caption, kPlot3DLabelMax)
            .integer(1714, &w.maxSamples, 0, INT32_MAX)
            .integer(1715, &w.maxCurves, 2, 255)
            .check(1731, &sheet3d->trigger);
        // A waterfall does not use the mesh fields, so they are neither checked nor stored then,
        // and a leftover bad number in a greyed field does not hold up OK.
        if (w.style != kPlot3DWaterfall) ex.integer(1727, &rows, 2, 255).integer(1729, &cols, 2, 255);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        inited = true;
        exchange().load(d);
        // Set by hand because exchange() leaves these two out for a waterfall, and they need their
        // numbers in case the user switches to another style.
        d.setItemText(1727, std::to_string(rows));
        d.setItemText(1729, std::to_string(cols));
        CPlot3DView *view = plot3DView(sheet3d->block);
        // Counts the vertices the view holds now, not the dimensions being entered. Without a view
        // or a mesh it is 0.
        d.setItemText(1713, std::to_string(view && view->hasMesh() ? view->mesh.vertices.size() : 0));
        setRadio(d, {1723, 1726, 1811}, w.style);
        setRadio(d, {1707, 1760, 1708, 1710}, w.inputMode);
        onSetActive(d);
    }
    void onSetActive(DlgHandle &d) override {
        enable(d);
        for (int arrows : {1711, 1712}) d.setUpDownRange(arrows, 2, 255);
    }
    // Brings the page in line with w.style. It may change w.inputMode as well, so it must run
    // after a new style has been set.
    void enable(DlgHandle &d) {
        const int style = w.style;
        // Vector is an input for waterfalls only. After a switch from Waterfall to Surface the
        // mode falls back to Matrix, and the radios are then set again from w.
        if (style != kPlot3DWaterfall && w.inputMode == kPlot3DVector) w.inputMode = kPlot3DMatrix;
        setRadio(d, {1707, 1760, 1708, 1710}, w.inputMode);
        // Matrix and Surface Matrix go with a surface, Datapoint with a surface or a curve, Vector
        // with a waterfall.
        for (int id : {1764, 1727, 1765, 1729, 1707, 1708}) d.enableItem(id, style == kPlot3DSurface);
        d.enableItem(1760, style != kPlot3DWaterfall);
        d.enableItem(1710, style == kPlot3DWaterfall);
        for (int id : {1766, 1713, 1767, 1714}) d.enableItem(id, style == kPlot3DCurve);
        d.enableItem(1720, style != kPlot3DCurve);
        for (int id : {1768, 1715}) d.enableItem(id, style == kPlot3DWaterfall);
    }
    void onCommand(DlgHandle &d, int id, int) override {
        // Turns the id into the style number, which also indexes appearance[]; -1 means the
        // command came from another control.
        int style = id == 1723 ? 0 : id == 1726 ? 1 : id == 1811 ? 2 : -1;
        if (style >= 0) {
            // A dimension out of range starts again at 50.
            for (int edit : {1727, 1729}) {
                // Text that is no number reads as 0 and so becomes 50 too.
                int v = std::atoi(d.itemText(edit).c_str());
                if (v < 2 || v > 255) d.setItemText(edit, "50");
            }
            w.style = style;
            // Curve and Waterfall each impose one mode. Surface imposes none: coming from Curve it
            // keeps Datapoint, and coming from Waterfall enable() turns Vector into Matrix.
            if (style == kPlot3DCurve) w.inputMode = kPlot3DDatapoint;
            if (style == kPlot3DWaterfall) w.inputMode = kPlot3DVector;
            enable(d);
            // The last page is the chosen style's Appearance page.
            if (SheetPage *look = sheet3d->appearance[style]) sheet3d->replacePage(int(sheet3d->pages().size()) - 1, look);
            return;
        }
        // The mode is the position of the checked radio. It is taken only when one of the four
        // sent the command, as those of the other controls pass here too.
        int mode = radioIndex(d, {1707, 1760, 1708, 1710});
        if ((id == 1707 || id == 1760 || id == 1708 || id == 1710) && mode >= 0) w.inputMode = mode;
        CPlot3DView *view = plot3DView(sheet3d->block);
        // Both save commands write what the view holds, without the changes still pending in the
        // sheet.
        if (id == 1719 && view) savePlot3DData(d.window(), view);
        if (id == 1720 && view) savePlot3DMesh(d.window(), view);
        // The view is not touched yet: the flag waits for writeBack(), and the button is greyed
        // because the request needs making only once.
        if (id == 1721) {
            sheet3d->resetView = true;
            d.enableItem(1721, false);
        }
    }
    bool onKillActive(DlgHandle &d) override {
        if (!pullExchange(d, exchange())) return false;
        // Each dimension may go up to 255, so the product needs a limit of its own: 255 by 128 is
        // 32640 and passes, 255 by 129 is 32895 and is refused.
        if (w.style != kPlot3DWaterfall && long(rows) * long(cols) >= 32768) {
            mBox(MB_OK, "Too many datapoints. The product of two mesh dimensions cannot exceed 32767.");
            return false;
        }
        return true;
    }
    bool onOK(DlgHandle &d) override { return onKillActive(d); }
};

// The page's arrays are in the user's column order, and kViewAxis turns a column into an index of
// w.axes. Column 1, the user's Y, is axes[2]; a bound or label stored without this step would land
// on the wrong axis.
class AxesPage : public Plot3DPage {
public:
    using Plot3DPage::Plot3DPage;
    // Columns X, Y, Z of the user: the view's x, z and y axes.
    static constexpr int kViewAxis[3] = {0, 2, 1};
    // Page copies of the settings. writeBack() takes them only when inited is set; otherwise these
    // zeros would wipe out the record's bounds.
    int box = 0, grid = 0, fixed = 0;
    double upper[3] = {}, lower[3] = {};
    std::string labels[3];
    DlgExchange exchange() {
        DlgExchange ex;
        ex.check(1755, &box).check(1758, &grid).check(1734, &fixed);
        for (int i = 0; i < 3; ++i) ex.number(1735 + i, &upper[i]).number(1738 + i, &lower[i]).text(1595 + i, &labels[i], kPlot3DLabelMax);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        inited = true;
        // For a waterfall, column 1 is then filled from the curve count: with maxCurves at 10 the
        // user's Y runs from 0 to 9. writeBack() does not store the bounds of that column.
        box = w.showBox, grid = w.gridLines, fixed = w.fixedBounds;
        for (int i = 0; i < 3; ++i) {
            const Plot3DAxis &a = w.axes[kViewAxis[i]];
            upper[i] = a.upper, lower[i] = a.lower, labels[i] = a.label;
        }
        // A waterfall's depth counts its curves.
        if (w.style == kPlot3DWaterfall) lower[1] = 0, upper[1] = w.maxCurves - 1;
        exchange().load(d);
        setRadio(d, {1709, 1741, 1708}, w.axesStyle);
        enable(d);
        paintSwatches(d);
    }
    std::vector<std::pair<int, const ColorValue *>> swatches() override {
        return {{1756, &w.box}, {1759, &w.grid}, {1598, &w.axes[0].color}, {1600, &w.axes[2].color},
                {1599, &w.axes[1].color}};
    }
    void enable(DlgHandle &d) {
        const bool any = w.axesStyle != 0;
        // The box does not depend on the axes, so its colour button follows its own check box
        // alone.
        d.enableItem(1757, d.buttonState(1755) != 0);
        for (int id = 1765; id <= 1771; ++id) d.enableItem(id, any);
        for (int id : {1734, 1735, 1736, 1737, 1738, 1739, 1740, 1595, 1596, 1597, 1598, 1599, 1600, 1746, 1747, 1748})
            d.enableItem(id, any);
        // Grid lines go with Corner axes (style 1) only, and their colour button also needs the
        // check box ticked.
        for (int id : {1758, 1759}) d.enableItem(id, w.axesStyle == 1);
        d.enableItem(1745, w.axesStyle == 1 && d.buttonState(1758) != 0);
    }
    void onCommand(DlgHandle &d, int id, int) override {
        switch (id) {
        case 1709:
        case 1708:
            // None is 0 and Perimeter is 2. Neither has grid lines, so that tick is removed before
            // enable() reads it, and None clears Fixed Bounds too.
            w.axesStyle = id == 1709 ? 0 : 2;
            d.checkButton(1758, 0);
            if (id == 1709) d.checkButton(1734, 0);
            enable(d);
            return;
        case 1741: w.axesStyle = 1, enable(d); return;
        case 1755:
        case 1758: enable(d); return;
        case 1757: pick(d, &w.box); return;
        case 1745: pick(d, &w.grid); return;
        case 1748: pick(d, &w.axes[0].color); return;
        case 1746: pick(d, &w.axes[2].color); return;
        case 1747: pick(d, &w.axes[1].color); return;
        }
    }
    bool onKillActive(DlgHandle &d) override { return pullExchange(d, exchange()); }
    bool onOK(DlgHandle &d) override { return onKillActive(d); }
};

// Position and direction are held in the user's order, and y and z change places on the way in and
// out. Colour and light type go into w, while the page's other fields reach the settings only
// through writeBack().
class LightingPage : public Plot3DPage {
public:
    using Plot3DPage::Plot3DPage;
    int diffuse = 0, inverse = 0;
    double position[3] = {}, direction[3] = {}, range = 0;
    int phi = 0, theta = 0;
    // Theta is left out because its upper limit is phi, which is known only once this exchange has
    // been stored.
    DlgExchange exchange() {
        DlgExchange ex;
        ex.check(1714, &diffuse).check(1780, &sheet3d->setupLight).check(1715, &inverse);
        for (int i = 0; i < 3; ++i) ex.number(1596 + i, &position[i]).number(1591 + i, &direction[i]);
        ex.number(1599, &range).integer(1600, &phi, 0, 180);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        inited = true;
        diffuse = w.diffuseLighting, inverse = w.inverseNormals;
        // The user's X, Y, Z are the view's x, z, y.
        const gfx3d::Vector3 &p = w.lightPosition, &r = w.lightDirection;
        // The user's Y is the view's z: a light at (1, 2, 3) in the view shows as X 1, Y 3, Z 2.
        position[0] = p.x, position[1] = p.z, position[2] = p.y;
        direction[0] = r.x, direction[1] = r.z, direction[2] = r.y;
        range = w.lightRange, phi = w.spotPhi, theta = w.spotTheta;
        exchange().load(d);
        d.setItemText(1601, std::to_string(theta));
        setRadio(d, {1710, 1773, 1775}, w.lightType);
        // The picture depends on the frame's size and not on the angles, so a change of phi or
        // theta needs no repaint.
        paintSpotCone(d);
        enable(d);
        paintSwatches(d);
    }
    std::vector<std::pair<int, const ColorValue *>> swatches() override { return {{1594, &w.lightColor}}; }
    void enable(DlgHandle &d) {
        const bool lit = d.buttonState(1714) != 0;
        const int type = radioIndex(d, {1710, 1773, 1775});
        for (int id : {1747, 1710, 1773, 1775, 1780, 1776, 1777, 1778, 1779}) d.enableItem(id, lit);
        // Direction applies to Spot and Directional, position and range to Point and Spot, and the
        // two cone angles to Spot alone. With lighting off they are all greyed.
        for (int id : {1591, 1592, 1593, 1788}) d.enableItem(id, lit && type != 0);
        for (int id : {1596, 1597, 1598, 1787, 1599, 1789}) d.enableItem(id, lit && type != 2);
        for (int id : {1600, 1601, 1790, 1791}) d.enableItem(id, lit && type == 1);
        d.showItem(1828, lit && type == 1);
    }
    // The cone picture in its frame (the Qt page; the fake has no pixels).
    static void paintSpotCone(DlgHandle &d) {
        auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(&d);
        auto *frame = qt ? qobject_cast<QLabel *>(qt->itemWidget(1828)) : nullptr;
        if (!frame) return;
        const QRect inside = frame->contentsRect();
        frame->setPixmap(QPixmap::fromImage(spotConePicture(inside.width(), inside.height())));
    }
    void onCommand(DlgHandle &d, int id, int) override {
        // Without diffuse lighting there is no light to set up, so the tick is removed before
        // enable() greys its box.
        if (id == 1714 && !d.buttonState(1714)) d.checkButton(1780, 0);
        if (id == 1714 || id == 1710 || id == 1773 || id == 1775) enable(d);
        if (id == 1747) pick(d, &w.lightColor);
    }
    bool onKillActive(DlgHandle &d) override {
        // Phi must be stored first, as it limits theta: with phi at 40 a theta of 45 is refused,
        // and lowering phi to 30 makes an earlier theta of 35 fail as well.
        if (!pullExchange(d, exchange())) return false;
        // Theta lies between 0 and phi.
        if (!pullExchange(d, DlgExchange().integer(1601, &theta, 0, phi))) return false;
        // The type is taken from the radios only here; onCommand() just updates what is enabled.
        // No checked radio counts as Point.
        w.lightType = std::max(0, radioIndex(d, {1710, 1773, 1775}));
        return true;
    }
    bool onOK(DlgHandle &d) override { return onKillActive(d); }
};

// One class for three pages. The style given at construction selects the set of ids in each method
// and stays fixed, whereas w.style follows the Options page. All three pages work on the same w,
// so the background colour, for one, is common to them.
class AppearancePage : public Plot3DPage {
public:
    AppearancePage(DlgTemplate t, Plot3DSheet *s, int style) : Plot3DPage(std::move(t), s), style(style) {}
    int style;
    // Position in the Input Pin list, counted from 0, so the entry "1" is 0. It selects which of
    // w.pinColors is shown and changed.
    int pin = 0;
    void onInit(DlgHandle &d) override {
        if (style == kPlot3DSurface) {
            setRadio(d, {1830, 1724, 1725, 1831}, w.surfaceStyle);
            setRadio(d, {1707, 1742}, w.colorMode);
        } else if (style == kPlot3DCurve) {
            setRadio(d, {1836, 1837}, w.curveStyle);
            d.checkButton(1714, w.thickLine);
            d.comboReset(1762);
            // At least one entry is added, so a block without inputs still has entry 0 to select
            // below.
            for (int i = 1; i <= std::max(1, int(sheet3d->block->inputs.count)); ++i) d.comboAdd(1762, std::to_string(i));
            d.comboSetSelection(1762, 0);
        } else {
            setRadio(d, {1707, 1708, 1805, 1710}, w.waterfallStyle);
            setRadio(d, {1711, 1799}, w.colorMode);
        }
        enable(d);
        paintSwatches(d);
    }
    std::vector<std::pair<int, const ColorValue *>> swatches() override {
        if (style == kPlot3DSurface) return {{1832, &w.solid}, {1595, &w.edge}, {1834, &w.background}};
        // The pin is clamped to the array, so on a block with more inputs than kPlot3DMaxInputs
        // the extra ones show the last colour.
        if (style == kPlot3DCurve)
            return {{1589, &w.pinColors[std::clamp(pin, 0, kPlot3DMaxInputs - 1)]}, {1590, &w.background}};
        return {{1801, &w.solid}, {1803, &w.plane}, {1806, &w.background}};
    }
    void enable(DlgHandle &d) {
        // Mode 0 is Map, where the More... button sets saturation and luminance. The button for
        // the fixed colour is enabled only in the other mode.
        const bool map = w.colorMode == 0;
        if (style == kPlot3DSurface) {
            d.enableItem(1784, map);
            d.enableItem(1833, !map);
        } else if (style == kPlot3DWaterfall) {
            d.enableItem(1800, map);
            d.enableItem(1802, !map);
            // Style 2 is Planes, the third of the four style radios. The plane's controls and the
            // text Line are visible only then, and greyed while the colours come from the map.
            const bool planes = w.waterfallStyle == 2;
            for (int id : {1808, 1809, 1803, 1804}) {
                d.showItem(id, planes);
                d.enableItem(id, planes && !map);
            }
        }
    }
    void onCommand(DlgHandle &d, int id, int) override {
        if (style == kPlot3DSurface) {
            // The mode is stored before enable() runs, because enable() reads it from w and not
            // from the radios.
            if (id == 1707 || id == 1742) w.colorMode = id == 1742 ? 1 : 0, enable(d);
            if (id == 1784) runMappingDialog(&w.mapSaturation, &w.mapLuminance);
            if (id == 1833) pick(d, &w.solid);
            if (id == 1748) pick(d, &w.edge);
            if (id == 1835) pick(d, &w.background);
        } else if (style == kPlot3DCurve) {
            if (id == 1762) pin = std::max(0, d.comboSelection(1762)), paintSwatches(d);
            if (id == 1749 && d.comboSelection(1762) >= 0) pick(d, &w.pinColors[std::min(pin, kPlot3DMaxInputs - 1)]);
            if (id == 1746) pick(d, &w.background);
        } else {
            if (id == 1711 || id == 1799) w.colorMode = id == 1799 ? 1 : 0;
            // Read on every command, whichever control sent it, so that enable() works with the
            // present style. With no radio checked the old style stays.
            int s = radioIndex(d, {1707, 1708, 1805, 1710});
            if (s >= 0) w.waterfallStyle = s;
            enable(d);
            if (id == 1800) runMappingDialog(&w.mapSaturation, &w.mapLuminance);
            if (id == 1802) pick(d, &w.solid);
            if (id == 1804) pick(d, &w.plane);
            if (id == 1807) pick(d, &w.background);
        }
    }
    // Reads the radios once more and takes none checked as the first choice. Nothing here can be
    // refused, so the page can be left at any time.
    bool onKillActive(DlgHandle &d) override {
        if (style == kPlot3DSurface) {
            w.surfaceStyle = std::max(0, radioIndex(d, {1830, 1724, 1725, 1831}));
            w.colorMode = std::max(0, radioIndex(d, {1707, 1742}));
        } else if (style == kPlot3DCurve) {
            w.curveStyle = std::max(0, radioIndex(d, {1836, 1837}));
            w.thickLine = d.buttonState(1714) != 0;
        } else {
            w.waterfallStyle = std::max(0, radioIndex(d, {1707, 1708, 1805, 1710}));
            w.colorMode = std::max(0, radioIndex(d, {1711, 1799}));
        }
        return true;
    }
    bool onOK(DlgHandle &d) override { return onKillActive(d); }
};

// Runs for OK and for each Apply. It first compares the record with the sheet, then overwrites the
// record, then adjusts the connectors and the view. The comparisons must come first, because
// copying w into s erases the old values they need.
void writeBack(Plot3DSheet &sheet, OptionsPage &options, AxesPage &axes, LightingPage &light) {
    Node *block = sheet.block;
    Plot3DRecord *rec = sheet.rec;
    Plot3DSettings &s = rec->settings;
    const Plot3DSettings &w = sheet.work;
    const bool triggerChanged = bool(sheet.trigger) != bool(rec->options & kPlot3DExternalTrigger);
    // Input mode, style and mesh size are what call for a rebuild. For a waterfall the mesh size
    // does not count, as its fields are not in use.
    const bool rebuild = w.inputMode != s.inputMode || w.style != s.style ||
                         (w.style != kPlot3DWaterfall && (options.rows != s.meshRows || options.cols != s.meshCols));
    // The page's check box counts only if the page was shown; until then its field is 0 and says
    // nothing about the record.
    const bool normalsChanged = (light.inited ? light.inverse != 0 : w.inverseNormals) != s.inverseNormals;
    // Here s.style is still the style before the change and w.style the one after it: from Curve
    // to Waterfall this is true, from Surface to Waterfall false.
    const bool oneInput = s.style != kPlot3DSurface && w.style != kPlot3DCurve;
    CPlot3DView *view = plot3DView(block);
    if (sheet.caption != (rec->caption ? rec->caption : "")) {
        setPlot3DCaption(rec, sheet.caption.c_str());
        // An emptied caption is stored, but the window keeps its title. The title also needs a
        // window and a platform that supplies the call.
        if (!sheet.caption.empty() && rec->window && view3DPlatform().setWindowText)
            view3DPlatform().setWindowText(rec->window, sheet.caption.c_str());
    }
    const int oldMax = s.maxSamples;
    // Everything the pages show; the Appearance fields of other styles are
    // the record's still.
    s = w;
    // The copy has just put the sheet's own mesh size into s, which no page edits; the entered
    // size is in the Options page's fields.
    if (w.style != kPlot3DWaterfall) s.meshRows = options.rows, s.meshCols = options.cols;
    if (view && oldMax != s.maxSamples) view->curveBufferResized = true;
    // Only the trigger bit changes and the other option bits are kept. The bit operators yield
    // int, hence the cast back.
    rec->options = uint8_t(sheet.trigger ? (rec->options | kPlot3DExternalTrigger) : (rec->options & ~kPlot3DExternalTrigger));
    // The fields of a page that was not shown are still at their defaults, so its settings stay as
    // copied from w.
    if (axes.inited) {
        s.showBox = axes.box, s.gridLines = axes.grid;
        // Fixed Bounds means nothing without axes.
        s.fixedBounds = axes.fixed && s.axesStyle != 0;
        for (int i = 0; i < 3; ++i) {
            Plot3DAxis &a = s.axes[AxesPage::kViewAxis[i]];
            std::snprintf(a.label, sizeof a.label, "%s", axes.labels[i].c_str());
            if (i == 1 && s.style == kPlot3DWaterfall) continue; // the depth follows the curves
            // Bounds entered the wrong way round are put in order: upper 2 and lower 5 are stored
            // as upper 5 and lower 2.
            a.upper = std::max(axes.upper[i], axes.lower[i]);
            a.lower = std::min(axes.upper[i], axes.lower[i]);
        }
    }
    if (light.inited) {
        s.diffuseLighting = light.diffuse, s.inverseNormals = light.inverse;
        // Back to the view's order: X 1, Y 3, Z 2 as entered is stored as (1, 2, 3).
        s.lightPosition = {float(light.position[0]), float(light.position[2]), float(light.position[1])};
        s.lightDirection = {float(light.direction[0]), float(light.direction[2]), float(light.direction[1])};
        s.lightRange = light.range, s.spotPhi = light.phi, s.spotTheta = light.theta;
    }
    if (view) view->setupLight = sheet.setupLight != 0;
    if (oneInput) setConnectorCounts(block, 1, 0);
    // Acts on a change only. As rec->options was updated above, a second Apply with the same tick
    // does nothing here.
    if (triggerChanged) {
        if (sheet.trigger)
            addEnableWart(block);
        else
            removeEnableWart(block);
    }
    // Without a view the block itself is complete by now; the rest only brings the view in line
    // and redraws it.
    if (!view) return;
    if (s.style == kPlot3DWaterfall) view->UpdateWaterfallDepth(block);
    view->ApplySettings(block, rebuild, normalsChanged, sheet.resetView, s.fixedBounds);
    if (view->device) {
        view->RestoreDeviceObjects();
        view->RenderAndPresent(rec->window);
    }
}

// Builds the sheet and its pages as locals, runs the sheet and writes back on OK. Pages and sheet
// point to each other, so they must all live until run() returns.
int editPlot3DProperties(Node *block, int) {
    // Registers the templates on the first call only; the pages below are built from copies of
    // their own.
    static const bool registered = [] {
        for (DlgTemplate t : {optionsTemplate(), axesTemplate(), lightingTemplate(), surfaceTemplate(), curveTemplate(),
                              waterfallTemplate()})
            tn::ui::registerDialogTemplate(std::move(t));
        return true;
    }();
    (void)registered;
    // A block without a plot3D record has nothing to edit and counts as cancelled. This must come
    // before the sheet, whose constructor reads the record.
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec) return IDCANCEL;
    Plot3DSheet sheet(block);
    OptionsPage options(optionsTemplate(), &sheet);
    AxesPage axes(axesTemplate(), &sheet);
    LightingPage light(lightingTemplate(), &sheet);
    AppearancePage surface(surfaceTemplate(), &sheet, kPlot3DSurface);
    AppearancePage curve(curveTemplate(), &sheet, kPlot3DCurve);
    AppearancePage waterfall(waterfallTemplate(), &sheet, kPlot3DWaterfall);
    // The mesh size and the Setup Light tick are not read from w by the pages, so they are filled
    // in here before the sheet runs.
    options.rows = rec->settings.meshRows, options.cols = rec->settings.meshCols;
    if (CPlot3DView *view = plot3DView(block)) sheet.setupLight = view->setupLight;
    AppearancePage *appearance[3] = {&surface, &curve, &waterfall};
    for (int i = 0; i < 3; ++i) sheet.appearance[i] = appearance[i];
    sheet.addPage(&options);
    sheet.addPage(&axes);
    sheet.addPage(&light);
    // Must be added last, since OptionsPage replaces the last page when the style changes. The
    // clamp keeps a style number outside 0 to 2 from indexing past the array.
    sheet.addPage(appearance[std::clamp(rec->settings.style, 0, 2)]);
    // Apply writes back at once and the sheet stays open; a sheet cancelled
    // after an Apply still changed the block, so it answers OK as well.
    bool applied = false;
    sheet.setApplyHandler([&] {
        writeBack(sheet, options, axes, light);
        applied = true;
    });
    int result = sheet.run(0);
    // The handler refers to this function's locals, so it is taken off before they go.
    sheet.setApplyHandler({});
    if (result != IDOK) return applied ? IDOK : IDCANCEL;
    writeBack(sheet, options, axes, light);
    return IDOK;
}

} // namespace

void registerPlot3DSheet() { registerBlockDialog(kKindPlot3DBlock, editPlot3DProperties); }

namespace {
// Setting up this constant registers the dialog during static initialisation. The comma expression
// gives the void call a value to initialise with.
const bool sheetRegistered = (registerPlot3DSheet(), true);
} // namespace

void savePlot3DData(TnWindow owner, CPlot3DView *view) {
    (void)owner;
    // Cancel ends the command without a message. After OK the chosen path is fetched separately
    // with getFileDlgPath().
    if (!openFileDlg(9, nullptr, "ASCII Data (*.dat)|*.dat|", "dat", "Save Data As", 0, OFN_OVERWRITEPROMPT)) return;
    std::string path = getFileDlgPath();
    std::string text = formatPlot3DData(*view, appServices().getDiagramPath(), getRunStartTimeText());
    if (!writeFileReplacing(path, text)) winMsg("Could not create the file");
}

void savePlot3DMesh(TnWindow owner, CPlot3DView *view) {
    (void)owner;
    // Asked before the file dialog, so the user does not choose a name for a mesh that cannot be
    // saved. An empty text means there is no objection.
    std::string refusal = plot3DMeshRefusal(*view);
    if (!refusal.empty()) return (void)winMsg("%s", refusal.c_str());
    if (!openFileDlg(9, nullptr, "X files (*.x)|*.x|M files (*.m)|*.m|", "x", "Save Mesh As", 0, OFN_OVERWRITEPROMPT))
        return;
    std::string path = getFileDlgPath();
    // The name entered decides the format, not the filter picked in the dialog.
    std::string text = isPlot3DMeshListName(path) ? formatPlot3DMeshList(*view) : formatPlot3DMeshX(*view);
    if (!writeFileReplacing(path, text)) winMsg("Unabled to save the specified file!");
}
