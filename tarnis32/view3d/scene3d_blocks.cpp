/*
 * Routes the model's hooks for making, freeing, copying, typing, writing and reading block records
 * to the right 3D code by looking at the node's kind. Each camera, light, mesh or world node owns
 * a small holder whose object lives as long as the record, while an animation3D node owns a record
 * with a view and a caption. installScene3DRecords puts the routers in place and remembers the
 * hooks it displaces, so that nodes of other kinds still reach them. In a diagram file each line
 * carries one field, and the writers and readers must agree on its letter and on the order of its
 * numbers.
 */
#include "tarnis32/view3d/scene3d_blocks.h"

#include "tarnis32/view3d/plot3d_block.h"

#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"

#include <cstring>
#include <new>

using namespace gfx3d;

namespace {

// The hooks found in place when installScene3DRecords first ran. Null means that there was none,
// which is why each use tests the pointer before calling it.
void *(*previousInitRecord)(Node *) = nullptr;
void (*previousFreeRecord)(Node *) = nullptr;
int (*previousConnectorType)(Node *, int) = nullptr;
void (*previousWriteTypeRecords)(Node *) = nullptr;

// The kind test is what makes the cast valid: typeRecord is untyped, and its layout depends on the
// kind that initScene3DRecord saw. A null block, another kind and a record that was not made all
// give null, so callers need one check.
SceneObjectHolder *holderOf(Node *block, int kind) {
    return block && block->kind == kind ? static_cast<SceneObjectHolder *>(block->typeRecord) : nullptr;
}

// A holder with its object, from the host heap; null (and the message) when
// memory runs out.
template <typename Object> SceneObjectHolder *makeHolder() {
    // The holder comes from galloc and the object from new, so they must be released differently:
    // gfree for the holder, delete for the object. If the holder fails, the object is not tried,
    // and one test of object covers both failures.
    auto *holder = static_cast<SceneObjectHolder *>(galloc(sizeof(SceneObjectHolder)));
    Object *object = holder ? new (std::nothrow) Object() : nullptr;
    if (!object) {
        gfreeIfSet(holder);
        winMsg("Not enough memory");
        return nullptr;
    }
    holder->object = object;
    return holder;
}

// The pointer returned here becomes an untyped record that is later cast back by kind, so what is
// made for a kind must match what the accessors below expect for it. A null node counts as kind 0
// and goes to the earlier hook.
void *initScene3DRecord(Node *node) {
    switch (node ? node->kind : 0) {
    case kKindAnimation3DBlock: return initAnimation3DParams();
    // Converted to View3DRecord first, because the conversion to void pointer loses the type and
    // the pointer must come back as the same type that went in.
    case kKindPlot3DBlock: return static_cast<View3DRecord *>(initPlot3DParams());
    case kKindCamera3DBlock: return makeHolder<CCameraObject>();
    case kKindLight3DBlock: return makeHolder<CLightObject>();
    case kKindMesh3DBlock: return makeHolder<CMeshObject>();
    case kKindWorld3DBlock: return makeHolder<CWorldObject>();
    default: return previousInitRecord ? previousInitRecord(node) : nullptr;
    }
}

// Frees what the record holds; the model frees the record.
void freeScene3DRecord(Node *node) {
    switch (node ? node->kind : 0) {
    case kKindPlot3DBlock: return freePlot3DBlock(node);
    case kKindAnimation3DBlock:
        // The order matters: the view is closed and its object list emptied while the view still
        // exists, and it is deleted after that. Both pointers are set to null so that a second
        // call finds nothing left to free.
        if (View3DRecord *rec = animation3DRecord(node)) {
            close3DView(node); // nothing when the view is closed already
            clearAnimation3DObjects(node);
            delete rec->view;
            rec->view = nullptr;
            gfreeIfSet(rec->caption);
            rec->caption = nullptr;
        }
        return;
    case kKindCamera3DBlock:
    case kKindLight3DBlock:
    case kKindMesh3DBlock:
    case kKindWorld3DBlock:
        if (auto *holder = static_cast<SceneObjectHolder *>(node->typeRecord)) {
            // The object was made with new in makeHolder, so delete is its counterpart. The holder
            // itself stays allocated, with a null object, and the accessors then return null for
            // this node.
            delete holder->object;
            holder->object = nullptr;
        }
        return;
    default:
        if (previousFreeRecord) previousFreeRecord(node);
    }
}

// Connectors are numbered from 1 for inputs; the camera, light and mesh functions take 0 and below
// as the output. Kinds not handled here fall back to the earlier hook or, without one, to the
// node's own data type for the output and to double for inputs.
int scene3DConnectorType(Node *node, int tab) {
    switch (node ? node->kind : 0) {
    case kKindAnimation3DBlock: return animation3DConnectorType(node, tab);
    case kKindPlot3DBlock: return plot3DConnectorType(node, tab);
    case kKindCamera3DBlock: return camera3DConnectorType(node, tab);
    case kKindLight3DBlock: return light3DConnectorType(node, tab);
    case kKindMesh3DBlock: return mesh3DConnectorType(node, tab);
    case kKindWorld3DBlock: return world3DConnectorType(node, tab);
    default: return previousConnectorType ? previousConnectorType(node, tab) : (tab <= 0 ? int(node->dataType) : int(T_DOUBLE));
    }
}

// Unlike the other routers, this one calls the earlier hook for every node, 3D ones included, and
// then adds the 3D lines after whatever that hook wrote.
void writeScene3DTypeRecords(Node *node) {
    if (previousWriteTypeRecords) previousWriteTypeRecords(node);
    switch (node ? node->kind : 0) {
    case kKindAnimation3DBlock: writeAnimation3DRecords(node); break;
    case kKindPlot3DBlock: writePlot3DRecords(node); break;
    case kKindCamera3DBlock: writeCamera3DRecords(node); break;
    case kKindLight3DBlock: writeLight3DRecords(node); break;
    case kKindMesh3DBlock: writeMesh3DRecords(node); break;
    case kKindWorld3DBlock: writeWorld3DRecords(node); break;
    default: break;
    }
}

// "H" then the block's letter: a for animation3D, c camera3D, d light3D;
// the records of the other 3D blocks stay as read.
void readHRecord(int) {
    Node *node = getReadNode();
    if (!node) return skipRestOfLine();
    // The letter is only peeked at, so that a record that does not fit this node can be kept
    // whole, letter included. For a line starting "Hca=" on a camera3D node, 'c' is matched here
    // and taken by getC below, and readCamera3DRecord then starts at 'a'.
    int letter = peekC();
    bool ours = (letter == 'a' && node->kind == kKindAnimation3DBlock) ||
                (letter == 'c' && node->kind == kKindCamera3DBlock) ||
                (letter == 'd' && node->kind == kKindLight3DBlock) ||
                (letter == 'b' && node->kind == kKindMesh3DBlock) ||
                (letter == 'e' && node->kind == kKindWorld3DBlock);
    // A node without a record has nothing to read into, so its line is kept in the same way as one
    // with a foreign letter.
    if (!ours || !node->typeRecord) return keepRestOfRecord(node, 'H');
    getC();
    switch (letter) {
    case 'a': readAnimation3DRecord(node); break;
    case 'c': readCamera3DRecord(node); break;
    case 'b': readMesh3DRecord(node); break;
    case 'e': readWorld3DRecord(node); break;
    default: readLight3DRecord(node); break;
    }
}

// Reads count numbers, each followed by one separator character.
bool readNumbers(double *out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!readReal(&out[i])) return false;
        int c = peekC();
        // The line may end right after the last number, but not sooner. With count 4, "1,2,3,4"
        // succeeds at i = 3, while "1,2" meets the line end at i = 1 and fails. A separator after
        // the last number, as in the matrix line, is consumed and accepted too.
        if (isLineEnd(c)) return i == count - 1;
        getC();
    }
    return true;
}

