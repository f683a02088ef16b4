/*
 * Loads data files into import and map blocks, plays back or looks up their values during a run,
 * and gathers and writes the samples of export blocks. The data sit in the block's DataBlockRecord
 * either as one column-major matrix or as separate column lists, and the matrix wins where both
 * could answer. At run start the hooks load the file, type the outputs or reserve the export
 * columns; the step functions rely on that having happened. An import finds its row by time, a map
 * by its input values, and an export appends one row per stored sample until a periodic flush or
 * the run's finish writes them. Static maps keyed by block carry load stamps, start serials and
 * pending table copies from one call to the next.
 */
#include "tarnis32/engine/blocks/data_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/export_file.h"
#include "tarnis32/model/damage_counts.h"
#include "tarnis32/model/export_writers.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/mat_file.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_data_file.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/vec_file.h"
#include "tarnis32/model/wav_file.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace {

enum : int { K_IMPORT = 7, K_EXPORT = 8, K_MAP = 56, K_VECTOR_FILE = 60 };

const char *const kCantOpenImport = "Can't open import file '%s'";
const char *const kPointLimit = "Exceeded %d data point limit in %s";
const char *const kNoInterval = "Data file has no data point interval";
const char *const kTooManyColumns = "Too many columns (%d) in export block (limit is %d)";
const char *const kAsyncAlloc = "import async data set alloc error.";
const char *const kIncreasePoints = "Increase data point count from %d to %d to maintain sampling rate?";

// Null for another kind, or for a record smaller than DataBlockRecord, so the cast never reads
// past a short allocation. The vector-file kind is not accepted here; its hooks work without this
// record.
DataBlockRecord *recordOf(Node *block) {
    if (!block || !block->typeRecord) return nullptr;
    if (block->kind != K_IMPORT && block->kind != K_EXPORT && block->kind != K_MAP) return nullptr;
    if (size_t(gsize(block->typeRecord)) < sizeof(DataBlockRecord)) return nullptr;
    return static_cast<DataBlockRecord *>(block->typeRecord);
}

bool extIs(const char *name, const char *ext) {
    return !compareNoCaseExact(getFileExt(name), ext);
}

// Before a run has set a step in use, the value is zero or less and the configured time step
// stands in.
double stepOf() {
    return simSettings.stepInUse > 0 ? simSettings.stepInUse : simSettings.timeStep;
}

// The step a block runs at: its compound's own step inside a compound that
// has one, so that an export there times its rows by its own samples.
double stepOf(Node *block) {
    // The walk goes outwards from the block, so the nearest enclosing compound with its own step
    // wins over one further out.
    for (Node *p = getParentSubsystem(block); p; p = getParentSubsystem(p))
        if (compoundHasOwnStep(p)) return compoundOwnStep(p);
    return stepOf();
}

// Blocks whose whole-table output still has to take the table: the output
// matrix is sized by the run start after the file was loaded.
std::unordered_set<const Node *> &pendingTableCopies() {
    // typeOutputs adds a block and importStep removes it, which makes the copy of a large table
    // happen once per load and not at every step.
    static std::unordered_set<const Node *> blocks;
    return blocks;
}

// Modes 3 and up put out the whole table whatever the data type; modes 0 and 1 do so only for a
// matrix type; mode 2 never does, since it puts out the current row. Without a matrix in the
// record the answer is false, even in mode 3.
bool wholeTableOutput(const Node *block, const DataBlockRecord *r) {
    return r->table && (r->outputMode >= 3 || (block->dataType == T_MAT_DOUBLE && r->outputMode < 2));
}

// "Cannot open `name'. Try again?": Yes, No or Cancel; No at once while
// nobody can answer.
int askOpenRetry(const char *name) {
    char text[400];
    std::snprintf(text, sizeof text, "Cannot open `%s'. Try again?", name ? name : "");
    if (AppOptions & (AO_NO_MESSAGE_BOXES | AO_QUIET)) {
        // Nobody answers; the log keeps what went wrong.
        logUnattendedMessage(text);
        // Answering No and not Yes matters here: Yes would send the retry loop in loadTextTable
        // round again with nobody there to end it.
        return IDNO;
    }
    return appServices().messageBox(text, getProductName(), MB_YESNOCANCEL | MB_ICONQUESTION);
}

// ---- Import file kinds ------------------------------------------------------------

// What tells a file's contents apart from the last load's, at the file
// system's own resolution: a rewrite within the same second changes the
// nanoseconds or the size.
struct FileStamp {
    std::string path;
    int64_t seconds = 0, nanoseconds = 0;
    // Minus one marks a file that could not be examined, so it differs from an existing empty
    // file, whose size is 0.
    int64_t size = -1;
    uint64_t inode = 0;
    bool operator==(const FileStamp &o) const {
        return path == o.path && seconds == o.seconds && nanoseconds == o.nanoseconds && size == o.size &&
               inode == o.inode;
    }
};

FileStamp stampOf(const std::string &path) {
    FileStamp s{path};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        s.seconds = int64_t(info.st_mtim.tv_sec);
        s.nanoseconds = int64_t(info.st_mtim.tv_nsec);
        s.size = int64_t(info.st_size);
        s.inode = uint64_t(info.st_ino);
    }
    return s;
}

// The file each block loaded last (user-interface thread only).
std::unordered_map<const Node *, FileStamp> &loadedStamps() {
    // The map holds nodes by address and hands out a reference, so a caller can update the stamp
    // in place.
    static std::unordered_map<const Node *, FileStamp> stamps;
    return stamps;
}

// Drops the table and the columns read before.
void forgetTable(DataBlockRecord *r) {
    gfreeIfSet(r->table);
    r->table = nullptr;
    // Only the counts go to zero; the lists keep their storage for the next load. The matrix is
    // freed, so nothing may hold a pointer to it across this call.
    for (DataColumn &c : r->columns) c.samples.count = 0;
    r->timeValues.samples.count = 0;
    r->pointCount = 0;
    r->fileColumns = 0;
}

