#include "tarnis32/model/variables.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <cstring>

void setGString(const char *text, char **field) {
    if (!text) return;
    size_t length = std::strlen(text);
    size_t size = length + 1 > kLabelTextSize ? length + 1 : kLabelTextSize;
    if (!*field || size_t(gsize(*field)) < size) *field = static_cast<char *>(grealloc(*field, unsigned(size)));
    std::memcpy(*field, text, length + 1);
}

extern "C" void setNodeName(Node *node, const char *text) { setGString(text, &node->name); }

void bindVariable(Node *) {}

void rebindVariable(Node *node) {
    if (!(node->flags2 & NF2_SHARED_OUTPUT)) return;
    if (!sharedOutputOf(node)) makeSharedOutputRecord(node);
    bindVariable(node);
}
