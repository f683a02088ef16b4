// Matrix buffers in generated code: a buffer's consumers read its matrix
// as the pass left it; the buffer takes its sample when the function's
// other statements have read it, as the simulator's buffer does at the end
// of its pass.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

bool cgIsMatrixBuffer(Node *block);
// The buffers of a function: those of the top level for null, else those
// whose nearest subsystem is the compound.
std::vector<Node *> cgBuffersOf(Node *compound);
// Their values live in their matrices: no statement before the buffers'.
void cgHoldBuffers(const std::vector<Node *> &buffers);
// "static BUFFER_INFO _bufferInfo<id>={interval};" once per buffer.
void cgDeclareBufferInfo(Node *block);
std::string cgBufferInfoName(Node *block);
// The sample interval: the parameter text's second value, else the record's.
double cgBufferInterval(Node *block);
// "  matBuffer( out, in, &_bufferInfo<id>);" for each.
void cgEmitBufferStatements(const std::vector<Node *> &buffers);
