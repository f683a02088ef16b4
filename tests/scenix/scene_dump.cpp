/*
 * Turns a read world into plain text, so that a test can compare a whole scene with one string.
 * The dump walks the node tree depth first, then lists the routes and then the prototypes with
 * their declared fields. Fields that equal their type's default are left out, which keeps the
 * expected texts short. The recording sink does the same for tree listings: a static callback
 * stores each item with its parent's index, and the outline works out the depth from those
 * indices.
 */
#include "scene_dump.h"

#include "scenix/node_types.h"

#include <memory>

namespace {

const char *kindWord(FieldKind kind) {
    switch (kind) {
    case FieldKind::ExposedField:
        return "exposedField";
    case FieldKind::EventIn:
        return "eventIn";
    case FieldKind::EventOut:
        return "eventOut";
    case FieldKind::Field:
        return "field";
    default:
        return "private";
    }
}

void dumpNode(const VrmlNode *node, int depth, std::string &out) {
    std::string pad(size_t(depth) * 2, ' ');
    // A USE prints one line and stops, so the shared node's fields and children are not repeated
    // here.
    if (node->isInstance()) {
        out += pad + "USE " + node->getName() + " (" + node->getReferent()->getType() + ")\n";
        return;
    }
    out += pad + node->getType();
    if (node->hasName()) out += std::string(" DEF ") + node->getName();
    out += "\n";
    const NodeTypeInfo *info = findNodeType(node->getType());
    for (int k = 0; k < kFieldKindCount; ++k)
        for (int i = 0; Field *f = node->fieldAt(FieldKind(k), i); ++i) {
            // A field missing from the type's table, such as one declared in a Script, has no
            // default to compare with. It is printed with its kind and type.
            const FieldSpec *spec = info ? findFieldSpec(*info, f->getName()) : nullptr;
            if (spec) {
                std::unique_ptr<Field> plain(makeField(spec->type));
                setDefaultValue(plain.get(), spec->defaultText);
                // Compared as text, so a value written out in the file but equal to the default is
                // dropped: "loop OFF" on a TimeSensor prints nothing.
                if (plain && plain->text() == f->text()) continue;
                out += pad + "  " + f->getName() + " = " + f->text() + "\n";
            } else {
                out += pad + "  " + kindWord(FieldKind(k)) + " " + f->getTypeName() + " " +
                       f->getName() + " = " + f->text() + "\n";
            }
        }
    for (VrmlNode *c = node->firstChild(); c; c = c->nextSibling())
        dumpNode(c, depth + 1, out);
}

} // namespace

std::string dumpWorld(const VrmlReader &reader) {
    std::string out;
    for (VrmlNode *n = reader.getRoot()->firstChild(); n; n = n->nextSibling())
        dumpNode(n, 0, out);
    for (Route *r = reader.firstRoute(); r; r = reader.nextRoute(r))
        out += std::string("ROUTE ") + r->sourceNode->getName() + "." + r->sourceField->getName() +
               " TO " + r->destinationNode->getName() + "." + r->destinationField->getName() + "\n";
    for (Proto *p = reader.firstProto(); p; p = reader.nextProto(p)) {
        out += std::string("PROTO ") + p->getName() + "\n";
        for (int i = 0; Field *f = p->getDeclaredField(i); ++i)
            out += std::string("  ") + f->getTypeName() + " " + f->getName() + " = " + f->text() +
                   "\n";
    }
    return out;
}

// The sink holds this object's address, so the object must stay where it was built while the sink
// is in use.
RecordingSink::RecordingSink() : sink_{this, &RecordingSink::insert} {}

TreeItem RecordingSink::insert(void *user, TreeItem parent, const char *text, int image,
                               void *data) {
    auto *self = static_cast<RecordingSink *>(user);
    // A handle is the item's index plus one, because a null handle means the root. The first item
    // gets handle 1, and its children store parent 0.
    int parentIndex = parent ? int(reinterpret_cast<intptr_t>(parent)) - 1 : -1;
    self->items_.push_back({parentIndex, text, image, data});
    return reinterpret_cast<TreeItem>(intptr_t(self->items_.size()));
}

std::string RecordingSink::outline() const {
    std::string out;
    for (auto &item : items_) {
        int depth = 0;
        // Ends at -1, since a parent's handle exists only after the parent was inserted.
        for (int p = item.parent; p >= 0; p = items_[size_t(p)].parent)
            ++depth;
        out += std::string(size_t(depth) * 2, ' ') + item.text + "\n";
    }
    return out;
}

ReadResult readText(VrmlReader &reader, const std::string &text) {
    reader.loadFromMemory(text.data(), text.size(), "test.wrl");
    return {reader.getResult(), reader.getErrorLine(), reader.getErrorToken(),
            reader.getErrorMessage()};
}
