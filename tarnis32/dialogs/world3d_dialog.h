// The world3D block's properties dialog and the re-arrangement of its
// inputs after its mapping changed.
#pragma once

#include <string>

struct Node;

// "World 3D Properties"; 1 on OK.
int editWorld3DProperties(Node *node, int fromCommand);
// After the block's mapping became m new entries (the old one given): an
// input whose field left goes with its wire, a new field gets a new input
// at its place, an input that must move up is made anew without its wire,
// and every input takes its field's type.
void rearrangeWorld3DInputs(Node *block, int m, const std::string &oldMapping);
