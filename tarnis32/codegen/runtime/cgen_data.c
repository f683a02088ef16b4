/* Data files of generated programs: the import block's table read from its
   text file (or embedded in the program) and played back against time as
   the simulator plays it, and the export block's rows written in the
   export block's forms: a text table (wrapped as a matrix assignment in a
   ".m" file), a level-4 MAT file or a WAV file. */
#include "cgen.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

SIM_STATE *cgCurrentSim(void);

static DATA_FILE_INFO *dataFiles = 0;

static DATA_FILE_INFO *row(int slot) {
    SIM_STATE *current = cgCurrentSim();
    /* An instance of a simulation object reads and writes its own rows. */
    if (current && current->dataFiles) return &current->dataFiles[slot];
    if (!dataFiles) {
        SIM_STATE *s = cgCurrentSim();
        dataFiles = s ? (DATA_FILE_INFO *)s->importBuf : 0;
    }
    return dataFiles ? &dataFiles[slot] : 0;
}

DATA_FILE_INFO *cgDataFileRow(int slot) { return row(slot); }

static void *grown(void *p, size_t size) {
    void *q = realloc(p, size ? size : 1);
    if (!q) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return q;
}

/* ---- Import ------------------------------------------------------------- */

/* A number, or a time of up to two ':' as the simulator's reader takes it:
   every part before a colon counts sixty times the parts before it. */
static double readTimeOrNumber(const char *p, char **end) {
    double v = strtod(p, end), seconds = 0;
    int colons = 0;
    while (*end != p && **end == ':' && colons < 2) {
        const char *next = *end + 1;
        seconds = seconds * 60 + v * 60;
        ++colons;
        if (isdigit((unsigned char)*next) || (*next == '.' && isdigit((unsigned char)next[1]))) {
            v = strtod(next, end);
        } else {
            /* A colon with nothing after it ends the time. */
            v = 0;
            *end = (char *)next;
            break;
        }
    }
    return colons ? v + seconds : v;
}

/* One line of numbers separated by blanks, tabs, commas or semicolons;
   the count read (0 for a header, comment or text line). */
static int readNumbers(const char *line, double **values, int *capacity) {
    int n = 0;
    const char *p = line;
    while (*p) {
        char *end;
        double v;
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        v = readTimeOrNumber(p, &end);
        if (end == p) return n; /* the rest is text */
        if (n >= *capacity) {
            *capacity = *capacity ? *capacity * 2 : 16;
            *values = grown(*values, (size_t)*capacity * sizeof(double));
        }
        (*values)[n++] = v;
        p = end;
    }
    return n;
}

/* The file's rows as one matrix column a row, as the embedded tables are. */
static MATRIX *readTable(DATA_FILE_INFO *d) {
    FILE *f = fopen(d->name, "r");
    char line[4096];
    double *values = 0, *rowValues = 0;
    int width = 0, rows = 0, capacity = 0, rowCapacity = 0, i;
    int *counts = 0, countCapacity = 0, used = 0, r;
    MATRIX *m;
    if (!f) {
        fprintf(stderr, "Can't open %s\n", d->name);
        return 0;
    }
    /* First every row as it stands, then all as wide as the widest, the
       missing values 0, as the simulator's reader makes them. */
    while (fgets(line, sizeof line, f)) {
        int n;
        if (line[0] == '#' || line[0] == ';' || line[0] == '%') continue;
        n = readNumbers(line, &rowValues, &rowCapacity);
        if (n == 0) continue;
        if (n > width) width = n;
        if (used + n > capacity) {
            capacity = capacity ? capacity * 2 : 256;
            while (used + n > capacity) capacity *= 2;
            values = grown(values, (size_t)capacity * sizeof(double));
        }
        if (rows >= countCapacity) {
            countCapacity = countCapacity ? countCapacity * 2 : 64;
            counts = grown(counts, (size_t)countCapacity * sizeof(int));
        }
        memcpy(values + used, rowValues, (size_t)n * sizeof(double));
        used += n;
        counts[rows++] = n;
    }
    fclose(f);
    free(rowValues);
    if (rows * width > used) {
        double *packed = grown(0, (size_t)(rows * width) * sizeof(double));
        int from = used;
        for (r = rows - 1; r >= 0; --r) {
            from -= counts[r];
            for (i = 0; i < width; ++i) packed[r * width + i] = i < counts[r] ? values[from + i] : 0.0;
        }
        free(values);
        values = packed;
    }
    free(counts);
    m = grown(0, sizeof(MATRIX) + (size_t)(rows * width) * sizeof(CGDOUBLE));
    m->kind = 0;
    m->rows = width;
    m->cols = rows;
    m->planes = 0;
    if (rows * width) memcpy(m->data, values, (size_t)(rows * width) * sizeof(CGDOUBLE));
    free(values);
    return m;
}