bool limitTable(Node *block, const MATRIX *m) {
    // Widened before multiplying: 50000 by 50000 is 2.5 billion, which an int cannot hold.
    long long elements = (long long)m->rows * std::max(m->cols, 1);
    if (elements <= DATA_POINT_LIMIT) return true;
    winMsg(kPointLimit, int(DATA_POINT_LIMIT), block->name);
    return false;
}

// The table takes the matrix read; point count and columns follow it.
void takeTable(DataBlockRecord *r, MATRIX *m) {
    // The record becomes the owner of the matrix and frees the one before. The comparison keeps a
    // matrix that is already the record's own from being freed and then used.
    if (r->table && r->table != m) gfree(r->table);
    r->table = m;
    r->optionsA &= uint8_t(~DBA_3D);
    r->pointCount = m->rows;
    // The field has eight bits, so a matrix of 300 columns records 255. Code that needs the real
    // width takes it from the matrix.
    r->fileColumns = uint8_t(std::min(std::max(m->cols, 1), 255));
}

int loadMat(Node *block, DataBlockRecord *r, const std::string &path) {
    if (!openMatFile(path.c_str())) {
        nodeErrMsg(block, kCantOpenImport, block->name);
        return 0;
    }
    MATRIX *m = nullptr;
    int ok = readMatFile(&m);
    // The reader is called without a handle, so the open file is state shared between these three
    // calls. It is closed before the result is looked at, which covers the failing path too.
    closeMatFile();
    if (!ok || !m) {
        gfreeIfSet(m);
        return 0;
    }
    // Too many elements: the message, and the data stay.
    limitTable(block, m);
    takeTable(r, m);
    return 1;
}

int loadMatExpression(Node *block, DataBlockRecord *r, const std::string &path) {
    FileSlot *slot = ffileOpen(path.c_str(), FS_TEXT, nullptr);
    if (!slot) {
        nodeErrMsg(block, kCantOpenImport, block->name);
        return 0;
    }
    MATRIX *m = readMatExpression(slot, nullptr);
    ffileClose(slot);
    if (!m) return 0;
    // A shared matrix belongs to someone else, while the record frees its table on the next load.
    // The elements are therefore copied into a matrix the record may own.
    if (m->flags & MATF_SHARED) {
        MATRIX *own = matDecl(m->rows, m->cols);
        if (!own) return 0;
        std::memcpy(own->elements, m->elements, sizeof(double) * size_t(m->rows) * size_t(std::max(m->cols, 1)));
        m = own;
    }
    limitTable(block, m);
    takeTable(r, m);
    return 1;
}

// One row per scan line, the bottom line first; a pixel is its palette
// index, its 16-bit word or its low 24 bits.
int loadBitmapTable(Node *block, DataBlockRecord *r, const std::string &path) {
    // One block of memory holds the header, the palette and the pixels in that order. It is ours
    // to free on every way out below.
    void *packed = loadBitmapFile(path.c_str());
    if (!packed) {
        nodeErrMsg(block, kCantOpenImport, block->name);
        return 0;
    }
    const auto *header = static_cast<const BITMAPINFOHEADER *>(packed);
    int bits = header->biBitCount;
    int width = header->biWidth;
    // A negative height marks an image stored from the top down; the sign is dropped here and
    // looked at again when the lines are picked.
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    bool supported = header->biCompression == 0 &&
                     (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!supported || width <= 0 || height <= 0 || (long long)width * height > DATA_POINT_LIMIT) {
        gfree(packed);
        if (supported) winMsg(kPointLimit, int(DATA_POINT_LIMIT), block->name);
        else nodeErrMsg(block, kCantOpenImport, block->name);
        return 0;
    }
    // The pixels begin after the palette, which takes four bytes per colour and is empty when the
    // header calls for none.
    const auto *pixels = static_cast<const unsigned char *>(packed) + sizeof(BITMAPINFOHEADER) +
                         4 * size_t(bitmapColorCount(header));
    // Scan lines are padded to whole groups of four bytes. Five pixels of 24 bits are 120 bits,
    // (120 + 31) / 32 is 4 groups, so the stride is 16 bytes and not 15.
    size_t stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
    MATRIX *m = matDecl(height, width);
    if (!m) {
        gfree(packed);
        return 0;
    }
    for (int row = 0; row < height; ++row) {
        // Stored bottom-up unless the height is negative.
        int stored = header->biHeight < 0 ? height - 1 - row : row;
        const unsigned char *line = pixels + size_t(stored) * stride;
        for (int x = 0; x < width; ++x) {
            unsigned value = 0;
            switch (bits) {
            // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 7 by 0, and x = 8
            // starts the next byte.
            case 1: value = (line[x / 8] >> (7 - x % 8)) & 1u; break;
            // The left pixel of a byte is its high nibble, as every writer of
            // the format stores it.
            case 4: value = (x % 2 == 0) ? (line[x / 2] >> 4) : (line[x / 2] & 0x0f); break;
            case 8: value = line[x]; break;
            case 16: value = unsigned(line[2 * x]) | unsigned(line[2 * x + 1]) << 8; break;
            default: {
                // Serves 24 and 32 bits alike: the step between pixels is 3 or 4 bytes, and the
                // fourth byte is left out of the value.
                const unsigned char *p = line + size_t(x) * size_t(bits / 8);
                value = unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16;
                break;
            }
            }
            // Elements are stored column by column, so the row runs fastest. In an image two lines
            // high, row 1 at x = 3 lands in element 1 + 3 * 2 = 7.
            m->elements[row + size_t(x) * size_t(height)] = double(value);
        }
    }
    gfree(packed);
    takeTable(r, m);
    // An image overrides the block's own settings: mode 3 with a matrix type makes
    // wholeTableOutput true, so it leaves as one matrix and not as a row per time step.
    r->outputMode = 3;
    block->dataType = T_MAT_DOUBLE;
    return 1;
}

