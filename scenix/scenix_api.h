/* The six exports of scenix.so, as the host looks them up by name. The scene
   and bindings are opaque to the host; the device is the host's 3D device
   (a gfx3d::Device3D) passed as a plain pointer. */
#ifndef SCENIX_API_H
#define SCENIX_API_H

#include "scenix/tree_sink.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SIGNAL;
typedef struct SceneGraphHandle SceneGraphHandle;
typedef struct FieldBindingHandle FieldBindingHandle;

/* One record of the name filter: only text is read, treeItem written. */
typedef struct ScenixNameFilter {
    int reserved0;
    const char *text;
    int length;
    int reserved1;
    TreeItem treeItem;
} ScenixNameFilter;

typedef unsigned char (*VRML97LoadFn)(const char *path, void **scene, int *errorLine, char *errorText);
typedef void (*VRML97ClearFn)(void *scene);
typedef int (*BuildTreeFn)(TreeSink *tree, void *scene);
typedef void (*GetParamFn)(int operation, void *a, void *b, void *c);
typedef unsigned char (*CopyDataFn)(int count, void **bindings, struct SIGNAL **inputs);
typedef int (*RenderSceneFn)(void *device, void *scene);

#ifdef __cplusplus
}
#endif

#endif