// Copies settings into the record the new block already has, so each block keeps its own view and
// caption memory. The result is true even when one side has no record.
bool copyAnimation3DRecord(Node *copy, Node *block, int) {
    View3DRecord *to = animation3DRecord(copy), *from = animation3DRecord(block);
    if (to && from) copyAnimation3DParams(to, from);
    return true;
}

// Copies the fields that the file records also carry. The view matrix is left out, since
// startCamera3D fills it from the input when a run starts.
bool copyCamera3DRecord(Node *copy, Node *block, int) {
    CCameraObject *to = camera3DObject(copy), *from = camera3DObject(block);
    if (!to || !from) return true;
    to->width = from->width, to->height = from->height;
    to->minX = from->minX, to->maxX = from->maxX, to->minY = from->minY, to->maxY = from->maxY;
    to->fieldOfView = from->fieldOfView, to->aspect = from->aspect;
    to->projectionType = from->projectionType;
    to->zNear = from->zNear, to->zFar = from->zFar;
    return true;
}

// Only the file name is handed over, through the same setter the reader uses; the copy does not
// share the source's mesh data.
bool copyMesh3DRecord(Node *copy, Node *block, int) {
    CMeshObject *to = mesh3DObject(copy), *from = mesh3DObject(block);
    if (to && from) to->setMeshFile(from->meshFile);
    return true;
}

