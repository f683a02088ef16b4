/*
 * Ties the 3D plot's record to the diagram model: it creates, copies and frees the record, answers
 * questions about connectors, and turns the settings into "h" lines and back. The view is built
 * with a pointer to the settings inside the record, so a value read or copied into them is what
 * the view sees next. On loading, readHRecord hands a line to readPlot3DRecord, which fills the
 * setting and, for a few keys, has the view update its box. The keys and number order in
 * writePlot3DRecords and readPlot3DRecord must change together.
 */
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
#include "tarnis32/view3d/plot3d_view.h"

#include <climits>
#include <cstring>
#include <new>

using gfx3d::ColorValue;

namespace {

void readHRecord(int) {
    Node *node = getReadNode();
    if (!node) return skipRestOfLine();
    if (node->kind != kKindPlot3DBlock || !node->typeRecord) return keepRestOfRecord(node, 'h');
    readPlot3DRecord(node);
}

bool copyRecord(Node *copy, Node *block, int) {
    Plot3DRecord *to = plot3DRecord(copy), *from = plot3DRecord(block);
    if (to && from) copyPlot3DParams(to, from);
    return true;
}

void writeColor(const char *key, const ColorValue &c) { filePrint("%s=%f,%f,%f,%f\n", key, c.r, c.g, c.b, c.a); }

// Writes for example ht.x=, the label, then upper, lower and four colour parts. Upper comes before
// lower, and readAxis takes the numbers in that same order.
void writeAxis(char letter, const Plot3DAxis &axis) {
    filePrint("ht.%c=", letter);
    writeQuotedString(axis.label, kPlot3DLabelMax, 0);
    filePrint(",%f,%f,%f,%f,%f,%f\n", axis.upper, axis.lower, axis.color.r, axis.color.g, axis.color.b, axis.color.a);
}

// count numbers, one separator character skipped after each; false when the
// line ends early or a number is missing.
bool readNumbers(double *out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!readReal(&out[i])) return false;
        int c = peekC();
        if (isLineEnd(c)) return i == count - 1;
        getC();
    }
    return true;
}

bool readInts(int *out, int count) {
    double v[4];
    if (count > 4 || !readNumbers(v, count)) return false;
    // A number no int holds (NaN, infinity, 1e300) makes the line malformed.
    for (int i = 0; i < count; ++i)
        if (!(v[i] >= double(INT_MIN) && v[i] <= double(INT_MAX))) return false;
    // Copied only after the whole set has passed, so a bad second number leaves out untouched.
    // Fractions are cut toward zero: 2.9 gives 2.
    for (int i = 0; i < count; ++i) out[i] = int(v[i]);
    return true;
}

void readColor(ColorValue *out) {
    double v[4];
    if (readNumbers(v, 4)) *out = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
}

void readVector(gfx3d::Vector3 *out) {
    double v[3];
    if (readNumbers(v, 3)) *out = {float(v[0]), float(v[1]), float(v[2])};
}

// The label is stored before the numbers are parsed, so a line with a good label but bad numbers
// changes the label alone.
void readAxis(Plot3DAxis *axis) {
    char text[kPlot3DLabelMax + 1] = {};
    if (!readQuotedString(text, kPlot3DLabelMax)) return;
    std::memcpy(axis->label, text, sizeof text);
    if (peekC() == ',') getC();
    double v[6];
    if (!readNumbers(v, 6)) return;
    axis->upper = v[0], axis->lower = v[1];
    axis->color = {float(v[2]), float(v[3]), float(v[4]), float(v[5])};
}

} // namespace

// The kind test has to come before the cast: static_cast does not check what the record really is,
// so another block's record would be read as plot settings.
Plot3DRecord *plot3DRecord(Node *block) {
    if (!block || block->kind != kKindPlot3DBlock || !block->typeRecord) return nullptr;
    return static_cast<Plot3DRecord *>(static_cast<View3DRecord *>(block->typeRecord));
}