// Returns the reader's result once the file opens. When it does not, mayAsk decides between giving
// up at once and asking; only the Yes answer goes round the loop again.
int loadTextTable(Node *block, DataBlockRecord *r, const std::string &path, int mayAsk) {
    std::string name = path;
    for (;;) {
        // The retry question says what went wrong.
        bool quiet = openQuietly;
        // The flag is global, so the caller's value is put back right after the open, before
        // either the reader or the question can depend on it.
        openQuietly = true;
        FileSlot *slot = ffileOpen(name.c_str(), FS_TEXT, nullptr);
        openQuietly = quiet;
        if (slot) {
            int ok = readTextDataFile(slot, block);
            ffileClose(slot);
            return ok;
        }
        if (!mayAsk) return 0;
        switch (askOpenRetry(block->name)) {
        case IDYES:
            // The properties dialog may give another name; then again.
            appServices().editBlockProperties(block);
            // The dialog may have changed the block's name, so it is expanded afresh; the path
            // passed in would only open the old file again.
            name = expandPathMacros(block->name);
            continue;
        case IDCANCEL:
            panic(4);
            return 0;
        default:
            r->pointCount = 0;
            return 0;
        }
    }
}

// Largest magnitude of a column of values.
double largestMagnitude(const DataBlockRecord *r, int column) {
    // The column counts from 0. One that does not exist, or holds no rows, gives 0, which
    // setScaledFormat treats as a case of its own.
    double most = 0;
    if (r->table) {
        const MATRIX *m = r->table;
        if (column >= std::max(m->cols, 1)) return 0;
        for (int i = 0; i < m->rows; ++i) most = std::max(most, std::fabs(m->elements[i + size_t(column) * m->rows]));
        return most;
    }
    if (column < 0 || column >= kDataColumnCount) return 0;
    const DList &d = r->columns[column].samples;
    for (unsigned i = 0; i < d.count; ++i) most = std::max(most, std::fabs(d.values[i]));
    return most;
}

void setScaledFormat(SIGNAL *cell, double most, int wordLength) {
    setSignalType(cell, T_SCALED_INT);
    // Takes the binary exponent plus two. A largest value of 5 has exponent 2 and gives 4; 0.75
    // has exponent -1 and gives 1. Zero is kept away from logb, whose result would be minus
    // infinity, and gets 2.
    int radix = most > 0 ? int(std::logb(most)) + 2 : 2;
    // The field is eight bits wide, so the value is clamped before it is narrowed. A largest value
    // of 0.1 has exponent -4 and would give -2, which becomes 0.
    cell->v.si.radixPoint = uint8_t(std::clamp(radix, 0, 255));
    cell->v.si.wordLength = uint8_t(wordLength);
}

// The outputs take their form: one matrix (the whole table or the current
// row) or one cell per column of the block's type.
void typeOutputs(Node *block, DataBlockRecord *r) {
    if (block->kind == K_IMPORT && (block->dataType == T_MAT_DOUBLE || r->outputMode > 1)) {
        makeNodeMatrix(block);
        // Only noted here, because the output matrix may not have its final size yet. importStep
        // makes the copy at the first step that finds the note.
        if (wholeTableOutput(block, r)) pendingTableCopies().insert(block);
        return;
    }
    int wordLength = 16;
    // Scaled outputs take over the word length of the first input when that is scaled too and has
    // one; otherwise 16 stays.
    if (SIGNAL *in = getInputSignal(block, 1); in && in->type == T_SCALED_INT && in->v.si.wordLength)
        wordLength = in->v.si.wordLength;
    // A map keeps its breakpoints in column 0, so its output 1 is scaled by column 1. An import's
    // output 1 is scaled by column 0.
    int first = block->kind == K_MAP ? 1 : 0;
    for (unsigned n = 1; n <= block->outputs.count; ++n) {
        SIGNAL *cell = getOutputSignal(block, int(n));
        if (!cell || isMatrixType(block->dataType)) continue;
        // The scaled format depends on the data, so it is worked out anew after every load. The
        // other types are set only when they differ from the cell's.
        if (block->dataType == T_SCALED_INT)
            setScaledFormat(cell, largestMagnitude(r, first + int(n) - 1), wordLength);
        else if (cell->type != block->dataType)
            setSignalType(cell, block->dataType);
    }
}

// ---- Steps: shared helpers --------------------------------------------------------

unsigned searchMode(const DataBlockRecord *r) {
    // The record's bits switch things off while the search flags switch them on, so a record with
    // neither bit set both interpolates and extrapolates.
    unsigned mode = 0;
    if (!(r->optionsB & DBB_NO_INTERPOLATION)) mode |= TS_INTERPOLATE;
    if (!(r->optionsB & DBB_NO_EXTRAPOLATION)) mode |= TS_EXTRAPOLATE;
    return mode;
}

// Value column i at row h (and the next row's share); false when the
// column has no value at h.
bool columnValue(const DataBlockRecord *r, int i, int h, double fraction, double *out) {
    // The result runs on the line through rows h and h + 1: with 10 and 20, a fraction of 0.25
    // gives 12.5 and one of 1.5 gives 25. The last row has no follower, so its value comes back
    // whatever the fraction.
    if (h < 0) return false;
    if (r->table) {
        const MATRIX *m = r->table;
        int cols = std::max(m->cols, 1);
        if (i < 0 || i >= cols || h >= m->rows) return false;
        const double *v = m->elements + size_t(i) * size_t(m->rows);
        double y = v[h];
        if (h + 1 < m->rows) y += (v[h + 1] - y) * fraction;
        *out = y;
        return true;
    }
    if (i < 0 || i >= kDataColumnCount) return false;
    const DList &d = r->columns[i].samples;
    if (!d.values || unsigned(h) >= d.count) return false;
    double y = d.values[h];
    if (unsigned(h) + 1 < d.count) y += (d.values[h + 1] - y) * fraction;
    *out = y;
    return true;
}

