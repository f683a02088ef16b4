/* Where the scene library lists nodes and fields: one call per item (parent,
   text, image, data), plain C so that it can cross the library boundary. The
   host's tree view stands behind it; tests record the items. */
#ifndef SCENIX_TREE_SINK_H
#define SCENIX_TREE_SINK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void *TreeItem;

typedef struct TreeSink {
    void *user;
    /* Inserts an item last under parent (null: at the root); returns its handle. */
    TreeItem (*insertItem)(void *user, TreeItem parent, const char *text, int image, void *data);
} TreeSink;

#ifdef __cplusplus
}
#endif

#endif
