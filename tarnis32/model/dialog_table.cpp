// The dialogTable block's table file and record. One tokenizer serves the
// scan and the read, so that a row's fields (quoted separators, comments,
// continued lines) are split the same way in both and values stay in their
// columns.
#include "tarnis32/model/dialog_table.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/variables.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Cells a table may hold (numbers and texts of every kept column and row):
// a small damaged file must not ask for more memory than the machine has.
constexpr long long kMaxCells = 4'000'000;
constexpr size_t kMaxCaption = 4095;

DialogTableOutputsFn outputsHook = nullptr;

DialogTableRecord *recordOf(Node *block) {
    return block && block->kind == 116 ? static_cast<DialogTableRecord *>(block->typeRecord) : nullptr;
}

// One line of the table as the file holds it, continued lines joined.
struct TableLine {
    int line = 0;                      // file line where it ends
    std::vector<std::string> fields;   // texts, quotes dropped
    std::vector<char> first;           // each field's first character as written (0: empty)
    bool openQuote = false;
    bool content = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one logical line: a tab or a comma ends a field unless it lies
// inside double quotes; '#' or ';' outside quotes starts a comment; a
// double quote is dropped unless a backslash comes before it (the
// backslash stays, and the quote neither opens nor closes a quoted part).
void splitFields(const std::string &text, TableLine *line) {
    std::string field;
    char first = 0;
    bool started = false, quoted = false;
    auto endField = [&] {
        line->fields.push_back(field);
        line->first.push_back(first);
        field.clear();
        first = 0;
        started = false;
    };
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (!quoted && (c == '#' || c == ';')) break;
        if (!quoted && (c == '\t' || c == ',')) {
            line->content = true;
            endField();
            continue;
        }
        if (!started && c != ' ') {
            first = c;
            started = true;
        }
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            field += "\\\"";
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            line->content = true;
            continue;
        }
        if (!isBlank(c)) line->content = true;
        field += c;
    }
    line->openQuote = quoted;
    if (line->content) endField();
}

// The file's lines with content, continued lines joined; stops after a
// line whose quote stays open (reported once).
std::vector<TableLine> tableLines(const std::string &content, const char *fileName) {
    std::vector<TableLine> lines;
    std::string logical;
    int lineNumber = 0;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        bool last = end == std::string::npos;
        std::string text = content.substr(at, last ? std::string::npos : end - at);
        at = last ? content.size() : end + 1;
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!last && !text.empty() && text.back() == '\\') {
            text.pop_back();
            logical += text;
            continue;
        }
        logical += text;
        TableLine line;
        line.line = lineNumber;
        splitFields(logical, &line);
        logical.clear();
        if (line.openQuote) {
            debMsg("Missing \" in %s line %d", fileName ? fileName : "", lineNumber);
            break;
        }
        if (line.content) lines.push_back(std::move(line));
    }
    if (!logical.empty()) {
        TableLine line;
        line.line = lineNumber;
        splitFields(logical, &line);
        if (line.openQuote)
            debMsg("Missing \" in %s line %d", fileName ? fileName : "", lineNumber);
        else if (line.content)
            lines.push_back(std::move(line));
    }
    return lines;
}

