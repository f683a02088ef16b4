/*
 * Lets the user edit a connector tab's label and connector class through a modal dialog. The
 * values travel in a ConnectorPropValues, read from the tab to fill the fields and written back on
 * OK. Colour and the members-only flag belong to the class, so changing them reaches the other
 * tabs of that class too.
 */
#include "tarnis32/app/connector_properties.h"

#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

const char *const kConnectorPropTemplate = "#272";

bool getConnectorPropValues(Wart *tab, ConnectorPropValues *values) {
    if (!tab || !values) return false;
    ConnectorClass *cls = getConnectorClass(tab->connClass);
    if (!cls) return false;
    values->label = tab->labelText ? tab->labelText : "";
    values->className = cls->name ? cls->name : "";
    values->membersOnly = (cls->flags & CCF_MEMBERS_ONLY) != 0;
    values->colour = cls->colour;
    return true;
}

void applyConnectorPropValues(Wart *tab, const ConnectorPropValues &v) {
    if (!tab) return;
    AppServices &app = appServices();
    Node *owner = tab->owner;
    // A tab whose block has no window, such as the open compound's, has its label drawn
    // separately, so the old label has to be erased before the text changes.
    bool windowless = !owner || !owner->window;
    diagramModified = true;
    if (windowless) app.eraseWartLabel(tab);
    setGString(v.label.c_str(), &tab->labelText);
    // Index 0 also stands for a name that was not found: an unknown name then gets a new class,
    // while an empty one adds none.
    int index = findConnectorClass(v.className.c_str());
    if (index == 0 && !v.className.empty()) index = addConnectorClass(v.className.c_str(), v.colour, 0);
    tab->connClass = uint32_t(index);
    // An empty name puts the tab back into the default class, whose pen
    // every other plain wire shares: that class is left as it is.
    if (index != 0)
        if (ConnectorClass *cls = getConnectorClass(unsigned(index))) {
            cls->flags = v.membersOnly ? (cls->flags | CCF_MEMBERS_ONLY) : (cls->flags & ~CCF_MEMBERS_ONLY);
            cls->colour = v.colour;
        }
    if (owner) updateNodeSize(owner);
    if (windowless) {
        drawWartLabel(tab, 0);
        app.invalidateWart(tab);
    } else {
        app.invalidateNode(owner);
    }
}

namespace {

// The dialog procedure is handed no pointer to the tab, so it finds it here; null while no dialog
// runs.
Wart *editedTab = nullptr;

intptr_t connectorPropProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    tn::ui::DlgHandle *d = tn::ui::findDlgHandle(window);
    Wart *tab = editedTab;
    if (!d || !tab) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        ConnectorPropValues v;
        getConnectorPropValues(tab, &v);
        d->setItemText(IDC_CONNECTOR_LABEL, v.label);
        d->setItemText(IDC_CONNECTOR_CLASS, v.className);
        d->checkButton(IDC_CONNECTOR_MEMBERS_ONLY, v.membersOnly ? 1 : 0);
        const char *colour = v.colour >= 0 ? colourNameOf(COLORREF(v.colour)) : nullptr;
        d->setItemText(IDC_CONNECTOR_COLOUR, colour ? colour : "");
        d->setFocusItem(IDC_CONNECTOR_LABEL);
        // Returning 0 keeps the focus set above, by the Windows dialog convention.
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            ConnectorPropValues v;
            v.label = d->itemText(IDC_CONNECTOR_LABEL);
            v.className = d->itemText(IDC_CONNECTOR_CLASS);
            v.membersOnly = d->buttonState(IDC_CONNECTOR_MEMBERS_ONLY) != 0;
            std::string colour = d->itemText(IDC_CONNECTOR_COLOUR);
            // An empty field is stored as -1, which WM_INITDIALOG shows as an empty field again.
            v.colour = colour.empty() ? -1 : int32_t(colourOf(colour.c_str()));
            applyConnectorPropValues(tab, v);
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

} // namespace

int editConnectorProperties(Wart *tab) {
    if (!tab || !getConnectorClass(tab->connClass)) return 0;
    // Saved and put back, so that a dialog opened while another runs leaves the outer one its tab.
    Wart *previous = editedTab;
    editedTab = tab;
    intptr_t result = appServices().runModalDialog(kConnectorPropTemplate, connectorPropProc, 0);
    editedTab = previous;
    return int(result);
}

void installConnectorProperties() {
    WartWindowHooks &hooks = wartWindowHooks();
    // A handler set earlier is kept.
    if (!hooks.connectorProperties) hooks.connectorProperties = [](Wart *tab) { editConnectorProperties(tab); };
}