// Each lookup gives null for a node of another kind, so at most one of the two calls acts and any
// node may be passed.
void releaseMeshObjects(Node *node) {
    if (CMeshObject *mesh = mesh3DObject(node)) mesh->ReleaseDeviceObjects();
    if (CWorldObject *world = world3DObject(node)) world->ReleaseDeviceObjects();
}

// Takes over the two texts but neither the loaded scene nor its bindings; startWorld3D loads and
// binds for the copy on its own.
bool copyWorld3DRecord(Node *copy, Node *block, int) {
    CWorldObject *to = world3DObject(copy), *from = world3DObject(block);
    if (to && from) to->worldFile = from->worldFile, to->mapping = from->mapping;
    return true;
}

// Goes through setTypeSetting, as the file reader does, so a copied setting and a read one take
// the same path into the object.
bool copyLight3DRecord(Node *copy, Node *block, int) {
    CLightObject *to = light3DObject(copy), *from = light3DObject(block);
    if (to && from) to->setTypeSetting(from->typeSetting);
    return true;
}

} // namespace

View3DRecord *animation3DRecord(Node *block) {
    return block && block->kind == kKindAnimation3DBlock ? static_cast<View3DRecord *>(block->typeRecord) : nullptr;
}

CAnim3DView *animation3DView(Node *block) {
    View3DRecord *rec = animation3DRecord(block);
    return rec ? static_cast<CAnim3DView *>(rec->view) : nullptr;
}

// The downcast holds because initScene3DRecord puts a CCameraObject in the holder of this kind.
// The light, mesh and world accessors rest on the same pairing.
CCameraObject *camera3DObject(Node *block) {
    SceneObjectHolder *h = holderOf(block, kKindCamera3DBlock);
    return h ? static_cast<CCameraObject *>(h->object) : nullptr;
}

CMeshObject *mesh3DObject(Node *block) {
    SceneObjectHolder *h = holderOf(block, kKindMesh3DBlock);
    return h ? static_cast<CMeshObject *>(h->object) : nullptr;
}

void writeMesh3DRecords(Node *block) {
    CMeshObject *mesh = mesh3DObject(block);
    if (!mesh) return;
    putString("Hba=");
    writeQuotedString(mesh->meshFile.c_str(), kMeshFileMax, 1);
}

void readMesh3DRecord(Node *block) {
    CMeshObject *mesh = mesh3DObject(block);
    int field = getC();
    if (field == 'a') {
        getC();
        // One byte more than the longest name and filled with zeros, so the text stays terminated
        // even when all 2047 characters are used.
        std::string text(kMeshFileMax + 1, '\0');
        if (readQuotedString(text.data(), kMeshFileMax)) mesh->setMeshFile(text.c_str());
    }
    // Set for any field that arrives, even if no name could be read.
    mesh->reloadNeeded = true;
    skipRestOfLine();
}

