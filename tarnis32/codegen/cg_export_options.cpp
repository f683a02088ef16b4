// What an export's row tells the run-time library beyond its file: the
// decimal comma, time stamps and their format, trailing zeros; and which
// import files the library cannot read, so that their data go into the
// program.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"

#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/data_table_search.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/text_helpers.h"

#include <string>

namespace {

DataBlockRecord *recordOf(Node *block) {
    return static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr);
}

// The format as a C string: the C escapes, nothing that ends the text.
std::string quoted(const char *text) {
    std::string out = "\"";
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(*p) < 0x20) continue;
            out += *p;
            break;
        }
    }
    return out + "\"";
}

} // namespace

bool cgNeedsEmbedding(Node *block) {
    if (!block || (block->kind != KIND_IMPORT && block->kind != KIND_MAP) || !block->name)
        return false;
    std::string path = expandLocalPathMacros(block->name);
    const char *ext = getFileExt(path.c_str());
    // The simulator reads these otherwise than as text tables.
    for (const char *other : {".mat", ".m", ".bmp", ".wav"})
        if (!compareNoCaseExact(ext, other)) return true;
    return false;
}

int cgExportOptionBits(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return 0;
    int bits = 0;
    if (r->optionsB & DBB_COMMA) bits |= 1;
    if (r->optionsB & DBB_STAMPS) bits |= 2;
    if (r->stampPosition != 0) bits |= 4;
    if (r->optionsB & DBB_TRAILING_ZEROS) bits |= 8;
    return bits;
}

std::string cgStampFormatText(Node *block, bool vectorsWritten) {
    DataBlockRecord *r = recordOf(block);
    if (!r || !(r->optionsB & DBB_STAMPS) || !r->stampFormat || !*r->stampFormat) return "";
    return std::string(vectorsWritten ? "" : ",{0,0},{0,0},{0,0}") + "," + quoted(r->stampFormat);
}

void cgPrepareExport(Node *block) {
    if (block && block->kind == KIND_EXPORT && recordOf(block)) setDataSampleInterval(block);
}
