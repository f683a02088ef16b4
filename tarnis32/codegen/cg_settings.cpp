/*
 * Keeps one settings object for the whole process, made on first use, and copies into it what a
 * diagram file stores. A file without code-generation data leaves the object as it was.
 */
#include "tarnis32/codegen/cg_settings.h"

#include "tarnis32/model/diagram_reader.h"

#include <cstdio>

CodeGenSettings &codeGenSettings() {
    static CodeGenSettings settings;
    return settings;
}

void loadCodeGenSettingsFromDiagram() {
    CodeGenSettings &s = codeGenSettings();
    const DiagramFileSettings &file = diagramFileSettings();
    if (!file.hasCodeGen) return;
    const CodeGenFileFields &f = file.codeGen;
    s.heapSize = f.heapSize;
    // One bit per option: optionBits 5 sets targetFlash and callableFromUserApp and clears the
    // other two.
    s.stackSize = f.stackSize;
    s.targetFlash = f.optionBits & 1;
    s.onChipRamOnly = (f.optionBits >> 1) & 1;
    s.callableFromUserApp = (f.optionBits >> 2) & 1;
    s.blockInterface = (f.optionBits >> 3) & 1;
    std::snprintf(s.periodicFunctionName, sizeof s.periodicFunctionName, "%s",
                  f.periodicFunctionName);
    if (f.targetName[0]) std::snprintf(s.targetName, sizeof s.targetName, "%s", f.targetName);
}