void putOutput(Node *block, int n, double y) {
    SIGNAL *cell = getOutputSignal(block, n);
    if (!cell) return;
    // A double is stored directly; another cell type goes through the conversion, which needs the
    // format typeOutputs gave the cell.
    if (cell->type == T_DOUBLE) cell->v.d = y;
    else doubleToSignal(cell, y);
}

// For lists this is the last filled column plus one, not the number of filled ones: with columns 0
// and 2 filled the answer is 3, so positions still match outputs.
int tableColumns(const DataBlockRecord *r) {
    if (r->table) return std::max(r->table->cols, 1);
    int n = 0;
    for (int i = 0; i < kDataColumnCount; ++i)
        if (r->columns[i].samples.count) n = i + 1;
    return n;
}

// ---- Export -----------------------------------------------------------------------

// Element count of an input: a matrix's elements, else 1; 0 unconnected.
int inputElements(Node *block, int n) {
    SIGNAL *in = getInputSignal(block, n);
    if (!connected(in)) return 0;
    if (isMatrixType(in->type) && in->v.m) return in->v.m->rows * std::max(in->v.m->cols, 1);
    return 1;
}

void appendStamp(DataBlockRecord *r) {
    DataStamps &s = r->stamps;
    if (s.count >= s.capacity) {
        int capacity = s.capacity + 128;
        auto *times = static_cast<int64_t *>(grealloc(s.times, unsigned(capacity) * unsigned(sizeof(int64_t))));
        // When the array cannot grow, this time stamp is dropped and the ones already held stay in
        // place with their count.
        if (!times) return;
        s.times = times;
        s.capacity = capacity;
    }
    s.times[s.count++] = int64_t(std::time(nullptr));
}

// After a periodic write: the rows written are counted and the columns start
// empty again.
void restartColumns(DataBlockRecord *r) {
    // Columns can differ in length, so the longest one counts as the number of rows written. Only
    // the counts are reset, which lets the next period fill the same storage.
    int rows = 0;
    for (int c = 0; c < r->columnCount && c < kDataColumnCount; ++c) {
        rows = std::max(rows, int(r->columns[c].samples.count));
        r->columns[c].samples.count = 0;
    }
    r->writtenUpTo += rows;
    r->stamps.count = 0;
}

// ---- Run hooks --------------------------------------------------------------------

// The run start each block was last started in: a block on several lists
// loads (and asks, and reports) once.
std::unordered_map<const Node *, unsigned> &lastStart() {
    static std::unordered_map<const Node *, unsigned> serials;
    return serials;
}

int startImport(Node *block, int *answer) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return START_THEN_DEFAULT;
    if (block->kind == K_MAP) r->timeColumn = 1;
    // The hints remember where the last search ended. They are reset because a new run starts
    // elsewhere and the table may have become shorter.
    r->hints[0] = r->hints[1] = r->hints[2] = 0;
    unsigned serial = getRunStartSerial();
    // try_emplace leaves an existing entry alone, so the old serial can still be compared. The
    // start is fresh for a block not yet known or last started under another serial.
    auto [at, first] = lastStart().try_emplace(block, serial);
    bool fresh = first || at->second != serial;
    at->second = serial;
    if (fresh)
        loadImportFile(block, 1);
    else
        typeOutputs(block, r);
    // Without an interval or a time column, rows cannot be placed in time. A single row or a
    // whole-table output needs neither, so those cases pass.
    if (block->kind == K_IMPORT && r->interval == 0 && !(r->optionsA & DBA_TIME_COLUMN) && r->pointCount > 1 &&
        !wholeTableOutput(block, r)) {
        // The properties dialog asks for the interval; without one the run stops.
        if (fresh && appServices().editBlockProperties(block)) {
            // The reload can overwrite the interval, for instance when the dialog chose another
            // file. The typed one is put back only if the load left none.
            double interval = r->interval; // the file may have changed; the typed interval holds
            loadImportFile(block, 1);
            if (r->interval == 0) r->interval = interval;
            if (r->interval != 0 || (r->optionsA & DBA_TIME_COLUMN) || r->pointCount <= 1 ||
                wholeTableOutput(block, r))
                return START_THEN_TAIL;
        }
        // A repeated start of the same run adds no second message or error mark, but it still
        // stops the run and returns 0 through answer.
        if (fresh) {
            std::string path = expandPathMacros(block->name);
            if (fileExists(path.c_str())) {
                winMsg(kNoInterval);
                noteRefusedDataFile();
            }
            setNodeErr(block);
        }
        // Again from the run's own lists: the run loop starts with no stop.
        stopSimulation(2);
        *answer = 0;
        return START_RETURN;
    }
    return START_THEN_TAIL;
}

// Cheap when nothing has changed: loadImportFile compares stamps and reads the file again only if
// it differs.
void rerunImport(Node *block) { loadImportFile(block, 1); }

// Forgetting the serial makes the block's next start a fresh one and keeps no entry for a block
// that may be deleted meanwhile.
void finishImport(Node *block) { lastStart().erase(block); }

int startExport(Node *block, int *) {
    initExportBlock(block);
    return START_THEN_TAIL;
}

void finishExport(Node *block) { writeExportFile(block); }

// After Continue the next write appends and says the run was restarted.
void resumeExport(Node *) { setExportRunState(true, getRunCount()); }

// The vector-file block keeps the values it read: the default start would
// zero them.
int startVectorFile(Node *block, int *) {
    // The shared output record has to exist before the working parameters and the file are read
    // into the block.
    if (!sharedOutputOf(block)) makeSharedOutputRecord(block);
    loadWorkingParams(block);
    readVecFile(block);
    return START_THEN_TAIL;
}

void finishVectorFile(Node *block) { writeVecFile(block); }

} // namespace

