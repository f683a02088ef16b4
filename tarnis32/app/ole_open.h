// Opening an embedded object through the desktop: a package (an ordinary
// file embedded as an object) is written to a private temporary folder
// under its own file name and handed to xdg-open.
#pragma once

#include "platform/ole/compound_file.h"
#include "tnuser.h"

#include <string>

struct OlePackage;

enum class OleOpenResult {
    Started,    // xdg-open was started on the package's file
    NotPackage, // the block's stored object is not a package (or not found)
    Failed,     // a package that could not be opened; the reason was shown
};

// Opens the package stored for the block's item in the diagram's compound
// file (null: the diagram has none).
OleOpenResult openOlePackage(const Node *block, const tn::ole::CompoundFile *storage);

// Writes the package's contents to a new private folder (mode 0700) as one
// file (mode 0600) named after the package; its path, or empty with the
// reason in *why. The folders go when the program ends.
std::string writePackageToTempFile(const OlePackage &package, std::string *why);
