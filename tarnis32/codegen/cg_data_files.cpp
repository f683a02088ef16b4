// The data-file table of generated code: one row per export and import
// block ("importBuf", exports first), the imports' data embedded when maps
// are embedded, the start and close calls, and the blocks' expressions.
#include "tarnis32/codegen/cg_block_forms.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_tables.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct DataFileTable {
    std::vector<Node *> exports, imports;
    std::map<Node *, int> slots;
    std::map<Node *, Node *> sharedData; // an import and the first of its file
};

DataFileTable table;

DataBlockRecord *recordOf(Node *block) {
    return static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr);
}

void collect(const List *list, int kind, std::vector<Node *> &into) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *b = static_cast<Node *>(list->items[i]);
        if (b && b->kind == kind && recordOf(b) &&
            std::find(into.begin(), into.end(), b) == into.end())
            into.push_back(b);
    }
}

int connectedInputs(Node *block) {
    int n = 0;
    for (uint32_t k = 1; k <= block->inputs.count; ++k)
        if (getIndirectInputWart(block, int(k))) ++n;
    return n;
}

// The path as a C string: the C escapes of the generator's quoting, the
// whole path however long it is.
std::string quotedPath(const std::string &path) {
    return cgEscapeText(path.c_str(), CG_TEXT_STRING);
}

// Values of data column i of an import, as the run start loaded them.
std::vector<double> columnValues(const DataBlockRecord *r, int i) {
    std::vector<double> values;
    if (r->table) {
        const MATRIX *m = r->table;
        int cols = std::max(m->cols, 1);
        if (i < cols)
            values.assign(m->elements + size_t(i) * size_t(m->rows),
                          m->elements + size_t(i + 1) * size_t(m->rows));
    } else if (i < kDataColumnCount && r->columns[i].samples.values) {
        const DList &d = r->columns[i].samples;
        values.assign(d.values, d.values + d.count);
    }
    return values;
}

// Blocks of one file that read the same table: a matrix table is held
// otherwise than an import's columns.
bool sameFile(Node *a, Node *b) {
    return a->name && b->name && std::strcmp(a->name, b->name) == 0 &&
           (a->kind == KIND_MAP) == (b->kind == KIND_MAP) && cgMapForm(a) == cgMapForm(b);
}

// "_mat<id>": the columns with values, one matrix column per row of data.
void emitImportData(Node *block) {
    if (cgEmitMapTableData(block)) return;
    CgWriter &out = cgOut();
    DataBlockRecord *r = recordOf(block);
    std::vector<std::vector<double>> columns;
    // A map's first column holds its breakpoints; a matrix import's output
    // is made of every column.
    int wanted = cgIsMatrixImport(block)
                     ? cgImportTableWidth(block)
                     : int(block->outputs.count) + (block->kind == KIND_MAP ? 1 : 0);
    for (int i = 0; i < wanted; ++i) {
        std::vector<double> v = columnValues(r, i);
        if (v.empty()) break;
        columns.push_back(std::move(v));
    }
    size_t n = columns.empty() ? 0 : columns.back().size();
    for (const auto &c : columns)
        n = std::min(n, c.size());
    if (columns.size() * n == 0) {
        out.print("static CONST MATRIX_DECL(1) %s%u={0,1,1,0,{0}};\n", "_mat", block->id);
        return;
    }
    // A map that looks up values keeps a table of them.
    bool values = cgMapTakesValues(block);
    const SIGNAL *first = values ? nullptr : getOutputSignal(block, 1);
    const char *suffix = "";
    if (first && first->type == T_SCALED_INT)
        suffix = int8_t(first->v.si.wordLength) <= 16 ? "_I" : "_I32";
    out.print("static MAP_TABLE_MEM_SECTION CONST MATRIX_DECL%s(%d) %s%u={0,%d,%d,0,{\n", suffix,
              int(columns.size() * n), "_mat", block->id, int(columns.size()), int(n));
    // A map's breakpoints take its input's format, its value columns their
    // outputs'.
    bool map = block->kind == KIND_MAP;
    auto cellOf = [&](size_t k) -> const SIGNAL * {
        if (values) return nullptr;
        if (map && k == 0) return getInputSignalCell(block, 1);
        return getOutputSignal(block, int(map ? k : k + 1));
    };
    for (size_t h = 0; h < n; ++h) {
        for (size_t k = 0; k < columns.size(); ++k)
            out.put(matrixElementText(columns[k][h], cellOf(k)) + ",");
        out.put("\n");
    }
    out.put("}};\n");
}

