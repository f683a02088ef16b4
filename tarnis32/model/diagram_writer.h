// The diagram file writer: the banner and settings records, one record group
// per block, the compound member lists, tab attributes and connections, in
// the grammar the diagram reader reads, into the current file (slot 0: a
// disk file, a document archive or a memory string). The drivers write a
// whole diagram, or a list of blocks (a selection, the clipboard, the
// contents of an embedded diagram) numbered from 1 for the file.
//
// Numbers are written in the C form whatever the user's locale; infinities
// and NaN as "inf", "-inf" and "nan". Lines end with "\n".
#pragma once

#include "tarnis32/model/compound.h"
#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstdint>
#include <string>

// ---- What the header takes from the layers above ------------------------------

// What an embedded diagram's save writes from the embedding block's record.
struct EmbedHeaderTexts {
    const char *title;
    const char *comment;
    const char *author;
    const char *const *aliases; // alias definitions "name=value"
    int aliasCount;
};

// Each layer installs what it owns; an unset entry leaves its records out.
// The settings the file carries besides SimSettings (optimizer, implicit
// solver, printing, code generation, password, screen size) are taken from
// the records the reader fills (diagram_reader.h).
struct DiagramWriterHooks {
    // The engine: snapshots the states of a checkpointed diagram before a
    // full header is written.
    void (*snapStates)() = nullptr;
    // Title, comment, author and local aliases of an embedded diagram
    // block, for the save of its contents.
    void (*getEmbedHeaderTexts)(Node *embed, EmbedHeaderTexts *texts) = nullptr;
    // The user optimization library's settings text ("Pa0"; null for none).
    const char *(*getOptimizerLibraryText)() = nullptr;
    // The add-on registry writes the add-ons' state records ("Qn", "QL").
    void (*writeAddonStates)() = nullptr;
    // The per-type records of one block (images, built-in families, plots,
    // layout records, the displays' records), after its name record.
    void (*writeTypeRecords)(Node *node) = nullptr;
};

DiagramWriterHooks &diagramWriterHooks();

// ---- Modes --------------------------------------------------------------------

// Non-zero while a list of blocks (selection, clipboard, embedded diagram)
// is written: then every block of the list and of its compounds is written,
// and only the connections that stay inside them.
extern "C" TNAPI int isWritingSelection(void);

// The command-line option that writes connection classes by name: no "Px"
// records, and each tab's class as its label record instead.
void setWriteClassesByName(bool on);
bool getWriteClassesByName();

// ---- Records ------------------------------------------------------------------

// The banner and the settings records. full: a whole-diagram save (adds
// the optimizer library's text, the local aliases, the code-generation
// settings and the add-on states, and snapshots a checkpointed diagram
// first). embeddingBlock: the embedded diagram block whose contents are
// saved, or null.
void writeDiagramHeader(int blockCount, int full, Node *embeddingBlock);

// One block's record group: the block record, its name and its per-type
// records. Blocks of an embedded diagram's file (outside list writing),
// removed blocks and temporary plots are passed over.
void writeBlockRecords(Node *node);

// A compound's member list, then the tab attribute and connection records
// of one block.
void writeConnections(Node *node);

// key=, the password's stored form in quotes, then 'x'; everything written
// after the 'x' (the line end included) is scrambled. Nothing for an empty
// password or the marker "creating". The stored form is written as it is:
// a hash, or an old reversible form kept from the file it came from.
void writePasswordField(const char *key, const char *password);

// "key=hMax,hMin,hPos,vMax,vMin,vPos" and a line end.
void writeScrollState(const char *key, const ScrollState &scroll);

// The "Of" font record: height, width, weight, italic, underline,
// strike-out, pitch and family, face name, character set, clip precision.
void writeFontRecord(const LOGFONT &font);

// The parameter part of the block record into out: "<text>" for a block
// with text (each '>' preceded by a backslash; a blank after a final
// backslash, which would escape the closing '>'), else "(v1,...,vn)" of the
// saved values (at most 30, "%.14g").
// 0 when the block has no parameter part (out empty).
int formatParamText(Node *node, std::string &out);

// "@rows,columns" of the matrix that drives the tab (an unsized matrix is
// sized first); "" when no matrix drives it.
std::string formatMatrixDims(Wart *wart);

// ---- Drivers ------------------------------------------------------------------

// The whole diagram into slot 0: full header, every block, then every
// block's connections. The caller ends the file with "cEOF\n".
void writeDiagram();

// The blocks of list and of the compounds under them into slot 0,
// numbered from 1 in writing order for the file, in list-writing mode;
// the diagram is numbered back afterwards. embeddingBlock: the embedded
// diagram block whose contents these are, or null. The caller ends the
// text with "cEOF\n".
void writeNodeList(List *list, Node *embeddingBlock);

// Saves the whole diagram, ended by "cEOF", as path: written to "path.tmp"
// beside it, which replaces the file only when written completely. 0 on success, -1 when
// nothing was replaced (the old file is left as it was).
int saveDiagramFile(const char *path);
