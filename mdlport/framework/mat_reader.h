// The real numeric variables of a MAT file (levels 4 and 5, compressed
// elements too) as workspace entries in M matrix form.
#pragma once

#include <string>

namespace mdl {

class WorkspaceList;

enum MatReadResult {
    MAT_READ = 0,      // every readable variable stored (a damaged tail ends the reading)
    MAT_NOT_OPENED,    // the file cannot be read
    MAT_NOT_MAT,       // no MAT file of level 4 or 5
    MAT_HDF5,          // a level 7.3 file
};

MatReadResult readMatWorkspace(const std::string &path, WorkspaceList &workspace);

} // namespace mdl