// Input 1 carries the transformation matrix and input 2 the number of the animation set, which is
// how startMesh3D and execMesh3D read them.
int mesh3DConnectorType(Node *, int connector) {
    if (connector <= 0) return T_POINTER;
    return connector == 1 ? T_MAT_DOUBLE : connector == 2 ? T_INT : T_DOUBLE;
}

CWorldObject *world3DObject(Node *block) {
    SceneObjectHolder *h = holderOf(block, kKindWorld3DBlock);
    return h ? static_cast<CWorldObject *>(h->object) : nullptr;
}

// The mapping goes out before the file name on purpose: reading "Heb" loads the scene and builds
// the bindings at once, and by then the mapping must be in place.
void writeWorld3DRecords(Node *block) {
    CWorldObject *world = world3DObject(block);
    if (!world) return;
    putString("Hea=");
    writeQuotedString(world->mapping.c_str(), kMeshFileMax, 1);
    putString("Heb=");
    writeQuotedString(world->worldFile.c_str(), kMeshFileMax, 1);
}

void applyWorld3DInputTypes(Node *block) {
    for (uint32_t i = 0; i < block->inputs.count; ++i) {
        auto *wart = static_cast<Wart *>(block->inputs.items[i]);
        if (!wart) continue;
        // Items count from 0 and connectors from 1, so item 0 asks for the type of connector 1.
        wart->dataType = uint32_t(world3DConnectorType(block, int(i) + 1));
        // Both flags are cleared before one is set, so a tab whose type changes does not keep the
        // old one. A T_MAT_DOUBLE tab ends with WF_MATRIX, any other with WF_SCALAR_ONLY.
        wart->flags &= uint8_t(~(WF_MATRIX | WF_SCALAR_ONLY));
        wart->flags |= wart->dataType == T_MAT_DOUBLE ? WF_MATRIX : WF_SCALAR_ONLY;
    }
}

void readWorld3DRecord(Node *block) {
    CWorldObject *world = world3DObject(block);
    int field = getC();
    if (field != 'a' && field != 'b') return skipRestOfLine();
    getC();
    std::string text(kMeshFileMax + 1, '\0');
    if (readQuotedString(text.data(), kMeshFileMax)) {
        // Cuts off the zero padding. Without this the string would keep its full 2048 characters,
        // text.empty() below could not be true, and the stored name would carry the padding along.
        text.resize(std::strlen(text.c_str()));
        if (field == 'a') {
            world->mapping = text;
        } else {
            world->worldFile = text;
            // The tab types depend on the bindings, and those on the loaded scene, so the three
            // steps run in this order. If loading fails the name is still stored, and the tabs
            // stay as they were.
            if (!text.empty() && world->loadScene()) {
                world->buildBindings(int(block->inputs.count));
                applyWorld3DInputTypes(block);
            }
        }
    }
    skipRestOfLine();
}

// The types come from the current bindings, so an answer can change once a scene is loaded and
// bound. Without a world object an input counts as double.
int world3DConnectorType(Node *block, int connector) {
    if (connector < 0) return T_POINTER;
    CWorldObject *world = world3DObject(block);
    return world && connector >= 1 ? world->bindingType(connector) : T_DOUBLE;
}

const char *world3DConnectorName(Node *block, int input) {
    CWorldObject *world = world3DObject(block);
    return world ? world->mappedPath(input) : nullptr;
}

CLightObject *light3DObject(Node *block) {
    SceneObjectHolder *h = holderOf(block, kKindLight3DBlock);
    return h ? static_cast<CLightObject *>(h->object) : nullptr;
}

View3DRecord *initAnimation3DParams() {
    auto *rec = static_cast<View3DRecord *>(galloc(sizeof(View3DRecord)));
    auto *view = rec ? new (std::nothrow) CAnim3DView() : nullptr;
    if (!view) {
        gfreeIfSet(rec);
        winMsg("Not enough memory");
        return nullptr;
    }
    // galloc gives raw memory, so the record is constructed in place, and only once the view
    // exists too. On the failure path above it can therefore be released as plain memory.
    new (rec) View3DRecord();
    rec->view = view;
    rec->state &= ~kView3DSuspended;
    view->backgroundColor = {0.5f, 0.5f, 0.5f, 1};
    return rec;
}