// ---- Import loading ---------------------------------------------------------------

int loadImportFile(Node *block, int mayAsk) {
    DataBlockRecord *r = recordOf(block);
    // A block without a file name is left as it is; even its outputs are not typed.
    if (!r || !block->name || !block->name[0]) return 0;
    std::string path = expandPathMacros(block->name);
    if (!fileExists(path.c_str())) {
        // A file missing at its stated place is looked for by its bare name in the current
        // directory, as with /data/run/a.csv and then a.csv. Without a slash the search gives
        // npos, and adding 1 wraps to 0, so the whole name is kept.
        std::string bare = path.substr(path.find_last_of('/') + 1);
        if (fileExists(bare.c_str())) path = bare;
    }
    uint32_t time = uint32_t(getFileTime(path.c_str()));
    FileStamp stamp = stampOf(path);
    // The reference stays valid while loading adds entries for other blocks, because an
    // unordered_map does not move its elements when it grows.
    FileStamp &known = loadedStamps()[block];
    // A block not seen before has an empty path here, so a file time already in its record also
    // counts as belonging to another file.
    if (known.path != path && r->fileTime != 0) {
        // Another file: the table read from the last one is not this one's.
        forgetTable(r);
        r->fileTime = 0;
    }
    int loaded = 1;
    // Three things force a read: no file time, a time other than the record's, or a stamp other
    // than the last one. The stamp catches rewrites that the coarser time would miss.
    if (time == 0 || time != r->fileTime || !(stamp == known)) {
        r->fileTime = time;
        known = stamp;
        const char *name = path.c_str();
        if (extIs(name, ".wav")) {
            // The sound samples go into the column lists. A matrix left from an earlier file would
            // hide them, since columnValue asks the matrix first.
            gfreeIfSet(r->table);
            r->table = nullptr;
            loaded = readWavFile(block) == 0;
        }
        else if (extIs(name, ".bmp"))
            loaded = loadBitmapTable(block, r, path);
        else if (extIs(name, ".mat"))
            loaded = loadMat(block, r, path);
        else if (extIs(name, ".m"))
            loaded = loadMatExpression(block, r, path);
        else
            loaded = loadTextTable(block, r, path, mayAsk);
        // A file that failed is read again next time.
        if (!loaded) {
            // The time and stamp were noted before the read, so both are taken back on failure;
            // otherwise the next call would treat the failed file as loaded.
            r->fileTime = 0;
            known = FileStamp{path};
            noteRefusedDataFile();
        }
    }
    // Also done when nothing was read: the block's data type or output mode may have changed
    // since, and a pending table copy has to be noted again for each start.
    typeOutputs(block, r);
    return loaded;
}

bool importMatrixSize(Node *block, int *rows, int *cols) {
    DataBlockRecord *r = recordOf(block);
    if (!r || block->kind != K_IMPORT) return false;
    // Sizing can be asked for before the run start has loaded anything. With mayAsk at 0, a text
    // file that will not open brings up no retry question.
    if (!r->table && !tableColumns(r)) loadImportFile(block, 0);
    // The current-row mode always has one row, with a column per data column and at least one. The
    // other modes take the matrix's size, and without a matrix the answer is false.
    if (r->outputMode == 2) {
        *rows = 1;
        *cols = std::max(tableColumns(r), 1);
        return true;
    }
    if (!r->table) return false;
    *rows = std::max(r->table->rows, 1);
    *cols = std::max(r->table->cols, 1);
    return true;
}

// ---- Export preparation -------------------------------------------------------------

void setDataSampleInterval(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return;
    r->startTime = simSettings.startTime;
    r->endTime = simSettings.endTime;
    double step = stepOf(block);
    // A triggered export keeps a sample each time it executes, so nothing is skipped and the point
    // count is not checked against the run's length.
    if (r->optionsA & DBA_TRIGGER) {
        r->decimation = 0;
        r->interval = step;
        return;
    }
    // The cast treats the record's fields from decimation onwards as a StorageInterval. Their
    // order and types must stay the same as in that structure.
    computeStorageInterval(block, reinterpret_cast<StorageInterval *>(&r->decimation));
    r->interval = step;
    // With periodic flushing the columns only have to hold one period, since each write empties
    // them; otherwise they hold the whole run.
    double span = (r->optionsA & DBA_PERIODIC_FLUSH) ? r->flushPeriod : r->endTime - r->startTime;
    // Counts the samples at both ends and rounds to the nearest: 10 seconds at a step of 0.01 give
    // 1000 + 1.5, cut to 1001.
    double needed = std::trunc(span / r->interval + 1.5);
    // A point count of 0 or 1 sets no limit and brings no question. The upper bound keeps the
    // conversion to int below in range.
    if (needed > r->pointCount && r->pointCount > 1 && needed < 2147483647.0) {
        // A run start that prepares the block twice (its lists, then the
        // sinks) asks once and keeps the answer.
        static std::unordered_map<const Node *, std::pair<unsigned, int>> answers;
        unsigned serial = getRunStartSerial();
        auto known = answers.find(block);
        int answer;
        // The kept answer holds only within the run start that asked; outside a run the question
        // comes up each time.
        if (isSimulationActive() && known != answers.end() && known->second.first == serial) {
            answer = known->second.second;
        } else {
            char text[200];
            std::snprintf(text, sizeof text, kIncreasePoints, int(r->pointCount), int(needed));
            answer = appServices().messageBox(text, getProductName(), MB_YESNO | MB_ICONWARNING);
            if (isSimulationActive()) answers[block] = {serial, answer};
        }
        if (answer == IDYES) {
            r->pointCount = int(needed);
            r->interval = span / (needed - 1);
        } else {
            // Refusing keeps the point count and stretches the interval over the span: 101 points
            // over 10 seconds give 10 / 100 = 0.1. The divisor is at least 1, as the count is
            // above 1 here.
            r->interval = span / (r->pointCount - 1);
        }
    }
    if (r->interval < step) r->interval = step;
    // The number of steps to skip between two stored ones. An interval of 0.1 at a step of 0.01
    // gives 10 - 0.5, cut to 9, so every tenth step is kept; equal values give 0 and keep every
    // step.
    double decimation = std::trunc(r->interval / step - 0.5);
    r->decimation = decimation > 0 && decimation < 2147483647.0 ? int(decimation) : 0;
}

