// Text forms of read worlds and a tree sink that records what is listed.
#pragma once

#include "scenix/tree_sink.h"
#include "scenix/vrml_reader.h"

#include <string>
#include <vector>

// Node types, DEF names, fields that differ from their defaults, Script
// declarations, children, routes and prototypes, one item a line.
std::string dumpWorld(const VrmlReader &reader);

struct RecordedItem {
    int parent; // index of the parent item, -1 at the root
    std::string text;
    int image;
    void *data;
};

class RecordingSink {
  public:
    RecordingSink();
    TreeSink *sink() { return &sink_; }
    const std::vector<RecordedItem> &items() const { return items_; }
    // "text" lines indented by depth.
    std::string outline() const;

  private:
    static TreeItem insert(void *user, TreeItem parent, const char *text, int image, void *data);
    TreeSink sink_;
    std::vector<RecordedItem> items_;
};

// Reads text as a world.
struct ReadResult {
    bool ok;
    int line;
    std::string token;
    std::string message;
};
ReadResult readText(VrmlReader &reader, const std::string &text);