Plot3DRecord *initPlot3DParams() {
    void *memory = galloc(sizeof(Plot3DRecord));
    if (!memory) {
        winMsg("Not enough memory");
        return nullptr;
    }
    // galloc is asked for bytes only, so placement new runs the constructor that sets the
    // defaults. The view gets the address of the settings inside the record, so the record must
    // stay in place while the view lives.
    auto *rec = new (memory) Plot3DRecord();
    rec->state = kView3DClosed;
    rec->view = new (std::nothrow) CPlot3DView(&rec->settings);
    if (!rec->view) winMsg("Not enough memory");
    return rec;
}

void freePlot3DBlock(Node *block) {
    if (Plot3DRecord *rec = plot3DRecord(block)) {
        close3DView(block); // nothing when the view is closed already
        freePlot3DParams(rec);
    }
}

void freePlot3DParams(Plot3DRecord *rec) {
    if (!rec) return;
    delete rec->view;
    rec->view = nullptr;
    gfreeIfSet(rec->caption);
    rec->caption = nullptr;
}

void setPlot3DCaption(Plot3DRecord *rec, const char *text) {
    if (!rec) return;
    // The old caption is freed before text is copied, so text must not point into it. A null text
    // leaves the block without a caption.
    gfreeIfSet(rec->caption);
    rec->caption = text ? gstrdup(text) : nullptr;
}

// The handler and the view are not copied: startPlot3D picks the handler, and the copy's view
// already points at to->settings, so assigning the struct is enough for it to see the new values.
// Copying a record onto itself returns early, because setPlot3DCaption would free the very caption
// it is about to read.
void copyPlot3DParams(Plot3DRecord *to, const Plot3DRecord *from) {
    if (!to || !from || to == from) return;
    setPlot3DCaption(to, from->caption);
    to->options = uint8_t((to->options & ~kPlot3DExternalTrigger) | (from->options & kPlot3DExternalTrigger));
    to->settings = from->settings;
    to->state |= kView3DOpen;
    if (CPlot3DView *view = dynamic_cast<CPlot3DView *>(to->view)) {
        // The copy draws its texts in the font of the original.
        if (const auto *source = dynamic_cast<const CPlot3DView *>(from->view))
            view->fontDescription = source->fontDescription;
        view->SetBoxFromAxes();
        if (to->settings.fixedBounds) view->rebuild = true;
    }
}

int plot3DConnectorType(Node *block, int tab) {
    if (tab < 0) return int(block->dataType);
    return tab == 0 ? T_INT : T_MAT_DOUBLE;
}

// Only the curve style has a variable number of inputs, up to 8, which is also the size of
// pinColors. plot3DCanRemoveInput keeps at least one.
bool plot3DCanAddInput(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    return rec && rec->settings.style == kPlot3DCurve && block->inputs.count < unsigned(kPlot3DMaxInputs);
}

bool plot3DCanRemoveInput(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    return rec && rec->settings.style == kPlot3DCurve && block->inputs.count > 1;
}

// The plot style matters only in data point mode: mode 1 gives Curve with style 1 and PointSurface
// otherwise. The default case takes mode 0 and also out-of-range numbers, since readPlot3DRecord
// stores the mode unchecked.
Plot3DHandler choosePlot3DHandler(const Plot3DSettings &s) {
    switch (s.inputMode) {
    case kPlot3DDatapoint: return s.style == kPlot3DCurve ? Plot3DHandler::Curve : Plot3DHandler::PointSurface;
    case kPlot3DSurfaceMatrix: return Plot3DHandler::PointMatrix;
    case kPlot3DVector: return Plot3DHandler::Waterfall;
    default: return Plot3DHandler::Matrix;
    }
}

void startPlot3D(Node *block, bool repeatedRunRetainingState) {
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec) return;
    rec->state |= kPlot3DResetData;
    rec->handler = choosePlot3DHandler(rec->settings);
    if (rec->handler == Plot3DHandler::Waterfall && repeatedRunRetainingState) rec->state &= ~kPlot3DResetData;
}

