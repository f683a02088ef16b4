/*
 * Carries values along the scene's routes and lists each route as one line of text in the host's
 * tree. SceneGraph::sendEvent() calls deliver() for the routes leaving a changed field; the copy
 * goes through copyFieldValue(), and a set_bind written on one of the four bindable node types is
 * handed on to bindNode(). Updating the destination node and following further routes are left to
 * sendEvent().
 */
#include "scenix/route.h"

#include "scenix/field.h"
#include "scenix/vrml_node.h"
#include "scenix/vrml_reader.h"

#include <string>

bool copyFieldValue(Field *dst, const Field *src) {
    if (!dst || !src || dst->getType() != src->getType()) return false;
    switch (static_cast<FieldType>(src->getType())) {
    case FieldType::None:
    case FieldType::SFImage:
    case FieldType::SFNode:
    case FieldType::MFNode:
        return false;
    default:
        dst->assign(*src);
        return true;
    }
}

Route::Route(VrmlNode *sn, Field *sf, VrmlNode *dn, Field *df)
    : sourceNode(sn), destinationNode(dn), sourceField(sf), destinationField(df) {}

// Takes the route out of its list; the scene clears its routes by deleting firstRoute() until none
// is left, and relies on this.
Route::~Route() {
    unlink();
}

void Route::deliver() {
    if (!sourceField || !destinationField) return;
    // The first delivery copies even an equal value; SceneGraph::initialize() resets the flag.
    if (!delivered)
        delivered = 1;
    else if (sourceField->equals(destinationField))
        return;
    copyFieldValue(destinationField, sourceField);
    VrmlNode *d = destinationNode;
    if (d &&
        (d->isType("Background") || d->isType("Fog") || d->isType("NavigationInfo") ||
         d->isType("Viewpoint")) &&
        destinationField == d->getEventIn("set_bind") &&
        destinationField->getType() == uint32_t(FieldType::SFBool))
        if (VrmlReader *scene = d->getSceneGraph())
            scene->bindNode(d, static_cast<SFBool *>(destinationField)->getValue());
}

void Route::insertRouteItem(TreeSink *tree, TreeItem parentItem) const {
    if (!sourceNode || !destinationNode || !sourceField || !destinationField || !tree ||
        !tree->insertItem)
        return;
    std::string text = std::string("ROUTE ") + sourceNode->getName() + "." +
                       sourceField->getName() + " TO " + destinationNode->getName() + "." +
                       destinationField->getName();
    if (text.size() > 1023) text.resize(1023);
    tree->insertItem(tree->user, parentItem, text.c_str(), 4, nullptr);
}