void emitRow(Node *block, bool exporting, bool first) {
    CgWriter &out = cgOut();
    const CodeGenSettings &settings = codeGenSettings();
    DataBlockRecord *r = recordOf(block);
    int columns = exporting ? connectedInputs(block) : int(block->outputs.count);
    bool embedded =
        !exporting && (settings.embedMaps || cgNeedsEmbedding(block) || cgIsFixedMap(block));
    std::string matrix = "0";
    if (embedded) {
        Node *owner = table.sharedData.count(block) ? table.sharedData[block] : block;
        matrix = "(MATRIX*)&_mat" + std::to_string(owner->id);
    }
    out.put(first ? "{ " : ",{ ");
    std::string path = expandLocalPathMacros(block->name ? block->name : "");
    std::string quoted = quotedPath(path);
    if (settings.pluginTarget) {
        // A board has no files: the name stays only as a comment.
        out.put("0/*" + cgEscapeText(quoted.c_str(), CG_TEXT_COMMENT) + "*/");
    } else {
        out.put(quoted);
    }
    // Exports carry their separator in the column byte, imports their time column.
    int columnByte = exporting ? r->separator : r->timeColumn;
    out.print(", %g,%g,%.15g,%d,%d,%d,-1e30,%d", r->startTime, r->endTime, r->interval, columns,
              columnByte, r->optionsA & DBA_NO_HEADER ? 1 : 0, embedded ? 1 : 0);
    // An export's decimation in the word after the embedded flag.
    out.print(",%d,%d,%d,%d,%d,%s,%d", exporting ? int(r->decimation) : 0,
              r->optionsA & DBA_TIME_COLUMN ? 1 : 0,
              r->optionsA & DBA_PERIODIC_FLUSH ? 1 : 0, r->optionsA & DBA_APPEND ? 1 : 0,
              int(r->flushPeriod), matrix.c_str(), int(r->precision));
    out.print(",%d,%d,0,0,0,0,0,0,0,%d,", r->optionsB & DBB_NO_INTERPOLATION ? 1 : 0,
              r->optionsB & DBB_NO_EXTRAPOLATION ? 1 : 0,
              exporting ? cgExportOptionBits(block) : cgImportOptionBits(block));
    // The flush period word holds whole seconds: a period of a fraction
    // goes whole in the export's work value.
    double period = r->flushPeriod;
    if (exporting && (r->optionsA & DBA_PERIODIC_FLUSH) && period != std::trunc(period) && std::isfinite(period))
        out.print("{%.17g}", period);
    else
        out.put("{0}");
    std::string vectors;
    if (embedded) {
        Node *owner = table.sharedData.count(block) ? table.sharedData[block] : block;
        vectors = cgMapVectorsText(block, owner);
        out.put(vectors);
    }
    if (exporting) out.put(cgStampFormatText(block, !vectors.empty()));
    out.put("}\n");
    out.checkLineLength();
}

} // namespace

