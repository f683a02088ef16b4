// The library's own state beyond the boards, for its back ends and tests.
#pragma once

// Makes sure the library went through its load-time start (the back end
// opened and the boards initialised).
void ensureRtioLoaded();
// Reads the BoardConfig, fills in default addresses and settling times,
// opens the back end named in section "RealTime" ("backend=simulated")
// when none is open, and initialises every board.
void initDriver();
// Closes the back end and starts over as at load; the next call opens it.
void reopenRtio();
// The board whose clock paces the run, -1 for none.
int timingBoard();
