/* A test diagram filter for the tiny text format ".tny":
     block <type> <name>
     wire <from name> <to name>
   one record a line, read through the host's current file. */
#include "tnuser.h"

#include <stdio.h>
#include <string.h>

TNX_DECLARE_INTERFACE_VERSION;

/* Host functions of the block model. */
NodeGenInfo *getNodeGenInfoFromNameIns(const char *name, int caseInsensitive);
void setNodeName(Node *node, const char *text);
void nodeConnect(Node *from, int fromTab, int fromInput, Node *to, int toTab, int toInput);

static FilterStatus *status;

TNAPI const char *filterInit(TnWindow mainWindow) {
    (void)mainWindow;
    return "Tiny Model (*.tny)|*.tny|";
}

TNAPI int filterEvent(TnWindow window, int event, void *data, const char *path) {
    (void)window;
    (void)path;
    if (event == WM_TNX_FILTER_BEGIN) {
        status = (FilterStatus *)data;
        status->version = 100;
        status->converted = status->partiallyConverted = status->replaced = 0;
    }
    return 0;
}

#define MAX_BLOCKS 16
static struct {
    char name[32];
    Node *node;
} blocks[MAX_BLOCKS];
static int blockCount;

static Node *findBlock(const char *name) {
    for (int i = 0; i < blockCount; ++i)
        if (strcmp(blocks[i].name, name) == 0) return blocks[i].node;
    return NULL;
}

/* One line of the current file, without its line end; 0 at the end. */
static int readLine(char *line, int size) {
    int n = 0, c;
    while ((c = getC()) != -1 && c != '\n')
        if (n < size - 1) line[n++] = (char)c;
    line[n] = 0;
    return c != -1 || n > 0;
}

TNAPI int readFile(const char *path) {
    char line[128], a[32], b[32];
    (void)path;
    blockCount = 0;
    while (readLine(line, sizeof line)) {
        if (sscanf(line, "block %31s %31s", a, b) == 2) {
            NodeGenInfo *type = getNodeGenInfoFromNameIns(a, 0);
            if (!type || blockCount == MAX_BLOCKS) {
                if (status) ++status->replaced;
                continue;
            }
            Node *node = makeNode(type, 20 + 80 * blockCount, 20, -1, -1);
            setNodeName(node, b);
            snprintf(blocks[blockCount].name, sizeof blocks[blockCount].name, "%s", b);
            blocks[blockCount++].node = node;
            if (status) ++status->converted;
        } else if (sscanf(line, "wire %31s %31s", a, b) == 2) {
            Node *from = findBlock(a), *to = findBlock(b);
            if (from && to) nodeConnect(from, 1, 0, to, 1, 1);
        }
    }
    if (status) snprintf(status->modelName, sizeof status->modelName, "tiny");
    return blockCount > 0;
}