int kindOf(char first) {
    if (first == 0 || (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')
        return COLUMN_NUMBER;
    return COLUMN_TEXT;
}

DialogTableScan scanLines(const std::vector<TableLine> &lines) {
    DialogTableScan scan;
    scan.lines = int(lines.size());
    for (const TableLine &line : lines)
        scan.columns = std::max(scan.columns, int(line.fields.size()));
    scan.kinds.assign(size_t(scan.columns), COLUMN_NONE);
    if (lines.size() > 1) {
        const TableLine &data = lines[1];
        for (size_t k = 0; k < data.fields.size(); ++k)
            scan.kinds[k] = data.first[k] == '"' ? COLUMN_TEXT : kindOf(data.first[k]);
    }
    return scan;
}

// A number field: an empty field (or one of blanks) is 0, as in data files.
double fieldNumber(const std::string &text) {
    std::string copy = text;
    char *cursor = copy.data();
    double value = 0;
    scanDoubleEx(&value, &cursor, 0);
    return value;
}

std::string formatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::string dialogTablePath(const char *name) {
    std::string path = expandPathMacros(name);
    if (path.empty() || path[0] == '/' || fileExists(path.c_str())) return path;
    // A relative name is also looked for beside the diagram.
    const char *dir = appServices().getDiagramDir();
    if (dir && dir[0]) {
        std::string beside = std::string(dir) + "/" + path;
        if (fileExists(beside.c_str())) return beside;
    }
    return path;
}

std::string DialogTable::rowName(int row) const {
    if (texts.empty() || row < 0 || row >= int(texts[0].size())) return {};
    return texts[0][size_t(row)];
}

void scanDialogTable(const std::string &content, const char *fileName, DialogTableScan *scan) {
    if (scan) *scan = scanLines(tableLines(content, fileName));
}

bool parseDialogTable(const std::string &content, const char *fileName, DialogTable *table) {
    if (!table) return false;
    *table = DialogTable();
    std::vector<TableLine> lines = tableLines(content, fileName);
    DialogTableScan scan = scanLines(lines);
    if (scan.lines == 0 || scan.columns == 0) return false;
    std::vector<int> kept;
    for (int k = 0; k < scan.columns; ++k)
        if (scan.kinds[size_t(k)] != COLUMN_NONE) kept.push_back(k);
    int rows = scan.lines - 1;
    if (kept.empty() || rows <= 0) return false;
    if ((long long)kept.size() * rows > kMaxCells) {
        debMsg("The dialog table %s is too large: %d columns of %d rows", fileName ? fileName : "",
               int(kept.size()), rows);
        return false;
    }
    bool anyText = false;
    for (int k : kept)
        anyText = anyText || scan.kinds[size_t(k)] == COLUMN_TEXT;
    const TableLine &header = lines[0];
    table->rows = rows;
    for (int k : kept) {
        table->headers.push_back(size_t(k) < header.fields.size() ? header.fields[size_t(k)] : std::string());
        table->kinds.push_back(scan.kinds[size_t(k)]);
    }
    table->texts.assign(kept.size(), std::vector<std::string>(size_t(rows)));
    table->numbers.assign(kept.size(), std::vector<double>(size_t(rows), 0.0));
    for (int r = 0; r < rows; ++r) {
        const TableLine &line = lines[size_t(r) + 1];
        for (size_t c = 0; c < kept.size(); ++c) {
            size_t k = size_t(kept[c]);
            const std::string field = k < line.fields.size() ? line.fields[k] : std::string();
            if (table->kinds[c] == COLUMN_TEXT) {
                table->texts[c][size_t(r)] = field;
            } else {
                double value = fieldNumber(field);
                table->numbers[c][size_t(r)] = value;
                // Without a text column the first column's numbers name the rows.
                if (c == 0 && !anyText) table->texts[c][size_t(r)] = formatNumber(value);
            }
        }
    }
    return true;
}

bool readDialogTable(const char *path, DialogTable *table) {
    std::string expanded = dialogTablePath(path);
    if (!path || !*path || !fileExists(expanded.c_str())) {
        debMsg("Can't find dialog table file '%s'", path ? path : "");
        return false;
    }
    std::ifstream in(expanded, std::ios::binary);
    if (!in) {
        debMsg("Can't find dialog table file '%s'", path);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseDialogTable(text.str(), path, table);
}

void setDialogTableOutputsHook(DialogTableOutputsFn fn) {
    outputsHook = fn;
}

namespace {

void setOutputs(Node *block, int outputs) {
    if (outputsHook) {
        outputsHook(block, outputs);
        return;
    }
    while (int(block->outputs.count) < outputs) {
        makeWart(block, 0);
        if (block->flags2 & NF2_SHARED_OUTPUT) {
            releaseSharedOutput(block);
            makeSharedOutputRecord(block);
        }
    }
    while (int(block->outputs.count) > outputs && block->outputs.count > 0)
        removeWart(block, int(block->outputs.count), 0);
}

} // namespace

std::string dialogTableFile(Node *block) {
    DialogTableRecord *record = recordOf(block);
    if (!record || !record->tableFile[0]) return {};
    std::string name(record->tableFile, strnlen(record->tableFile, sizeof record->tableFile));
    std::string path = dialogTablePath(name.c_str());
    // The place the file was read from before, when the current directory
    // has changed since (a diagram is read in its own directory).
    if (!fileExists(path.c_str()) && record->foundPath && fileExists(record->foundPath)) {
        std::string found = record->foundPath;
        bool same = found == name || (found.size() > name.size() && found.compare(found.size() - name.size(), name.size(), name) == 0 &&
                                      found[found.size() - name.size() - 1] == '/');
        if (same) path = found;
    }
    return path;
}

void storeDialogTable(Node *block, const DialogTable &table, int row) {
    DialogTableRecord *record = recordOf(block);
    if (!record) return;
    int columns = table.columns();
    if (columns > 0 && table.rows > 0) {
        MATRIX *m = matReDecl(record->table, columns, table.rows);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < table.rows; ++r)
                m->elements[c + r * columns] = table.numbers[size_t(c)][size_t(r)];
        record->table = m;
    }
    // A table that has fewer rows since the row was chosen keeps the last.
    if (row >= table.rows) row = table.rows - 1;
    record->selectedRow = std::max(row, 0);
    setGString(table.rowName(record->selectedRow).c_str(), &record->rowName);
}

int reloadDialogTable(Node *block) {
    DialogTableRecord *record = recordOf(block);
    if (!record || !record->tableFile[0]) return 0;
    std::string name(record->tableFile, strnlen(record->tableFile, sizeof record->tableFile));
    std::string path = dialogTableFile(block);
    int64_t time = getFileModTime(path.c_str());
    if (record->table && time == record->fileTime) return 0;
    DialogTable table;
    if (!fileExists(path.c_str())) {
        debMsg("Can't find dialog table file '%s'", name.c_str());
        return 0;
    }
    if (!readDialogTable(path.c_str(), &table)) return 0;
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    setGString(error ? path.c_str() : absolute.c_str(), &record->foundPath);
    storeDialogTable(block, table, record->selectedRow);
    record->fileTime = time;
    setOutputs(block, table.columns());
    for (int k = 0; k < table.columns() && k < int(block->outputs.count); ++k)
        setConnectorLabel(static_cast<Wart *>(block->outputs.items[k]), table.headers[size_t(k)].c_str(), 0, 0);
    updateNodeSize(block);
    return 1;
}

std::string expandDialogTableCaption(const char *name, const char *rowName) {
    if (!name) return "Dialog Table";
    std::string out;
    for (const char *p = name; *p && out.size() < kMaxCaption; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == 'r') out += rowName ? rowName : "";
        if (p[1]) ++p;
    }
    if (out.size() > kMaxCaption) out.resize(kMaxCaption);
    return out;
}

const char *dialogTableCaption(Node *block) {
    DialogTableRecord *record = recordOf(block);
    if (!block || !block->name) return "Dialog Table";
    if (!std::strchr(block->name, '%') || !record) return block->name;
    // Drawing the face says nothing of a missing file: the run start and the
    // dialog do (a diagram being read may not yet sit in its directory).
    if (!record->rowName && fileExists(dialogTableFile(block).c_str())) reloadDialogTable(block);
    setGString(expandDialogTableCaption(block->name, record->rowName).c_str(), &record->caption);
    return record->caption;
}

const char *dialogTableRowName(const DialogTableRecord *record) {
    return record && record->rowName ? record->rowName : "";
}

void forgetDialogTableTime(Node *block) {
    DialogTableRecord *record = recordOf(block);
    if (!record) return;
    record->fileTime = 0;
    gfreeIfSet(record->foundPath);
    record->foundPath = nullptr;
}
