/*
 * Forwards the tree services to the global block tree functions and hooks the tree's clear and
 * update into the document.
 */
#include "tarnis32/app/block_tree.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/qt_app_services.h"

void QtAppServices::treeAddCompound(Node *node) {
    ::treeAddCompound(node);
}
void QtAppServices::treeRemoveCompound(Node *node) {
    ::treeRemoveCompound(node);
}
void QtAppServices::treeSelectCompound(Node *node) {
    ::treeSelectCompound(node);
}
void QtAppServices::treeRenameCompound(Node *node) {
    ::treeRenameCompound(node);
}

namespace {
// The comma expression sets both hooks during static initialisation; the constant exists only to
// carry that side effect.
const bool treeHooksInstalled =
    (documentHooks().treeClear = treeClear, documentHooks().treeUpdate = treeUpdate, true);
}
