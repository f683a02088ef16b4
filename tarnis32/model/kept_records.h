// Records of block kinds whose contents this version does not read yet
// (neural-net "U" and "d" records of later versions): their lines stay with
// their block exactly as read and are written back unchanged, so a save
// loses nothing of them. The OLE item record ("Oi") is kept byte for byte
// by ole_item_data and goes and is written with them.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// Appends one line (without its line end) to the block's kept records.
void keepRecordLine(const Node *node, const std::string &line);
// The block's kept lines in the order read; null when it has none.
const std::vector<std::string> *keptRecordLines(const Node *node);
// Drops the block's kept lines (the block goes away).
void forgetKeptRecords(const Node *node);

// Reads the rest of the current line of slot 0 after the record letter;
// kept as letter followed by that text. The OLE item record keeps the
// bytes that follow it too, up to the next record of the diagram.
void keepRestOfRecord(Node *node, int letter);
void keepOleItemRecord(Node *node);

// Writes the block's kept lines back, each with its line end.
void writeKeptRecords(const Node *node);
