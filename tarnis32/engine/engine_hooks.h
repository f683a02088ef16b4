// The engine's answers to the model's seams (matrix mode, data types, the
// sizing of a missing matrix): installed once at start-up, and by tests.
#pragma once

// Installs every engine function the model reaches through its hooks.
void installEngineHooks();