static void initImport(DATA_FILE_INFO *d) {
    int i;
    d->loaded = d->embedded && d->table ? d->table : (d->name ? readTable(d) : 0);
    d->hint = 0;
    d->hints[0] = d->hints[1] = d->hints[2] = 0;
    d->mapReady = 0;
    d->rows = d->loaded ? d->loaded->cols : 0;
    d->width = d->loaded ? d->loaded->rows : 0;
    d->held = grown(0, (size_t)(d->columns > 0 ? d->columns : 1) * sizeof(CGDOUBLE));
    for (i = 0; i < (d->columns > 0 ? d->columns : 1); ++i) d->held[i] = 0.0;
}

void simInitImport(int slot) {
    DATA_FILE_INFO *d = row(slot);
    if (d) initImport(d);
}

void simInitMap(int slot) { simInitImport(slot); }

static double at(const DATA_FILE_INFO *d, int r, int c) { return d->loaded->data[c + r * d->width]; }

/* The simulator's interval search over n breakpoints (a descending table
   searched negated): the interval's first row and the fraction into it. */
static int findInterval(DATA_FILE_INFO *d, int c, double x, double *fraction) {
    int n = d->rows, a;
    double sign, width;
    int beyond = 0, before = 0, inside;
    *fraction = 0;
    if (n < 2) return 0;
    sign = at(d, n - 1, c) < at(d, 0, c) ? -1 : 1;
    x *= sign;
    a = d->hint > 0 ? d->hint : 0;
    if (a > n - 2) a = n - 2;
    if (x >= sign * at(d, a, c)) {
        if (x >= sign * at(d, n - 1, c)) {
            a = n - 2;
            beyond = 1;
        } else {
            while (x > sign * at(d, a + 1, c)) ++a;
        }
    } else {
        while (a > 0 && sign * at(d, a, c) > x) --a;
        before = x < sign * at(d, 0, c);
        if (before) a = 0;
    }
    d->hint = a;
    width = sign * at(d, a + 1, c) - sign * at(d, a, c);
    inside = !beyond && !before;
    if (inside ? !d->noInterpolation : !d->noExtrapolation) {
        *fraction = width != 0 ? (x - sign * at(d, a, c)) / width : 0;
        return a;
    }
    return beyond ? n - 1 : a;
}

/* The row of the table at time t and the fraction towards the next; the
   row count when the time is past the table and its last values stay. */
static int rowAtTime(DATA_FILE_INFO *d, double t, double *fraction) {
    int h = 0;
    *fraction = 0.0;
    if (d->timeColumn) {
        h = findInterval(d, d->columnByte > 0 ? d->columnByte - 1 : 0, t, fraction);
    } else if (d->rows > 1 && d->interval > 0) {
        double position = (t - d->startTime) * 1.000001 / d->interval;
        int inside;
        h = position > -2147483647.0 && position < 2147483647.0 ? (int)position
                                                                : (position < 0 ? -1 : d->rows);
        inside = h >= 0 && h < d->rows;
        if (inside ? !d->noInterpolation : !d->noExtrapolation) {
            if (h > d->rows - 1) h = d->rows - 1;
            *fraction = (t - (d->startTime + h * d->interval)) / d->interval;
        } else if (h >= d->rows) {
            h = d->rows;
        }
        if (h < 0) h = 0;
    }
    return h;
}

