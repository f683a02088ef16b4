// Per-type records of compound and embedded diagram blocks.
#pragma once

#include "tnuser.h"

#include "tarnis32/model/diagram_password.h"

#include <cstdint>

// The scroll position and ranges of the compound being shown; a horizontal
// maximum of 0 means the ranges are not computed yet.
struct ScrollState {
    int16_t hPos;
    int16_t hMax;
    int16_t hMin;
    int16_t vPos;
    int16_t vMax;
    int16_t vMin;
};

// A compound's own implicit solver ("Mi"), edited by "Implicit Solver
// Properties".
struct CompoundSolverSettings {
    uint8_t method; // 0 none (1 reads as none), 2 Newton-Raphson, 3 user defined
    uint8_t flags;  // bit 0: no convergence warnings
    int32_t iterations;
    double tolerance;
    double perturbation;
    double relaxation;
};

// What a compound's own solver uses until it has settings of its own: those
// the file writes for it (Newton-Raphson, 25 iterations, tolerance 0.01).
inline CompoundSolverSettings defaultSubsystemSolverSettings() {
    return {2, 0, 25, 0.01, 0.01, 1};
}

struct CompoundRecord {
    void *reserved;
    List *members;   // blocks inside the compound
    char *title;     // heap text; empty for the root compound
    char *texts[3];  // heap texts, or null
    uint8_t flags;   // COMPOUND_*
    int16_t offsetX; // placement offsets of an imported compound's members
    int16_t offsetY;
    ScrollState scroll;
    uint8_t flags2;       // COMPOUND2_*
    double localStep;     // its own time step (COMPOUND_SUBSYSTEM)
    int32_t activeValue;  // with COMPOUND2_ACTIVE_VALUE
    char password[DIAGRAM_PASSWORD_FIELD_SIZE]; // stored form (a hash); "" for none
    uint8_t flags3;       // COMPOUND3_*
    int32_t groupKey[2];  // the group it belongs to; 0 for none
    char groupFile[257];  // and the file of that group
    double clock[2];      // with COMPOUND2_CLOCK
    void *treeItem;       // its item in the block tree pane, or null
    bool hasSolver;       // solver holds settings read or edited; else the defaults
    CompoundSolverSettings solver;
};
enum : uint8_t {
    COMPOUND_PROTECTED = 0x01,  // password protected
    COMPOUND_UNLOCKED = 0x02,   // its password was given since it was read; never written
    COMPOUND_OPTION_2 = 0x04,
    COMPOUND_OPTION_3 = 0x08,
    COMPOUND_OPTION_4 = 0x10,
    COMPOUND_SUBSYSTEM = 0x20, // a subsystem to code generation and tracing
    COMPOUND_FD = 0x80,
};
enum : uint8_t {
    COMPOUND2_RED_HATCH = 0x01,   // face drawn with the red back-diagonal hatch
    COMPOUND2_GREEN_HATCH = 0x02, // face drawn with the green back-diagonal hatch
    COMPOUND2_CLOCK = 0x08,    // Use Local Bounds: clock holds start and end
    COMPOUND2_IMPLICIT = 0x10, // its own implicit solver
    COMPOUND2_RETAIN = 0x20,   // Retain State ("MR")
    COMPOUND2_ACTIVE_VALUE = 0x40, // Set Color: activeValue holds the colour ("MA")
};
enum : uint8_t {
    COMPOUND3_GT = 0x01, // Codegen as Separate Thread ("Mgt")
};

struct EmbedRecord {
    uint32_t flags;     // bit 0 password protected; bit 2 cleared once read
    Node *root;         // root compound of the loaded embedded diagram, or null
    char fileName[256]; // the embedded diagram's file
    char password[DIAGRAM_PASSWORD_FIELD_SIZE]; // stored form, as for compounds
    int64_t fileTime; // the file's modification time when it was read
    int64_t fileSize; // and its size
};

// Member list of a compound block, or null.
List *compoundMembers(const Node *node);
// Root compound of an embedded diagram block's loaded diagram, or null.
Node *embeddedRoot(const Node *node);
// The file's modification time as recorded with an embedded diagram, in
// nanoseconds since 1970; -1 when the file cannot be examined.
int64_t getFileModTime(const char *path);
