// Dialog templates and block dialogs that plug-ins register through the
// plain-C interface.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"

using namespace tn::ui;

// registerDlgTemplate casts a descriptor's class number straight to ControlClass, so the C
// constants and the enum must hold the same values. A mismatch in one of these pairs stops the
// build.
static_assert(int(ControlClass::Static) == DLG_CTL_STATIC && int(ControlClass::Picture) == DLG_CTL_PICTURE &&
              int(ControlClass::Radio) == DLG_CTL_RADIO && int(ControlClass::ComboEdit) == DLG_CTL_COMBOEDIT &&
              int(ControlClass::ReportList) == DLG_CTL_REPORTLIST);
// Style bits are passed on without translation too, so these flags must agree on both sides.
static_assert(int(CS_HIDDEN) == int(DLG_STYLE_HIDDEN) && int(CS_DEFAULT) == int(DLG_STYLE_DEFAULT) &&
              int(CS_GROUP) == int(DLG_STYLE_GROUP) && int(CS_SORTED) == int(DLG_STYLE_SORTED));

extern "C" int registerDlgTemplate(const char *name, int number, const char *caption, int cx, int cy,
                                   const DlgControlDesc *controls, int count) {
    // A template needs a name or a nonzero number; a null name counts as empty.
    if ((!name || !*name) && number == 0) return 0;
    if (count < 0 || (count > 0 && !controls)) return 0;
    DlgTemplate t;
    t.name = name ? name : "";
    t.number = number;
    t.caption = caption ? caption : "";
    t.cx = cx;
    t.cy = cy;
    for (int i = 0; i < count; ++i) {
        const DlgControlDesc &c = controls[i];
        // The range test relies on the C class numbers running without gaps from Static to
        // Picture; the report list is tested separately.
        bool known = (c.controlClass >= DLG_CTL_STATIC && c.controlClass <= DLG_CTL_PICTURE) ||
                     c.controlClass == DLG_CTL_REPORTLIST;
        // Registration comes after the loop, so one unknown class rejects the whole template and
        // nothing is registered half filled.
        if (!known) return 0;
        t.controls.push_back({c.id, ControlClass(c.controlClass), c.text ? c.text : "", c.x, c.y,
                              c.cx, c.cy, c.style});
    }
    return registerDialogTemplate(std::move(t)) ? 1 : 0;
}

extern "C" void registerBlockDlg(int typeCode, TnBlockDialog dialog) {
    registerBlockDialog(typeCode, dialog);
}
