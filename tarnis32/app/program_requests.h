// The request services the program's own layers answer: the main frame
// window (32), the expression block (69) and help (73).
#pragma once

// Installs them in the request hooks; the start-up does it once the main
// frame exists.
void installProgramRequestHooks();