// Empties the list without deleting the objects, because they belong to the holders of the blocks
// that published them.
void clearAnimation3DObjects(Node *block) {
    if (CAnim3DView *view = animation3DView(block)) view->sceneObjects.clear();
}

// The old caption is freed before the new text is copied, so text must not point into the record's
// own caption.
void setAnimation3DCaption(View3DRecord *rec, const char *text) {
    if (!rec) return;
    gfreeIfSet(rec->caption);
    rec->caption = text ? gstrdup(text) : nullptr;
}

void copyAnimation3DParams(View3DRecord *to, const View3DRecord *from) {
    setAnimation3DCaption(to, from->caption ? from->caption : "");
    if (to->view && from->view)
        static_cast<CAnim3DView *>(to->view)->CopySettings(*static_cast<const CAnim3DView *>(from->view));
}

void writeAnimation3DRecords(Node *block) {
    View3DRecord *rec = animation3DRecord(block);
    CAnim3DView *view = animation3DView(block);
    if (!rec || !view) return;
    putString("Haa=");
    writeQuotedString(rec->caption ? rec->caption : "", kCaptionMax, 1);
    const ColorValue &c = view->backgroundColor;
    // Red, green, blue, alpha, in the order in which the reader fills backgroundColor.
    filePrint("Hab=%f,%f,%f,%f\n", c.r, c.g, c.b, c.a);
    putString("Hac=");
    // Writes 32 numbers, each followed by ';': the 16 of the translation row by row, then the 16
    // of the rotation. The reader depends on this order.
    for (const Matrix *m : {&view->sceneTranslation, &view->sceneRotation})
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) filePrint("%g;", m->m[r][k]);
    putString("\n");
}

void readAnimation3DRecord(Node *block) {
    View3DRecord *rec = animation3DRecord(block);
    CAnim3DView *view = animation3DView(block);
    int field = getC();
    if (field != 'a' && field != 'b' && field != 'c') return skipRestOfLine();
    getC(); // the '='
    if (field == 'a') {
        char text[kCaptionMax + 1] = {};
        if (readQuotedString(text, kCaptionMax)) setAnimation3DCaption(rec, text);
    } else if (field == 'b') {
        double v[4];
        // The values go to a local array first, so a line with too few numbers leaves the colour
        // as it was. The matrices below are treated the same way.
        if (readNumbers(v, 4))
            view->backgroundColor = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
    } else {
        double v[32];
        if (readNumbers(v, 32))
            for (int i = 0; i < 16; ++i) {
                // Turns the flat list back into rows and columns: i = 6 is row 1, column 2, taken
                // from v[6] for the translation and from v[22] for the rotation.
                view->sceneTranslation.m[i / 4][i % 4] = float(v[i]);
                view->sceneRotation.m[i / 4][i % 4] = float(v[16 + i]);
            }
    }
    skipRestOfLine();
}

void writeCamera3DRecords(Node *block) {
    CCameraObject *cam = camera3DObject(block);
    if (!cam) return;
    // The letters a to h, j and k must follow the order of the fields table in readCamera3DRecord;
    // a field moved in one place must move in the other.
    filePrint("Hca=%f\nHcb=%f\nHcc=%f\nHcd=%f\nHce=%f\nHcf=%f\nHcg=%f\nHch=%f\n", cam->width, cam->height,
              cam->minX, cam->maxX, cam->minY, cam->maxY, cam->fieldOfView, cam->aspect);
    filePrint("Hci=%d\n", cam->projectionType);
    filePrint("Hcj=%f\nHck=%f\n", cam->zNear, cam->zFar);
}