void initExportBlock(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return;
    // The last run's writer may still read the second columns.
    waitForExportWriter(block);
    // Cleared only after the writer has been waited for, so a failure it reports at the last
    // moment does not carry over into this run.
    forgetExportFailure(block);
    int runCount = getRunCount();
    setExportRunState(false, runCount);
    setExportRunInfo(appServices().getDiagramPath(), getExportCommandLine().c_str(), std::time(nullptr));
    // From the second run of a series on, the flag stays as the earlier run left it.
    if (runCount <= 1) r->optionsB &= uint8_t(~DBB_HEADER_WRITTEN);
    if (r->optionsB & DBB_BACKGROUND) {
        // The second set of columns is allocated once and kept for later runs. It must be zeroed,
        // since a DataColumn holds list pointers and counts that would otherwise be garbage.
        if (!r->writer.columns) {
            r->writer.columns =
                static_cast<DataColumn *>(galloc(unsigned(kDataColumnCount * sizeof(DataColumn))));
            if (r->writer.columns)
                std::memset(static_cast<void *>(r->writer.columns), 0, kDataColumnCount * sizeof(DataColumn));
            else
                winMsg(kAsyncAlloc);
        }
    }
    r->writtenUpTo = 0;
    r->sampleCount = 0;
    r->stamps.count = 0;
    r->nextFlush = simSettings.startTime + r->flushPeriod;
    // Has to come before the columns are reserved below, because the answer to its question can
    // raise the point count.
    setDataSampleInterval(block);
    // Zero makes the first executed step a stored one.
    r->countdown = 0;

    int elements = 0;
    for (unsigned n = 1; n <= block->inputs.count; ++n)
        elements += inputElements(block, int(n));
    if (elements > kDataColumnCount) winMsg(kTooManyColumns, elements, int(kDataColumnCount));
    int columns = std::min(elements, int(kDataColumnCount));
    unsigned points = unsigned(std::max(r->pointCount, 0));
    // Without a point count, a periodic export reserves room for one period: 2 seconds at an
    // interval of 0.01 give 201 points.
    if (points == 0 && (r->optionsA & DBA_PERIODIC_FLUSH) && r->interval > 0)
        points = unsigned(std::trunc(r->flushPeriod / r->interval + 1.5));
    for (int c = 0; c < kDataColumnCount; ++c) {
        // Unused columns are emptied as well, so values from an earlier run with more inputs
        // cannot reach the file.
        r->columns[c].samples.count = 0;
        if (c < columns) reserveDList(&r->columns[c].samples, points);
    }
    r->columnCount = columns;
}

void writeExportFile(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r || !block->name || !block->name[0]) return;
    appServices().setWaitCursor(true);
    // Rows are dropped only after a periodic write that succeeded. After a failed one they stay
    // and go out with the next write, and without flushing the columns stay filled after the
    // write.
    bool periodic = r->optionsA & DBA_PERIODIC_FLUSH;
    const char *name = block->name;
    if (extIs(name, ".wav")) {
        writeWavFile(block, r->precision);
    } else if (r->optionsB & DBB_BACKGROUND) {
        // The starter hands the columns over and counts what it handed.
        if (extIs(name, ".mat"))
            startExportBinaryWriter(block);
        else
            startExportTextWriter(block);
    } else if (extIs(name, ".mat")) {
        if (writeExportMatFile(block) && periodic) restartColumns(r);
    } else {
        if (writeExportTextFile(block, extIs(name, ".m"), stepOf(block)) && periodic)
            restartColumns(r);
    }
    appServices().setWaitCursor(false);
}

// ---- Steps ----------------------------------------------------------------------------

void exportStep(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return;
    // Input 0 is the enable signal: below 0.5 the step stores nothing, and the countdown stands
    // still too.
    if (block->enableWart && signalToDouble(getInputSignal(block, 0)) < 0.5) return;
    // The last pass is stored even in the middle of a countdown, so the final values of the run
    // reach the file whatever the decimation.
    if (r->countdown > 0 && !getLastPassByte()) {
        --r->countdown;
        return;
    }
    r->countdown = r->decimation;
    ++r->sampleCount;
    int column = 0;
    bool stored = true;
    for (unsigned n = 1; n <= block->inputs.count && column < kDataColumnCount; ++n) {
        SIGNAL *in = getInputSignal(block, int(n));
        // An unconnected input takes up no column and the later ones move forward. inputElements
        // counts by the same rule, so the columns filled here are the ones initExportBlock
        // reserved.
        if (!connected(in)) continue;
        if (isMatrixType(in->type)) {
            const MATRIX *m = in->v.m;
            if (!m) continue;
            int rows = m->rows, cols = std::max(m->cols, 1);
            // A matrix is spread row by row although it is stored by columns: a 2 by 3 input fills
            // three columns with its first row, then three with its second.
            for (int i = 0; i < rows && column < kDataColumnCount; ++i)
                for (int j = 0; j < cols && column < kDataColumnCount; ++j)
                    stored &= addDListValue(&r->columns[column++].samples, m->elements[i + size_t(j) * size_t(rows)]);
        } else {
            stored &= addDListValue(&r->columns[column++].samples, signalToDouble(in));
        }
    }
    if (!stored) {
        // The columns hold no more: what they hold is written, the run ends.
        nodeErrMsg(block, "Not enough memory");
        markExportDataLost();
        stopSimulation(1);
    }
    // The count only grows during a run, so a matrix input that shrinks does not take columns
    // already holding data out of the file.
    r->columnCount = std::max(r->columnCount, column);
    if (r->optionsB & DBB_STAMPS) appendStamp(r);
    // Checked after the sample was stored, so the write includes it. The next flush is counted
    // from now and not from the time it was due, so one late flush does not set off several in a
    // row.
    if ((r->optionsA & DBA_PERIODIC_FLUSH) && simSettings.currentTime >= r->nextFlush) {
        r->nextFlush = simSettings.currentTime + r->flushPeriod;
        writeExportFile(block);
    }
}

