// The frame's tools commands: the look-up table wizard (611), Matcom compile
// (612), Save As Metafile (614) and the model-fitting wizard (615).
#pragma once

#include <string>

enum { ID_LOOKUP_TABLE = 611, ID_MATCOM = 612, ID_SAVE_METAFILE = 614, ID_MODEL_FITTING = 615 };

// 1 when handled (whatever the user chose), 0 for another id.
int runToolsCommand(int id);
// Whether a tools command may be chosen now.
int toolsCommandEnabled(int id);

// The parts the commands are made of, for tests.
// The M-file's module name: without its directory and without everything
// from the last '.'.
std::string matcomModuleName(const std::string &path);
// Compiles the module with "clmatcom" from the Matcom directory and adds the
// library it made to "addons70" once; 1 when a library was there.
int compileMatcomModule(const std::string &module);
// The metafile names of a save at debug level 1: name with n before its
// extension ("%s%d%s"), or after it when it has none ("%s%d").
std::string numberedMetafileName(const std::string &name, int n);
// Writes the current compound (or, at debug level 1 and above, it and every
// compound nested in it, depth first, numbered) to path; 1 when all were
// written.
int saveCurrentCompoundMetafile(const std::string &path);
