// The plug-in's own part: the interface version the program checks before
// it takes any other entry point, and the rule editor the block's
// properties open.
#include "blocksets/chartflow/rule_editor.h"
#include "tnuser.h"

TNX_DECLARE_INTERFACE_VERSION;

namespace {

// Installed as the library loads, before the program asks for its menu.
[[maybe_unused]] const bool editorInstalled = (installRuleEditor(), true);

} // namespace