CGDOUBLE import(int slot, int column) {
    DATA_FILE_INFO *d = row(slot);
    SIM_STATE *s = cgCurrentSim();
    double fraction = 0.0, y;
    int h;
    if (!d || column < 0 || column >= d->columns) return 0.0;
    if (!d->loaded || d->rows <= 0 || column >= d->width) return d->held[column];
    h = rowAtTime(d, s ? s->T : 0.0, &fraction);
    if (h >= d->rows) return d->held[column]; /* past the table: the last value stays */
    y = at(d, h, column);
    if (h + 1 < d->rows) y += (at(d, h + 1, column) - y) * fraction;
    d->held[column] = y;
    return y;
}

/* An import's matrix output, as the simulator forms it: the whole table
   (a row of the file a row of the matrix), or the row at the time, one
   element a column, which keeps its values past the table. Only the
   elements the matrix holds are written. */
void matImport(int slot, MATRIX *out) {
    DATA_FILE_INFO *d = row(slot);
    SIM_STATE *s = cgCurrentSim();
    int cols, i, j, h;
    double fraction = 0.0, y;
    if (!d || !out || !d->loaded || d->rows <= 0) return;
    cols = out->cols > 0 ? out->cols : 1;
    if (d->spare & 1) {
        for (i = 0; i < d->rows && i < out->rows; ++i)
            for (j = 0; j < d->width && j < cols; ++j) MX(out, i, j) = at(d, i, j);
        return;
    }
    h = rowAtTime(d, s ? s->T : 0.0, &fraction);
    if (h >= d->rows) return;
    for (j = 0; j < d->width && j < out->rows * cols; ++j) {
        y = at(d, h, j);
        if (h + 1 < d->rows) y += (at(d, h + 1, j) - y) * fraction;
        M1X(out, j) = y;
    }
}

/* ---- Export ------------------------------------------------------------- */

/* The option bits the generator gives an export in its row's last word. */
enum { kComma = 1, kStamps = 2, kStampAfter = 4, kTrailingZeros = 8 };

/* The time between rows: the step the block runs at, times its decimation
   plus 1. */
static double rowInterval(const DATA_FILE_INFO *d, const SIM_STATE *s) {
    double step = s ? (s->stepInUse > 0 ? s->stepInUse : s->timeStep) : d->interval;
    return step * (double)(d->reserved + 1);
}

/* A number in the export's format, with the decimal comma when asked. */
static void putNumber(FILE *f, const DATA_FILE_INFO *d, const char *format, double v) {
    char text[64], *p;
    snprintf(text, sizeof text, format, v);
    if (d->spare & kComma)
        for (p = text; *p; ++p)
            if (*p == '.') *p = ',';
    fputs(text, f);
}

/* The wall-clock time as the simulator stamps its rows: the ctime form, or
   the block's format ("%D" day, "%M" month name, "%d" day of month, "%h"
   "%n" "%s" hour minute second, "%y" year, "%m" month number). */
