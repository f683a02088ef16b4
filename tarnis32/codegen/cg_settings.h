// The per-diagram code-generation settings the generator reads.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct CodeGenSettings {
    int32_t heapSize = 0;
    int32_t stackSize = 0;
    uint8_t embedMaps = 0;
    uint8_t pluginTarget = 0;   // the target comes from an add-on
    uint8_t blockInterface = 0; // the selected compound becomes a user block
    uint8_t targetFlash = 0;
    uint8_t nestingComments = 0;
    uint8_t simulationObject = 0;
    uint8_t onChipRamOnly = 0;
    uint8_t callableFromUserApp = 0;
    uint8_t modeBits = 0; // bit 0 tick timing, bit 1 compact state record
    Node *rootCompound = nullptr;
    char periodicFunctionName[64 + 1] = "";
    char targetName[32 + 1] = "Host";
};

CodeGenSettings &codeGenSettings();
// Takes the fields the diagram file keeps (sizes, periodic function name,
// target name and options).
void loadCodeGenSettingsFromDiagram();
