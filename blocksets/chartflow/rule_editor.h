// The state chart's properties dialog: the rule table with in-place
// editing, row commands, Goto Rule, Import and Export of rule files.
#pragma once

#include <string>

// Registers the dialog's templates and makes the dialog the block's rule
// editor.
void installRuleEditor();
// Runs the dialog on text; true when closed with OK, text then holding the
// rows as edited.
bool runRuleEditor(std::string *text);

// Dialog and control ids.
enum : int {
    kRuleList = 1007,
    kRuleCombo = 99,
    kRuleEdit = 100,
    kGotoNumber = 1014,
    kRuleUp = 32776,
    kRuleDown = 32777,
    kRuleInsert = 32773,
    kRuleDelete = 32774,
    kRuleGoto = 32775,
    kRuleImport = 4,
    kRuleExport = 3,
    kRuleHelp = 9,
};
extern const char *const kRuleDialogName;
extern const char *const kGotoDialogName;
