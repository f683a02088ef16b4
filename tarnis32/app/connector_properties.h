// Connector Properties of a tab: its label and its connection class (name,
// wire colour, members only), made when a new name is given.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>

struct ConnectorPropValues {
    std::string label;
    std::string className;
    bool membersOnly = false;
    int32_t colour = -1; // COLORREF, -1 for the default wire pen
};
// What the dialog starts with; false when the tab has no class record.
bool getConnectorPropValues(Wart *tab, ConnectorPropValues *values);
// The OK: the label stored, the class found by name or made for a new name
// with the chosen colour, the tab taking it, the class's flag and colour
// set (the default class keeps its own), the block resized and repainted.
void applyConnectorPropValues(Wart *tab, const ConnectorPropValues &values);
// The Connector Properties dialog ("#272") on the tab; its result.
int editConnectorProperties(Wart *tab);
// The tab windows' Connector Properties entry.
void installConnectorProperties();

// Control ids of the Connector Properties template.
enum : int {
    IDC_CONNECTOR_COLOUR = 1211,
    IDC_CONNECTOR_CLASS = 1213,
    IDC_CONNECTOR_MEMBERS_ONLY = 1223,
    IDC_CONNECTOR_LABEL = 1224,
};
extern const char *const kConnectorPropTemplate; // "#272"
