// The assignments of a mask initialisation script or an M-file named by a
// model callback, stored as workspace variables; nothing is run.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace mdl {

class WorkspaceList;

// The workspace script the importing program names in TNX_MDL_WORKSPACE_SCRIPT,
// read into workspace and logged; one that cannot be read is named in a box.
// True when a script was read.
bool readImportWorkspaceScript(WorkspaceList &workspace);

class MScriptReader {
  public:
    // mask: the mask dialog's values under "@1", "@2", ... (empty for callbacks).
    void read(const std::string &script, const std::map<std::string, std::string> &mask, WorkspaceList &workspace);
    void read(std::FILE *file, const std::map<std::string, std::string> &mask, WorkspaceList &workspace);

  private:
    int peek() const { return pos_ < text_->size() ? (unsigned char)(*text_)[pos_] : -1; }
    int get() { return pos_ < text_->size() ? (unsigned char)(*text_)[pos_++] : -1; }
    void skipLine();
    std::string valuePart();
    void run(const std::map<std::string, std::string> &mask, WorkspaceList &workspace);

    const std::string *text_ = nullptr;
    size_t pos_ = 0;
};

} // namespace mdl