static void putStamp(FILE *f, const char *format) {
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(0);
    struct tm t;
    const char *p;
    localtime_r(&now, &t);
    if (!format || !*format) {
        fprintf(f, "%s %s %2d %02d:%02d:%02d %d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
        return;
    }
    for (p = format; *p; ++p) {
        if (*p != '%' || !p[1]) {
            fputc(*p, f);
            continue;
        }
        switch (*++p) {
        case 'D': fputs(days[t.tm_wday % 7], f); break;
        case 'M': fputs(months[t.tm_mon % 12], f); break;
        case 'd': fprintf(f, "%2d", t.tm_mday); break;
        case 'h': fprintf(f, "%02d", t.tm_hour); break;
        case 'n': fprintf(f, "%02d", t.tm_min); break;
        case 's': fprintf(f, "%02d", t.tm_sec); break;
        case 'y': fprintf(f, "%4d", t.tm_year + 1900); break;
        case 'm': fprintf(f, "%2d", t.tm_mon + 1); break;
        default: fputc(*p, f); break;
        }
    }
}

static const char *exportPath(const DATA_FILE_INFO *d) { return d->ownName ? d->ownName : d->name; }

/* A periodic export's flush period: a fraction of a second comes in the
   work value, whole seconds in their own word. */
static double flushPeriodOf(const DATA_FILE_INFO *d) {
    return d->work[0] > 0 ? d->work[0] : (double)d->flushPeriod;
}

/* ---- Binary exports ------------------------------------------------------ */

enum { kTextExport = 0, kMatExport = 1, kWavExport = 2, kMatrixTextExport = 3 };

/* The file's kind by its extension, in any case. */
static int exportKind(const char *path) {
    const char *slash = strrchr(path, '/'), *dot = strrchr(path, '.');
    char ext[5] = {0};
    int i;
    if (!dot || (slash && dot < slash) || strlen(dot) > 4) return kTextExport;
    for (i = 0; dot[i]; ++i) ext[i] = (char)tolower((unsigned char)dot[i]);
    if (strcmp(ext, ".mat") == 0) return kMatExport;
    if (strcmp(ext, ".wav") == 0) return kWavExport;
    if (strcmp(ext, ".m") == 0) return kMatrixTextExport;
    return kTextExport;
}

static int isBinaryExport(const DATA_FILE_INFO *d) {
    return d->binaryKind == kMatExport || d->binaryKind == kWavExport;
}

/* A ".m" file's rows between "tnxData = [" and "]", one such block each
   time the simulator writes the rows it holds. */
static void openMatrixRows(DATA_FILE_INFO *d) {
    if (d->binaryKind != kMatrixTextExport || d->matrixOpen) return;
    fputs("tnxData = [\n", (FILE *)d->file);
    d->matrixOpen = 1;
}

static void closeMatrixRows(DATA_FILE_INFO *d) {
    if (d->binaryKind != kMatrixTextExport || !d->matrixOpen) return;
    fputs("]\n", (FILE *)d->file);
    d->matrixOpen = 0;
}

/* One row of a binary export, its width that of the first row. */
static void keepBinaryRow(DATA_FILE_INFO *d, const CGDOUBLE *values, int count) {
    int i;
    if (d->binaryCount == 0 && d->binaryColumns == 0) d->binaryColumns = count;
    if (d->binaryColumns <= 0) return;
    if (d->binaryCount + (size_t)d->binaryColumns > d->binaryCapacity) {
        d->binaryCapacity = d->binaryCapacity ? d->binaryCapacity * 2 : 1024;
        while (d->binaryCapacity < d->binaryCount + (size_t)d->binaryColumns) d->binaryCapacity *= 2;
        d->binaryValues = grown(d->binaryValues, d->binaryCapacity * sizeof(CGDOUBLE));
    }
    for (i = 0; i < d->binaryColumns; ++i) d->binaryValues[d->binaryCount++] = i < count ? values[i] : 0.0;
}

static void putLittle(FILE *f, uint32_t v, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) fputc((int)((v >> (8 * i)) & 0xff), f);
}

/* The rows kept as one level-4 matrix named after the file, each column's
   values after each other. */
