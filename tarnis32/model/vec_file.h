// ".vec" files: the values of a file-backed variable block kept from one run
// to the next, read at run start and written at run end.
#pragma once

#include "tnuser.h"

#include <string>

// The block name with every character other than a letter, digit, '_' or
// '.' made '_', then ".vec"; and the older name made of its first 8
// characters, treated the same way.
std::string vecFileName(const char *blockName);
std::string legacyVecFileName(const char *blockName);

// Once per run for blocks sharing one output record (its read mark): the
// values of the record's cells from the file, one per input tab.
void readVecFile(Node *block);
// Once per run (the written mark): a tab and "%.14g" for each cell's value,
// then a newline.
void writeVecFile(Node *block);
