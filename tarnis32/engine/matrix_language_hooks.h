// The matrix-expression language joined to the engine: the engine's signal
// and parameter access for the language, and the language's services in
// the engine's and the C interpreter's tables.
#pragma once

// Makes the language the C interpreter's literal reader, the parameter
// fields' matrix test, the sizing's parameter source and the ordering's
// name test. Idempotent.
void installMatrixLanguage();
