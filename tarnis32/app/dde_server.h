// The program's DDE service "Tarnis" on the session bus: the "system" topic
// takes commands, and every DDE block answers on its own topic.
#pragma once

#include "platform/ipc/conversation.h"

#include <string>

struct Node;
struct DdeBlockRecord;

// Owns the service and installs the command poster; 1 when DDE works. A
// batch run serves nothing.
int initDdeServer();
void shutDownDdeServer();
bool isDdeServerUp();

// The List of DDE blocks: every DDE block joins it when its record is made
// and leaves it when it is destroyed.
void addDdeBlock(Node *node);
void removeDdeBlock(Node *node);

// The topic a block answers on: the text after the bar of its server and
// topic, after its last backslash; "" when there is no bar.
std::string ddeBlockTopic(const DdeBlockRecord *record);
// The block's server and topic: its field, or for a DDEsend whose field is
// empty this program's service and the full path of the block's diagram
// (a path too long for the field leaves it empty).
std::string ddeServerTopicText(const Node *node);
// This program's service and the full path of the block's diagram.
std::string ddeOwnServerTopic(const Node *node);
// The topic a block answers on, from ddeServerTopicText.
std::string ddeNodeTopic(const Node *node);
// The number of a clipboard format name; 0 when it is not known.
int findClipboardFormat(const char *name);

// What the service answers, for the bus and for tests.
tn::ipc::Result ddeServeRequest(const std::string &topic, const std::string &item,
                                const std::string &format, std::string *text);
tn::ipc::Result ddeServePoke(const std::string &topic, const std::string &item,
                             const std::string &format, const std::string &text);
tn::ipc::Result ddeServeExecute(const std::string &topic, const std::string &command);

// A block's value text (flag 0x20 set), and received text stored into its
// outputs (a text that is no number is refused, naming it).
std::string ddeBlockValueText(Node *node);
tn::ipc::Result ddeStoreReceivedText(Node *node, const std::string &text);

// Tells the advise links on the block's topic and send item that its value
// text changed.
void notifyDdeAdvise(Node *node);

// ---- The DDE blocks as clients (dde_blocks.cpp) -----------------------------------

// Binds the blocks' step functions and run-start hooks.
void installDdeBlocks();
// Opens the block's conversation with its server; 1 when connected.
int connectDdeBlock(Node *node);
// Ends and forgets the block's conversation.
void endDdeBlockConversation(Node *node);
void startDdeBlock(Node *node);
void stepDdeBlock(Node *node);

// ---- Connectors from the items' ranges (dde_sizing.cpp) ---------------------------

// Inputs and outputs as the block's send and receive ranges ask; a
// DDEreceive range over 256 rows (or columns, for scalar outputs) becomes
// one vector output, a matrix dimension one rows x columns output.
void sizeDdeBlockConnectors(Node *node);
// Every DDE block of the diagram, after it was read.
void sizeAllDdeBlocks();
// Lets the pre-run matrix sizing ask a DDEreceive block its output's size.
void installDdeSizing();

// ---- The "Link" clipboard format (dde_link.cpp) -----------------------------------

// The MIME type of "Link": the product name, the topic and the item, each
// followed by a zero byte, and one more zero byte.
inline constexpr const char *kDdeLinkMimeType = "application/x-tarnis-link";
// The link of (server-and-topic text, item); empty when the item or the
// server text is empty or the text has no bar.
std::string makeDdeLinkBytes(const char *serverTopic, const char *item);
// "application|topic" and the item of link bytes; 0 when they hold none or
// the item is empty.
int readDdeLinkBytes(const std::string &bytes, std::string *applicationTopic, std::string *item);
// The Copy Link and Paste Link buttons: 1 on success, 0 otherwise.
int copyDdeLinkToClipboard(const char *serverTopic, const char *item);
int pasteDdeLinkFromClipboard(std::string *applicationTopic, std::string *item);