static void writeMatRecord(DATA_FILE_INFO *d, FILE *f, const char *path) {
    const char *base = strrchr(path, '/'), *dot;
    char name[256];
    size_t length, r, rows;
    int32_t header[5];
    int c;
    base = base ? base + 1 : path;
    dot = strrchr(base, '.');
    length = dot && dot > base ? (size_t)(dot - base) : strlen(base);
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, base, length);
    name[length] = 0;
    if (!length) strcpy(name, "tnxData");
    length = strlen(name);
    rows = d->binaryCount / (size_t)d->binaryColumns;
    header[0] = 0;
    header[1] = (int32_t)rows;
    header[2] = d->binaryColumns;
    header[3] = 0;
    header[4] = (int32_t)(length + 1);
    fwrite(header, sizeof header, 1, f);
    fwrite(name, length + 1, 1, f);
    for (c = 0; c < d->binaryColumns; ++c)
        for (r = 0; r < rows; ++r) {
            double v = d->binaryValues[r * (size_t)d->binaryColumns + (size_t)c];
            fwrite(&v, sizeof v, 1, f);
        }
}

/* The first column as mono PCM at the rate of its rows: 16 bits, or 8
   when the export asks for 8 or fewer; values truncated and clipped. */
static void writeWavData(DATA_FILE_INFO *d, FILE *f, const char *path) {
    double interval = d->interval > 0 ? d->interval : rowInterval(d, cgCurrentSim());
    double rate = interval > 0 ? floor(1.0 / interval + 0.5) : 0;
    int bits = d->precision > 8 ? 16 : 8;
    size_t frames = d->binaryColumns > 0 ? d->binaryCount / (size_t)d->binaryColumns : 0, i;
    uint32_t data = (uint32_t)(frames * (size_t)(bits / 8));
    if (!(rate >= 1) || rate > 2147483647.0) {
        fprintf(stderr, "Can't write %s\n", path);
        return;
    }
    fputs("RIFF", f);
    putLittle(f, 36 + data + (data & 1), 4);
    fputs("WAVEfmt ", f);
    putLittle(f, 16, 4);
    putLittle(f, 1, 2);
    putLittle(f, 1, 2);
    putLittle(f, (uint32_t)rate, 4);
    putLittle(f, (uint32_t)rate * (uint32_t)(bits / 8), 4);
    putLittle(f, (uint32_t)(bits / 8), 2);
    putLittle(f, (uint32_t)bits, 2);
    fputs("data", f);
    putLittle(f, data, 4);
    for (i = 0; i < frames; ++i) {
        double v = d->binaryValues[i * (size_t)d->binaryColumns];
        if (v != v) v = 0;
        if (bits == 8) {
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            fputc((int)v, f);
        } else {
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            putLittle(f, (uint32_t)(uint16_t)(int16_t)(int)v, 2);
        }
    }
    if (data & 1) fputc(0, f);
}

/* What a binary export holds goes to its file: a WAV file is written
   whole each time, a MAT file gets a record of the rows since the last
   after the records of the run's earlier flushes, as the simulator's. */
static void writeBinaryExport(DATA_FILE_INFO *d) {
    const char *path = exportPath(d);
    FILE *f = (FILE *)d->file;
    if (!f) return;
    if (d->binaryKind == kWavExport) {
        f = freopen(path, "wb", f);
        d->file = f;
        if (!f) {
            fprintf(stderr, "Can't open %s\n", path);
            return;
        }
    }
    if (d->binaryKind == kWavExport) {
        writeWavData(d, f, path);
    } else if (d->binaryCount > 0) {
        writeMatRecord(d, f, path);
        d->binaryCount = 0;
    }
    fflush(f);
}

static void openExport(DATA_FILE_INFO *d, const SIM_STATE *s, const char *path) {
    /* The row of a generated block's output sink names no file. */
    d->binaryKind = *path ? exportKind(path) : kTextExport;
    d->binaryColumns = 0;
    d->binaryCount = 0;
    d->file = *path ? fopen(path, d->append && d->binaryKind != kWavExport ? "ab" : "wb") : 0;
    d->samples = 0;
    d->countdown = 0;
    d->columnsCut = 0;
    d->matrixOpen = 0;
    d->nextFlush = (s ? s->startTime : d->startTime) + flushPeriodOf(d);
    if (!d->file) {
        if (*path) fprintf(stderr, "Can't open %s\n", path);
        return;
    }
    /* Written with the first row: the interval is that of the step the
       block runs at, a subsystem's own inside one. */
    d->headerPending = !d->noHeader && !isBinaryExport(d);
}

