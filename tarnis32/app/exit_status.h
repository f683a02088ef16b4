// The program's exit statuses, as README.md lists them.
#pragma once

enum ProgramExitStatus : int {
    kExitComplete = 0,     // the run completed
    kExitUnreadable = 1,   // no diagram: the file holds none or is no regular file
    kExitNotRun = 2,       // not run, a checkpoint not saved, or stopped by a signal
    kExitDamagedInput = 3, // run, but the diagram reader refused or repaired records,
                           // or an import or map block could not use its data file
};