void importStep(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return;
    if (wholeTableOutput(block, r)) {
        // erase returns 1 only when the copy is still due. From then on the output keeps the table
        // and the step costs almost nothing.
        if (pendingTableCopies().erase(block)) {
            SIGNAL *out = getOutputSignal(block, 1);
            const MATRIX *t = r->table;
            if (out && isMatrixType(out->type)) {
                // The output takes the table's shape first; both are then stored by columns with
                // the same number of rows, so one block copy is enough.
                declareSignalMatrix(out, t->rows, std::max(t->cols, 1));
                if (out->v.m)
                    std::memcpy(out->v.m->elements, t->elements,
                                sizeof(double) * size_t(t->rows) * size_t(std::max(t->cols, 1)));
            }
        }
        return;
    }
    if (r->pointCount <= 0) return;
    int values = r->table ? std::max(r->table->cols, 1) : tableColumns(r);
    // With one cell per column, columns beyond the block's outputs have nowhere to go. The row
    // mode puts them all into its matrix.
    if (r->outputMode <= 1) values = std::min(values, int(block->outputs.count));

    double t = simSettings.currentTime;
    unsigned mode = searchMode(r);
    int h = 0;
    double fraction = 0;
    if (r->optionsA & DBA_TIME_COLUMN) {
        // The time column is numbered from 1 in the record and from 0 in the search.
        TableIndex at = r->table ? findIntervalInColumn(r->table, r->timeColumn - 1, t, &r->hints[0], mode, block)
                                 : findIntervalInList(&r->timeValues.samples, t, &r->hints[0], mode);
        h = at.index;
        fraction = at.fraction;
    } else if (r->pointCount == 1) {
        h = 0;
    } else if (r->interval > 0) {
        // The small factor lifts times that rounding left just below a row. At 0.3 with an
        // interval of 0.1 the plain quotient is 2.9999999999999996 and would be cut to row 2; with
        // the factor it is about 3.000003 and gives row 3.
        double position = (t - r->startTime) * 1.000001 / r->interval;
        // Converting a double outside int's range is undefined, so far-off times become -1 or
        // pointCount first, which the range check below treats as before the start or past the
        // end.
        h = position > -2147483647.0 && position < 2147483647.0 ? int(std::trunc(position)) : (position < 0 ? -1 : r->pointCount);
        bool inside = h >= 0 && h < r->pointCount;
        if (inside ? (mode & TS_INTERPOLATE) : (mode & TS_EXTRAPOLATE)) {
            h = std::min(h, r->pointCount - 1);
            // Measured from the row's own time without the factor: with an interval of 0.5 from
            // time 0, t = 1.2 gives row 2 and (1.2 - 1.0) / 0.5 = 0.4.
            fraction = (t - (r->startTime + h * r->interval)) / r->interval;
        } else if (h >= r->pointCount) {
            h = r->pointCount;
        }
        // Without extrapolation, times before the first row show that row. Past the end h stays at
        // pointCount, columnValue refuses it and the outputs keep their last values.
        if (h < 0) h = 0;
    }

    MATRIX *row = nullptr;
    if (r->outputMode >= 2) {
        SIGNAL *out = getOutputSignal(block, 1);
        if (!out || !isMatrixType(out->type)) return;
        // The matrix is declared again only when it is too small for the row; a larger one is kept
        // and its further elements are left alone.
        if (!out->v.m || out->v.m->rows * std::max(out->v.m->cols, 1) < values) declareSignalMatrix(out, 1, values);
        row = out->v.m;
        if (!row) return;
    }
    for (int i = 0; i < values; ++i) {
        double y;
        // A column with no value at this row, such as a shorter list, leaves its output unchanged.
        if (!columnValue(r, i, h, fraction, &y)) continue;
        if (row) row->elements[i] = y;
        else putOutput(block, i + 1, y);
    }
}

TableIndex findIntervalOnAxis(const MATRIX *table, int axis, double x, int *hint, unsigned mode, Node *block) {
    // Every early return gives index 1 with fraction 0, the first value row or column. The caller
    // clamps it, as a table with a single row or column has no index 1.
    if (!table || table->rows < 1) return {1, 0};
    int rows = table->rows, cols = std::max(table->cols, 1);
    DoubleVec b{};
    std::vector<double> points;
    if (axis == 0) {
        for (int j = 0; j + 1 < cols; ++j) points.push_back(table->elements[size_t(j) * size_t(rows)]);
    } else {
        for (int i = 1; i < rows; ++i) points.push_back(table->elements[i]);
    }
    if (points.empty()) return {1, 0};
    if (points.size() > 1 && points.front() == points.back()) {
        nodeErrMsg(block, "Zero range table");
        return {1, 0};
    }
    b.count = int(points.size());
    // The vector only borrows the local points, so it must not outlive this call; what carries
    // over to the next search is the hint.
    b.values = points.data();
    TableIndex at = findIntervalInVec(&b, x, hint, mode);
    // Shifted by one because the values begin at row 1 and column 1, after the breakpoints: an
    // interval starting at point 0 comes back as 1.
    return {at.index + 1, at.fraction};
}