void simExportInit(int slot) {
    DATA_FILE_INFO *d = row(slot);
    if (!d || !d->name) return;
    openExport(d, cgCurrentSim(), d->name);
    /* A program whose export cannot be written has nothing to give: it
       ends with a failure status after saying so. */
    if (!d->file && *d->name) exit(EXIT_FAILURE);
}

static void putHeader(DATA_FILE_INFO *d, const SIM_STATE *s) {
    FILE *f = (FILE *)d->file;
    /* A ".m" file's header is a comment of that language. */
    int matrixForm = d->binaryKind == kMatrixTextExport;
    d->headerPending = 0;
    if (d->timeColumn) {
        fputs(matrixForm ? "%T=1" : "#T=1", f);
    } else {
        fputs(matrixForm ? "%I=" : "#I=", f);
        putNumber(f, d, "%g", d->startTime);
        fputc(';', f);
        putNumber(f, d, "%g", d->endTime);
        fputc(';', f);
        putNumber(f, d, "%g", rowInterval(d, s));
    }
    fputs(matrixForm ? "% generated program @ " : "; generated program @ ", f);
    putStamp(f, 0);
    fputc('\n', f);
}

/* The values of the line being put together by exportMat and
   exportScalar: one export's statements follow each other up to its
   exportEndLine, so one line is enough for all exports. */
static CGDOUBLE *lineValues = 0;
static int lineCount = 0, lineCapacity = 0, lineOffered = 0;

/* The simulator's export keeps this many columns a row, the first ones. */
enum { kExportColumnLimit = 200 };

static void addToLine(CGDOUBLE v) {
    if (lineOffered++ >= kExportColumnLimit) return;
    if (lineCount >= lineCapacity) {
        lineCapacity = lineCapacity ? lineCapacity * 2 : 64;
        lineValues = grown(lineValues, (size_t)lineCapacity * sizeof(CGDOUBLE));
    }
    lineValues[lineCount++] = v;
}

/* A matrix's elements row by row, as the simulator's export columns are. */
void exportMat(int slot, const MATRIX *m) {
    int i, j, cols;
    (void)slot;
    if (!m) return;
    cols = m->cols > 0 ? m->cols : 1;
    for (i = 0; i < m->rows; ++i)
        for (j = 0; j < cols; ++j) addToLine(MX(m, i, j));
}

void exportScalar(int slot, CGDOUBLE v) {
    (void)slot;
    addToLine(v);
}

void export(int slot, ...) {
    DATA_FILE_INFO *d = row(slot);
    va_list values;
    int i;
    va_start(values, slot);
    for (i = 0; d && i < d->columns; ++i) addToLine(va_arg(values, double));
    va_end(values);
    exportEndLine(slot);
}

/* One row every decimation + 1 sample instants and always at the last;
   the stages of a step write nothing. */
