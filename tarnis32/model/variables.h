// Names of blocks and tabs, variable scopes and binding.
#pragma once

#include "tnuser.h"

extern "C" {
TNAPI void setNodeName(Node *node, const char *text);
}

// Copies text into *field, reallocating it to max(length + 1, 65) bytes;
// null text does nothing.
void setGString(const char *text, char **field);
// Makes a shared record for the block when it has none, then binds it.
void rebindVariable(Node *node);
void bindVariable(Node *node);