void readCamera3DRecord(Node *block) {
    CCameraObject *cam = camera3DObject(block);
    int field = getC();
    if (field < 'a' || field > 'k') return skipRestOfLine();
    getC();
    if (field == 'i') {
        int v = 0;
        // A number outside 0 to 4 is replaced by kProjectionFov, so 7 in a file does not reach the
        // object. If no number can be read, the old type stays.
        if (readField(&v)) cam->projectionType = v >= 0 && v <= 4 ? v : kProjectionFov;
        return skipRestOfLine();
    }
    double v = 0;
    if (readReal(&v)) {
        // Indexed by the letter, so 'j' gives 9 and thus zNear. The null at index 8 keeps the
        // place of 'i', the integer field handled above.
        float *fields[] = {&cam->width, &cam->height, &cam->minX, &cam->maxX,  &cam->minY, &cam->maxY,
                           &cam->fieldOfView, &cam->aspect, nullptr, &cam->zNear, &cam->zFar};
        if (float *f = fields[field - 'a']) *f = float(v);
    }
    skipRestOfLine();
}

void writeLight3DRecords(Node *block) {
    if (CLightObject *light = light3DObject(block)) filePrint("Hda=%d\n", light->typeSetting);
}

void readLight3DRecord(Node *block) {
    CLightObject *light = light3DObject(block);
    int field = getC();
    if (field != 'a') return skipRestOfLine();
    getC();
    int v = 0;
    if (readField(&v)) light->setTypeSetting(v);
    skipRestOfLine();
}

int animation3DConnectorType(Node *, int) { return T_POINTER; }

int camera3DConnectorType(Node *, int connector) { return connector <= 0 ? T_POINTER : T_MAT_DOUBLE; }

int light3DConnectorType(Node *, int connector) {
    if (connector <= 0) return T_POINTER;
    switch (connector) {
    // These are range, falloff, theta and phi, which fillLight reads as single numbers; the
    // colours, position, direction and attenuation arrive as matrices.
    case 6: case 7: case 9: case 10: return T_DOUBLE;
    default: return T_MAT_DOUBLE;
    }
}

void installScene3DRecords() {
    ModelHooks &hooks = modelHooks();
    // The comparison makes a second call harmless: without it the router would be saved as its own
    // predecessor and would call itself without end for nodes of other kinds. The three guarded
    // hooks below follow the same pattern.
    if (hooks.initDisplayRecord != initScene3DRecord) {
        previousInitRecord = hooks.initDisplayRecord;
        hooks.initDisplayRecord = initScene3DRecord;
    }
    // Taken only when free, as are the two hooks near the end; nothing is chained here, so one set
    // earlier by other code stays in force.
    if (!hooks.close3DView) hooks.close3DView = close3DView;
    if (hooks.freeDisplayRecord != freeScene3DRecord) {
        previousFreeRecord = hooks.freeDisplayRecord;
        hooks.freeDisplayRecord = freeScene3DRecord;
    }
    if (hooks.displayConnectorType != scene3DConnectorType) {
        previousConnectorType = hooks.displayConnectorType;
        hooks.displayConnectorType = scene3DConnectorType;
    }
    DiagramWriterHooks &writer = diagramWriterHooks();
    if (writer.writeTypeRecords != writeScene3DTypeRecords) {
        previousWriteTypeRecords = writer.writeTypeRecords;
        writer.writeTypeRecords = writeScene3DTypeRecords;
    }
    setBlockRecordReader('H', readHRecord);
    installPlot3DRecordReaders();
    setRecordCopyRoutine(kKindAnimation3DBlock, copyAnimation3DRecord);
    setRecordCopyRoutine(kKindCamera3DBlock, copyCamera3DRecord);
    setRecordCopyRoutine(kKindLight3DBlock, copyLight3DRecord);
    setRecordCopyRoutine(kKindMesh3DBlock, copyMesh3DRecord);
    setRecordCopyRoutine(kKindWorld3DBlock, copyWorld3DRecord);
    if (!hooks.freeSceneObjects) hooks.freeSceneObjects = releaseMeshObjects;
    if (!hooks.world3DConnectorName) hooks.world3DConnectorName = world3DConnectorName;
    // The view repaints after every turn, zoom and step, in a run or not.
    CAnim3DView::paintView = [](Node *block) { paintAnimation3DView(nullptr, block, nullptr); };
}