void exportEndLine(int slot) {
    DATA_FILE_INFO *d = row(slot);
    SIM_STATE *s = cgCurrentSim();
    FILE *f;
    int precision, i, count = lineCount, offered = lineOffered;
    char separator, format[16];
    lineCount = lineOffered = 0;
    if (!d || !d->file || (s && s->integState)) return;
    if (offered > kExportColumnLimit && !d->columnsCut) {
        d->columnsCut = 1;
        fprintf(stderr, "Too many columns (%d) in export block (limit is %d)\n", offered,
                (int)kExportColumnLimit);
    }
    if (d->countdown > 0 && !(s && s->lastPass)) {
        --d->countdown;
        return;
    }
    d->countdown = d->reserved;
    if (isBinaryExport(d)) {
        keepBinaryRow(d, lineValues, count);
        ++d->samples;
        if (d->periodic && s && s->T >= d->nextFlush) {
            d->nextFlush = s->T + flushPeriodOf(d);
            writeBinaryExport(d);
        }
        return;
    }
    if (d->headerPending) putHeader(d, s);
    openMatrixRows(d);
    f = (FILE *)d->file;
    precision = d->precision < 1 ? 1 : d->precision > 15 ? 15 : d->precision;
    snprintf(format, sizeof format, "%%%s.%dg", d->spare & kTrailingZeros ? "#" : "", precision);
    separator = (char)(d->columnByte ? d->columnByte : '\t');
    if (d->timeColumn) {
        putNumber(f, d, format, d->startTime + (double)d->samples * rowInterval(d, s));
        fputc(separator, f);
    }
    if ((d->spare & kStamps) && !(d->spare & kStampAfter)) {
        putStamp(f, d->stampFormat);
        fputc(',', f);
    }
    for (i = 0; i < count; ++i) {
        if (i) fputc(separator, f);
        putNumber(f, d, format, lineValues[i]);
    }
    if ((d->spare & kStamps) && (d->spare & kStampAfter)) {
        fputc(',', f);
        putStamp(f, d->stampFormat);
    }
    if (d->binaryKind == kMatrixTextExport) fputc(';', f);
    fputc('\n', f);
    ++d->samples;
    /* A periodic flush puts the rows so far into the file. */
    if (d->periodic && s && s->T >= d->nextFlush) {
        d->nextFlush = s->T + flushPeriodOf(d);
        closeMatrixRows(d);
        fflush(f);
    }
}

static void closeExport(DATA_FILE_INFO *d, const SIM_STATE *s) {
    if (!d->file) return;
    if (d->headerPending) putHeader(d, s);
    /* The simulator's last write has its brackets even without rows. */
    openMatrixRows(d);
    closeMatrixRows(d);
    if (isBinaryExport(d)) writeBinaryExport(d);
    if (d->file) fclose((FILE *)d->file);
    d->file = 0;
}

void simExportClose(int slot) {
    DATA_FILE_INFO *d = row(slot);
    if (d) closeExport(d, cgCurrentSim());
}

/* ---- Maps --------------------------------------------------------------- */

/* Output n of a map of one input: column n at x, its breakpoints in column
   0; past the table without extrapolation the last value stays. */
CGDOUBLE map1d(int slot, int n, CGDOUBLE x) {
    DATA_FILE_INFO *d = row(slot);
    double fraction = 0, y;
    int h;
    if (!d || n < 1 || n > d->columns) return 0.0;
    if (!d->loaded || d->rows <= 0 || n >= d->width) return d->held[n - 1];
    h = findInterval(d, 0, x, &fraction);
    y = at(d, h, n);
    if (h + 1 < d->rows) y += (at(d, h + 1, n) - y) * fraction;
    d->held[n - 1] = y;
    return y;
}

/* ---- Simulation objects -------------------------------------------------- */

/* The live instances that have data files: an export's file is written by
   one instance at a time. */
#define kMaxInstances 4096
static SIM_STATE *instances[kMaxInstances];
static int instanceCount = 0;


static int pathTaken(const char *path) {
    int i, k;
    for (i = 0; i < instanceCount; ++i)
        for (k = 0; k < instances[i]->exportCount; ++k) {
            const DATA_FILE_INFO *d = &instances[i]->dataFiles[k];
            if (d->file && strcmp(exportPath(d), path) == 0) return 1;
        }
    return 0;
}

/* "dir/name.ext" as "dir/name-n.ext" ("name-n" without an extension). */
static char *numberedPath(const char *path, int n) {
    const char *slash = strrchr(path, '/'), *dot = strrchr(path, '.');
    size_t stem, size = strlen(path) + 16;
    char *out = grown(0, size);
    if (!dot || (slash && dot < slash) || dot == (slash ? slash + 1 : path)) dot = path + strlen(path);
    stem = (size_t)(dot - path);
    snprintf(out, size, "%.*s-%d%s", (int)stem, path, n, dot);
    return out;
}