// Flags are written only when set, and the reader can only turn them on, so it relies on a record
// whose flags start false. Order matters too: hc precedes hJ and hw precedes the ht lines, because
// the reader looks at the style and at fixedBounds when it reaches those later keys.
void writePlot3DRecords(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec) return;
    const Plot3DSettings &s = rec->settings;
    // The caption goes through the escaping writer: a quote in it used to
    // end the text early and break the file.
    putString("ha=");
    writeQuotedString(rec->caption ? rec->caption : "", kPlot3DLabelMax, 1);
    if (rec->options & kPlot3DExternalTrigger) putString("hb\n");
    filePrint("hc=%d\n", s.style);
    if (s.showBox) putString("hd\n");
    if (s.gridLines) putString("he\n");
    writeColor("hf", s.background);
    writeColor("hg", s.edge);
    writeColor("hh", s.box);
    writeColor("hi", s.grid);
    if (s.diffuseLighting) putString("hj\n");
    if (s.inverseNormals) putString("hk\n");
    writeColor("hl", s.lightColor);
    filePrint("hB=%d\n", s.lightType);
    filePrint("hC=%f,%f,%f\n", s.lightPosition.x, s.lightPosition.y, s.lightPosition.z);
    filePrint("hm=%f,%f,%f\n", s.lightDirection.x, s.lightDirection.y, s.lightDirection.z);
    filePrint("hD=%f\n", s.lightRange);
    filePrint("hE=%d,%d\n", s.spotTheta, s.spotPhi);
    filePrint("hn=%d,%d\n", s.meshRows, s.meshCols);
    filePrint("ho=%d\n", s.colorMode);
    filePrint("hF=%d,%d\n", s.mapSaturation, s.mapLuminance);
    writeColor("hp", s.solid);
    filePrint("hq=%d\n", s.inputMode);
    for (int i = 0; i < kPlot3DMaxInputs; ++i) {
        const ColorValue &c = s.pinColors[i];
        filePrint("hr.%d=%f,%f,%f,%f\n", i, c.r, c.g, c.b, c.a);
    }
    filePrint("hs=%d\n", s.axesStyle);
    if (s.fixedBounds) putString("hw\n");
    putString("hA=");
    // Writes 32 numbers row by row, the 16 of panZoom before the 16 of rotation, with a semicolon
    // after each. readNumbers accepts whatever single separator character it meets.
    for (const gfx3d::Matrix *m : {&s.panZoom, &s.rotation})
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) filePrint("%g;", m->m[r][k]);
    putString("\n");
    writeAxis('x', s.axes[0]);
    writeAxis('y', s.axes[1]);
    writeAxis('z', s.axes[2]);
    filePrint("hy=%d\n", s.maxSamples);
    if (s.thickLine) putString("hG\n");
    writeColor("hH", s.plane);
    filePrint("hI=%d\n", s.waterfallStyle);
    filePrint("hJ=%d\n", s.maxCurves);
    filePrint("hK=%d\n", s.curveStyle);
    filePrint("hL=%d\n", s.surfaceStyle);
}