void emitDataFileTables() {
    table = DataFileTable{};
    collect(&exportList, KIND_EXPORT, table.exports);
    collect(&constExecList, KIND_IMPORT, table.imports);
    collect(mainExecList, KIND_IMPORT, table.imports);
    collect(&constExecList, KIND_MAP, table.imports);
    collect(mainExecList, KIND_MAP, table.imports);
    // Of the maps only the forms the run-time library looks up are written.
    table.imports.erase(std::remove_if(table.imports.begin(), table.imports.end(),
                                       [](Node *b) { return b->kind == KIND_MAP && !cgMapForm(b); }),
                        table.imports.end());
    int slot = 0;
    for (Node *b : table.exports) {
        cgPrepareExport(b);
        table.slots[b] = slot++;
    }
    for (Node *b : table.imports)
        table.slots[b] = slot++;
    if (table.exports.empty() && table.imports.empty()) return;
    CgWriter &out = cgOut();
    for (size_t i = 0; i < table.imports.size(); ++i) {
        Node *b = table.imports[i];
        // Only the library's text tables are read from their files.
        if (!codeGenSettings().embedMaps && !cgNeedsEmbedding(b) && !cgIsFixedMap(b)) continue;
        auto earlier = std::find_if(table.imports.begin(), table.imports.begin() + long(i),
                                    [b](Node *a) { return sameFile(a, b); });
        if (earlier != table.imports.begin() + long(i)) {
            table.sharedData[b] = *earlier;
            continue;
        }
        emitImportData(b);
    }
    out.put("static DATA_FILE_INFO importBuf[]={");
    bool first = true;
    for (Node *b : table.exports) {
        emitRow(b, true, first);
        first = false;
    }
    for (Node *b : table.imports) {
        emitRow(b, false, first);
        first = false;
    }
    out.put("};\n");
}

bool cgHasDataFiles() {
    return !table.exports.empty() || !table.imports.empty();
}

void emitDataFileCalls(bool closing) {
    CgWriter &out = cgOut();
    if (codeGenSettings().pluginTarget) return;
    for (Node *b : table.exports)
        out.print("  %s( %d );\n", closing ? "simExportClose" : "simExportInit", table.slots[b]);
    if (closing) return;
    for (Node *b : table.imports)
        out.print("  %s( %d );\n", b->kind == KIND_MAP ? "simInitMap" : "simInitImport",
                  table.slots[b]);
}

void emitBlockDataFiles(bool closing) {
    // The row of the compound's output sink alone opens nothing.
    Node *sink = getCgOutputSink();
    bool files = !table.imports.empty() ||
                 std::any_of(table.exports.begin(), table.exports.end(),
                             [sink](Node *b) { return b != sink; });
    if (!files || codeGenSettings().pluginTarget) return;
    if (closing)
        cgOut().put("  cgDllDataFilesEnd(pSim);\n");
    else
        cgOut().print("  cgDllDataFiles(pSim, %d, %d);\n", int(table.exports.size()),
                      int(table.exports.size() + table.imports.size()));
}

void emitSimObjectDataFiles() {
    if (!cgHasDataFiles()) return;
    cgOut().print("  cgSimObjectDataFiles(pSim, %d, %d);\n", int(table.exports.size()),
                  int(table.exports.size() + table.imports.size()));
}

bool cgEmitImport(Node *block, int n) {
    if (block->kind != KIND_IMPORT || !table.slots.count(block)) return false;
    // A matrix output is read by its own statement and named where used.
    if (cgIsMatrixImport(block)) return false;
    cgOut().print(" import(%d, %d)", table.slots[block], n > 0 ? n - 1 : 0);
    return true;
}

bool cgIsColumnMap(Node *block) {
    DataBlockRecord *r = recordOf(block);
    return block && block->kind == KIND_MAP && r && !(r->optionsA & (DBA_TABLE | DBA_3D)) &&
           block->inputs.count == 1 &&
           (block->output.type == T_DOUBLE || block->output.type == T_SCALED_INT);
}

bool cgEmitMap(Node *block, int n) {
    if (block->kind != KIND_MAP || !table.slots.count(block)) return false;
    return cgEmitMapCall(block, table.slots[block], n);
}