double interpolate3D(const MATRIX *table, int nx, int ny, int i, int j, int k, double fi, double fj) {
    // x runs fastest, then y, then the slice. With nx = 4 and ny = 3, the point (1, 2) of slice 1
    // is element 1 + 4 * (2 + 3 * 1) = 21.
    auto at = [&](int x, int y) { return table->elements[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(k))]; };
    // At the upper edge the neighbour is the point itself, so the difference is zero and the
    // fraction has no effect; nothing beyond the table is read.
    int i1 = i + 1 < nx ? i + 1 : i;
    int j1 = j + 1 < ny ? j + 1 : j;
    // Blends along x at y = j and again at j + 1, then between the two results along y. The third
    // direction is left to mapStep, which calls this once per slice.
    double low = at(i, j) + (at(i1, j) - at(i, j)) * fi;
    double high = at(i, j1) + (at(i1, j1) - at(i, j1)) * fi;
    return low + (high - low) * fj;
}

void mapStep(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!r) return;
    // An unconnected input counts as 0, so the map still puts out a value.
    double x = connected(getInputSignal(block, 1)) ? getInputValue(block, 1) : 0.0;
    unsigned mode = searchMode(r);
    if ((r->optionsA & DBA_3D) && r->table && block->inputs.count >= 3) {
        int nx = r->axes[0].count, ny = r->axes[1].count, nz = r->axes[2].count;
        if (nx < 1 || ny < 1 || nz < 1) return;
        TableIndex ix = findIntervalInVec(&r->axes[0], x, &r->hints[0], mode);
        TableIndex iy = findIntervalInVec(&r->axes[1], getInputValue(block, 2), &r->hints[1], mode);
        TableIndex iz = findIntervalInVec(&r->axes[2], getInputValue(block, 3), &r->hints[2], mode);
        double y = interpolate3D(r->table, nx, ny, ix.index, iy.index, iz.index, ix.fraction, iy.fraction);
        // The second slice is read only where there is one; in the last slice the first value
        // stands. With 10 and 20 from the two slices and a fraction of 0.3 the output is 13.
        if (iz.index + 1 < nz) {
            double next = interpolate3D(r->table, nx, ny, ix.index, iy.index, iz.index + 1, ix.fraction, iy.fraction);
            y += (next - y) * iz.fraction;
        }
        putOutput(block, 1, y);
        return;
    }
    if (r->optionsA & DBA_TABLE) {
        const MATRIX *m = r->table;
        if (!m || m->rows < 1) return;
        double yIn = connected(getInputSignal(block, 2)) ? getInputValue(block, 2) : 0.0;
        int rows = m->rows, cols = std::max(m->cols, 1);
        // The first input picks the column from the breakpoints in row 0, the second picks the row
        // from those in column 0. Each has its own hint, as their positions move independently.
        TableIndex col = findIntervalOnAxis(m, 0, x, &r->hints[0], mode, block);
        // A table of one row has no row breakpoints; index 0 with fraction 0 then makes both rows
        // below the same one.
        TableIndex row = rows > 1 ? findIntervalOnAxis(m, 1, yIn, &r->hints[1], mode, block) : TableIndex{0, 0};
        // Clamping covers both the last interval and tables too small for index 1: with a single
        // column, c0 and c1 are both 0.
        int c0 = std::min(col.index, cols - 1), c1 = std::min(c0 + 1, cols - 1);
        int r0 = std::min(row.index, rows - 1), r1 = std::min(r0 + 1, rows - 1);
        auto v = [&](int i, int j) { return m->elements[size_t(i) + size_t(j) * size_t(rows)]; };
        // Blends along the columns in two rows, then between the rows: corners 10, 20 and 30, 40
        // with a column fraction of 0.5 give 15 and 35, and a row fraction of 0.2 makes 19.
        double low = v(r0, c0) + (v(r0, c1) - v(r0, c0)) * col.fraction;
        double high = v(r1, c0) + (v(r1, c1) - v(r1, c0)) * col.fraction;
        putOutput(block, 1, low + (high - low) * row.fraction);
        return;
    }
    const DList &breakpoints = r->columns[0].samples;
    TableIndex at;
    if (r->table) {
        at = findIntervalInColumn(r->table, 0, x, &r->hints[0], mode, block);
    } else if (breakpoints.count < 1) {
        return;
    } else if (breakpoints.count > 1 && breakpoints.values[0] == breakpoints.values[breakpoints.count - 1]) {
        nodeErrMsg(block, "Zero range table");
        // Equal first and last breakpoints span no range to divide by, so after the message the
        // first row is used as it is.
        at = {0, 0};
    } else {
        at = findIntervalInList(&breakpoints, x, &r->hints[0], mode);
    }
    int columns = tableColumns(r);
    // Column 0 holds the breakpoints, so output n shows column n: a file of three columns feeds
    // outputs 1 and 2, and further outputs keep their values.
    for (int n = 1; n < columns && n <= int(block->outputs.count); ++n) {
        double y;
        if (columnValue(r, n, at.index, at.fraction, &y)) putOutput(block, n, y);
    }
}

void registerDataBlocks() {
    bindStepFunction("import", importStep);
    bindStepFunction("export", exportStep);
    bindStepFunction("map", mapStep);
    KindRunHooks import;
    import.start = startImport;
    import.rerun = rerunImport;
    import.finish = finishImport;
    setKindRunHooks(K_IMPORT, import);
    // Maps share the import hooks; startImport and typeOutputs tell the two apart by the block's
    // kind.
    setKindRunHooks(K_MAP, import);
    KindRunHooks exporter;
    exporter.start = startExport;
    exporter.finish = finishExport;
    exporter.resume = resumeExport;
    setKindRunHooks(K_EXPORT, exporter);
    KindRunHooks vector;
    vector.start = startVectorFile;
    vector.finish = finishVectorFile;
    setKindRunHooks(K_VECTOR_FILE, vector);
    // Lets the sizing of matrices ask an import for its shape before its first step; maps are
    // refused there by their kind.
    matrixSizingSources().importMatrixSize = importMatrixSize;
    requestHooks().setDataBlockText = setDataBlockParams;
}