void cgSimObjectDataFiles(SIM_STATE *object, int exports, int rows) {
    DATA_FILE_INFO *own;
    int i;
    if (!object || object->dataFiles || !object->importBuf || rows <= 0) return;
    if (exports < 0) exports = 0;
    if (exports > rows) exports = rows;
    if (instanceCount >= kMaxInstances) {
        fputs("too many instances with data files\n", stderr);
        exit(2);
    }
    own = grown(0, (size_t)rows * sizeof *own);
    memcpy(own, object->importBuf, (size_t)rows * sizeof *own);
    for (i = 0; i < exports; ++i) {
        DATA_FILE_INFO *d = &own[i];
        int n;
        d->file = 0;
        d->ownName = 0;
        d->binaryValues = 0;
        d->binaryCapacity = 0;
        if (!d->name) continue;
        /* Two instances writing one file would interleave their rows: the
           later one writes a file of its own, named after the block's. */
        for (n = 2; pathTaken(exportPath(d)); ++n) {
            free(d->ownName);
            d->ownName = numberedPath(d->name, n);
        }
        if (d->ownName)
            fprintf(stderr, "%s is written by another instance: this one writes %s\n", d->name,
                    d->ownName);
        openExport(d, object, exportPath(d));
    }
    for (i = exports; i < rows; ++i) {
        own[i].ownName = 0;
        initImport(&own[i]);
    }
    object->dataFiles = own;
    object->dataFileCount = rows;
    object->exportCount = exports;
    instances[instanceCount++] = object;
    for (i = 0; object->hSubsystem && i < object->subsystemCount; ++i)
        object->hSubsystem[i]->dataFiles = own;
}

/* The instance's exports closed and all its rows hold released; the
   tables of the file, embedded or converted once, stay. */
void cgDataFilesRelease(SIM_STATE *object) {
    const DATA_FILE_INFO *file = (const DATA_FILE_INFO *)object->importBuf;
    int i;
    if (!object->dataFiles || object->dataFileCount <= 0) return;
    for (i = 0; i < instanceCount; ++i)
        if (instances[i] == object) {
            instances[i] = instances[--instanceCount];
            break;
        }
    for (i = 0; i < object->dataFileCount; ++i) {
        DATA_FILE_INFO *d = &object->dataFiles[i];
        const DATA_FILE_INFO *t = &file[i];
        if (i < object->exportCount) closeExport(d, object);
        free(d->ownName);
        free(d->held);
        if (i < object->exportCount) free(d->binaryValues);
        if (!(d->embedded && d->table)) {
            if (d->loaded != t->loaded) free(d->loaded);
            if (d->mapTable != t->mapTable && d->mapTable != d->loaded) free(d->mapTable);
        }
        if (d->mapX.v != t->mapX.v) free(d->mapX.v);
        if (d->mapY.v != t->mapY.v) free(d->mapY.v);
        if (d->mapZ.v != t->mapZ.v) free(d->mapZ.v);
    }
    free(object->dataFiles);
    object->dataFiles = 0;
    object->dataFileCount = 0;
}

/* The instance's exports closed; its rows stay for a run continued. */
void cgDataFilesClose(SIM_STATE *object) {
    int i;
    for (i = 0; object->dataFiles && i < object->exportCount; ++i)
        closeExport(&object->dataFiles[i], object);
}

/* Its closed exports opened again to write on after their rows. */
void cgDataFilesReopen(SIM_STATE *object) {
    int i;
    for (i = 0; object->dataFiles && i < object->exportCount; ++i) {
        DATA_FILE_INFO *d = &object->dataFiles[i];
        if (d->file || !d->name || !*d->name) continue;
        d->file = fopen(exportPath(d), d->binaryKind == kWavExport ? "wb" : "ab");
        d->headerPending = 0;
        if (!d->file) fprintf(stderr, "Can't open %s\n", exportPath(d));
    }
}