namespace {

// Input k of an export as a double: the values go through "..." (and
// exportScalar takes a double), a scaled integer with its scale.
void emitExportValue(Node *block, int k, bool variadic = false) {
    CgWriter &out = cgOut();
    const SIGNAL *cell = getInputSignalCell(block, k);
    bool scaled = cell && cell->type == T_SCALED_INT;
    bool whole = cell && cell->type >= T_INT && cell->type <= T_USHORT;
    // The variadic export reads doubles: every value is made one, whatever
    // C type its text has (an integer field, an integer constant).
    bool cast = scaled || whole || variadic;
    if (cast) out.put("(CGDOUBLE)(");
    emitInputExpression(block, k);
    if (cast && !scaled) out.put(")");
    if (scaled)
        out.print(") * %.17g", std::ldexp(1.0, int(int8_t(cell->v.si.radixPoint)) -
                                                    int(int8_t(cell->v.si.wordLength))));
}

} // namespace

bool cgEmitExport(Node *block) {
    if (block->kind != KIND_EXPORT || !table.slots.count(block)) return false;
    CgWriter &out = cgOut();
    if (connectedInputs(block) == 0) return true;
    if (block->enableWart && getIndirectInputWart(block, 0)) {
        out.put(" if (");
        cgEmitEnableTest(block);
        out.put(")\n  ");
    }
    out.print(" export( %d, ", table.slots[block]);
    bool any = false;
    for (uint32_t k = 1; k <= block->inputs.count; ++k) {
        if (!getIndirectInputWart(block, int(k))) continue;
        if (any) out.put(", ");
        any = true;
        emitExportValue(block, int(k), true);
    }
    out.put(")");
    return true;
}

// ---- Matrix rows ----------------------------------------------------------

namespace {

bool isMatrixSource(Node *block, int k) {
    Wart *source = getIndirectInputWart(block, k);
    return source && source->owner &&
           (cgIsMatrixBlock(source->owner) || cgIsMatrixRootInput(source));
}

// Import rows: bit 1 the output is the whole table, not the row at the
// current time.
enum { kImportWholeTable = 1 };

} // namespace

bool cgIsMatrixImport(Node *block) {
    return block && block->kind == KIND_IMPORT && recordOf(block) && cgIsMatrixBlock(block);
}

int cgImportTableWidth(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return 0;
    if (r->table) return std::max(r->table->cols, 1);
    int n = 0;
    for (int i = 0; i < kDataColumnCount; ++i)
        if (r->columns[i].samples.count) n = i + 1;
    return n;
}

int cgImportOptionBits(Node *block) {
    // As the simulator: a row output only when asked for one, else the table.
    if (!cgIsMatrixImport(block)) return 0;
    return recordOf(block)->outputMode == 2 ? 0 : kImportWholeTable;
}

bool cgEmitMatrixDataFile(Node *block) {
    CgWriter &out = cgOut();
    if (cgIsMatrixImport(block) && table.slots.count(block)) {
        out.print("  matImport(%d, %s);\n", table.slots[block], outputRef(block, -1).c_str());
        return true;
    }
    if (block->kind != KIND_EXPORT || !table.slots.count(block)) return false;
    bool matrix = false;
    for (uint32_t k = 1; k <= block->inputs.count; ++k)
        matrix |= isMatrixSource(block, int(k));
    if (!matrix || connectedInputs(block) == 0) return false;
    int slot = table.slots[block];
    bool enabled = block->enableWart && getIndirectInputWart(block, 0);
    if (enabled) {
        out.put(" if (");
        cgEmitEnableTest(block);
        out.put(") {\n");
    }
    // One value a column, a matrix's row by row, then the line.
    for (uint32_t k = 1; k <= block->inputs.count; ++k) {
        if (!getIndirectInputWart(block, int(k))) continue;
        bool isMatrix = isMatrixSource(block, int(k));
        out.print("  export%s( %d, ", isMatrix ? "Mat" : "Scalar", slot);
        if (isMatrix) emitInputExpression(block, int(k));
        else emitExportValue(block, int(k));
        out.put(");\n");
    }
    out.print("  exportEndLine(%d);\n", slot);
    if (enabled) out.put("  }\n");
    return true;
}
