// Path macros ask the engine for "runCount" and the diagram's variables.
#pragma once

// Installs the lookup into the path macros.
void installPathVariables();
