// Per-type parameter records: which kinds own one, their values at
// creation, and how each is released.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstddef>

// Settings new records take their values from. The settings and preference
// code keeps them current; the values here are those of a fresh program.
struct ModelDefaults {
    bool highPrecisionDisplay = false; // display blocks show 14 digits, else 6
    COLORREF labelTextColor = kColorBlack;
    COLORREF labelBackColor = kColorWhite;
    COLORREF bezelColors[2] = {0xC0C0C0, kColorBlack};
    LOGFONT font{};         // the default font description
    int conversionType = 0; // the last type chosen for a convert block; 0: none
    double runStart = 0.0;  // the run new plots and buffers are made for
    double runStep = 0.01;
    double runEnd = 1.0;
};

ModelDefaults &modelDefaults();

// Frees what an import, export or map record holds (not the record).
struct DataBlockRecord;
void freeDataBlockRecord(DataBlockRecord *data);
// Makes the block's per-type record (and sets what the kind sets at
// creation: kind, data type, name, image slots).
void createTypeRecord(Node *node, const NodeGenInfo *type);
// Releases the per-type record and what it holds.
void destroyTypeRecord(Node *node);
// Releases only what the record holds (a copy is about to overwrite it).
void releaseTypeRecordContents(Node *node);
// Kind-specific part of taking a block out of the diagram.
void preDestroyTypeRecord(Node *node);
// Frees every slot's picture and path, then the slot array.
void freeImageSlots(Node *node);

// Number of image slots a block of the kind holds: light 3, animate and
// button 16, any other kind 1.
unsigned imageSlotCount(int kind);
// Kinds whose record the display code makes.
bool isDisplayRecordKind(int kind);
// True for a block made and not yet destroyed; asks a registry, never the
// block's memory.
bool isLiveNode(const Node *node);
// Blocks made and not yet destroyed.
size_t liveNodeCount();
// DeleteObject's answer for a drawing object; 0 for none.
int deleteGdiObject(TnGdiObject object);