// Expects the 'h' to be consumed already and takes the next character as the key. The switches map
// a key to at most one target field, and the chain below parses by the kind of target. An unknown
// key changes no setting, and an int or colour that fails to parse leaves its old value.
void readPlot3DRecord(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec) return skipRestOfLine();
    Plot3DSettings &s = rec->settings;
    int key = getC();
    int lastAxisRead = 0;
    int *intField = nullptr;
    switch (key) {
    case 'c': intField = &s.style; break;
    case 'o': intField = &s.colorMode; break;
    case 'q': intField = &s.inputMode; break;
    case 's': intField = &s.axesStyle; break;
    case 'y': intField = &s.maxSamples; break;
    case 'B': intField = &s.lightType; break;
    case 'I': intField = &s.waterfallStyle; break;
    case 'J': intField = &s.maxCurves; break;
    case 'K': intField = &s.curveStyle; break;
    case 'L': intField = &s.surfaceStyle; break;
    default: break;
    }
    bool *flag = nullptr;
    switch (key) {
    case 'b': break;
    case 'd': flag = &s.showBox; break;
    case 'e': flag = &s.gridLines; break;
    case 'j': flag = &s.diffuseLighting; break;
    case 'k': flag = &s.inverseNormals; break;
    case 'w': flag = &s.fixedBounds; break;
    case 'G': flag = &s.thickLine; break;
    default: break;
    }
    ColorValue *color = nullptr;
    switch (key) {
    case 'f': color = &s.background; break;
    case 'g': color = &s.edge; break;
    case 'h': color = &s.box; break;
    case 'i': color = &s.grid; break;
    case 'l': color = &s.lightColor; break;
    case 'p': color = &s.solid; break;
    case 'H': color = &s.plane; break;
    default: break;
    }
    if (key == 'b') {
        rec->options |= kPlot3DExternalTrigger;
    } else if (flag) {
        *flag = true;
    } else if (key == 'a') {
        getC();
        char text[kPlot3DLabelMax + 1] = {};
        if (readQuotedString(text, kPlot3DLabelMax)) setPlot3DCaption(rec, text);
    } else if (intField) {
        getC();
        int v = 0;
        if (readField(&v)) *intField = v;
    } else if (color) {
        getC();
        readColor(color);
    } else if (key == 'n' || key == 'F' || key == 'E') {
        getC();
        int v[2];
        if (readInts(v, 2)) {
            int *to = key == 'n' ? &s.meshRows : key == 'F' ? &s.mapSaturation : &s.spotTheta;
            int *second = key == 'n' ? &s.meshCols : key == 'F' ? &s.mapLuminance : &s.spotPhi;
            *to = v[0], *second = v[1];
        }
    } else if (key == 'C' || key == 'm') {
        getC();
        readVector(key == 'C' ? &s.lightPosition : &s.lightDirection);
    } else if (key == 'D') {
        getC();
        double v = 0;
        if (readReal(&v)) s.lightRange = v;
    } else if (key == 'r') {
        getC(); // the '.'
        int pin = -1;
        // The pin number indexes pinColors, so it must lie in 0 to 7 before the colour is read;
        // hr.8 is ignored.
        if (readField(&pin) && pin >= 0 && pin < kPlot3DMaxInputs && peekC() == '=') {
            getC();
            readColor(&s.pinColors[pin]);
        }
    } else if (key == 'A') {
        getC();
        double v[32];
        if (readNumbers(v, 32))
            for (int i = 0; i < 16; ++i) {
                s.panZoom.m[i / 4][i % 4] = float(v[i]);
                s.rotation.m[i / 4][i % 4] = float(v[16 + i]);
            }
    } else if (key == 't') {
        getC(); // the '.'
        int axis = getC();
        lastAxisRead = axis;
        if ((axis == 'x' || axis == 'y' || axis == 'z') && peekC() == '=') {
            getC();
            readAxis(&s.axes[axis - 'x']);
        }
    }
    if (CPlot3DView *view = plot3DView(block)) {
        if (key == 'q') view->SelectFitRule();
        // The box follows the axes read; with Fixed Bounds the next scene is fitted to it.
        bool zAxis = key == 't' && lastAxisRead == 'z';
        // The writer puts the z axis last, so by then x and y have been read and the box is set
        // from all three instead of after each axis. hJ comes later in the file and, for a
        // waterfall, sets the box again.
        if ((key == 'J' && s.style == kPlot3DWaterfall) || zAxis) {
            view->SetBoxFromAxes();
            if (s.fixedBounds) view->rebuild = true;
        }
    }
    rec->state |= kView3DOpen;
    skipRestOfLine();
}

void installPlot3DRecordReaders() {
    setBlockRecordReader('h', readHRecord);
    setRecordCopyRoutine(kKindPlot3DBlock, copyRecord);
}
