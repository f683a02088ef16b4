// "Import Properties" and "Export Properties": the data file, its timing and
// its text form of the import and export blocks.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int KIND_IMPORT = 7, KIND_EXPORT = 8;
constexpr int kHelp = 3;
// One procedure serves both dialogs, so many numbers occur in both templates, some with another
// role: ID_POINTS is a plain label for import and an edit field for export. Before relying on a
// control that one template lacks, test hasItem or the block kind.
enum : int {
    ID_NAME = 160,
    ID_SELECT = 161,
    ID_BROWSE = 162,
    ID_PLAY = 1018,
    ID_FIXED = 163,
    ID_OTHER = 164, // time column (import), external trigger (export)
    ID_INTERVAL = 165,
    ID_TIME_COLUMN = 167,
    ID_POINTS = 168,
    ID_START_COLUMN = 169,
    ID_START_ROW = 170,
    ID_START_TIME = 171,
    ID_END_TIME = 172,
    ID_TYPE = 1016,
    ID_DIMENSION = 1193,
    ID_INTERPOLATE = 1198,
    ID_EXTRAPOLATE = 1199,
    ID_COMMA = 1200,
    ID_FLUSH = 180,
    ID_FLUSH_INTERVAL = 181,
    ID_NO_HEADER = 159,
    ID_APPEND = 183,
    ID_BACKGROUND = 166,
    ID_STAMPS = 1201,
    ID_STAMP_POSITION = 1864,
    ID_STAMP_FORMAT = 1589,
    ID_TRAILING_ZEROS = 184,
    ID_PRECISION = 1015,
    ID_PRECISION_LABEL = 185,
    ID_SEPARATOR = 811,
    ID_COMMENT = 812,
    ID_INFO = 186,
};

constexpr const char *kDefaultStampFormat = "%D %M %d %h:%n:%s %y";
constexpr const char *kStampFormatHelp =
    "%y=year,%m=month (1-12),%M=month(Jan-Dec),%d=day(1-31),\n%D=day(Mon-Sun),%h=hour(0-23),%n=minute(0-59),%s=second(0-59)";
constexpr size_t kLongTextLimit = 8000;
// Upper bound of the point count, used for the count suggested while typing and again when the
// dialog is stored.
constexpr double kMostPoints = 4000000.0;

// Opened by its name, "dataInBox30", while the export template has no name and is opened by number
// as "#543". dataFileDialog holds both strings, and they must match the templates.
DlgTemplate importTemplate() {
    DlgTemplate t;
    t.name = "dataInBox30";
    t.caption = "Import Properties";
    t.cx = 300;
    t.cy = 206;
    t.controls = {
        {-1, ControlClass::Static, "Data File &Name:", 8, 10, 60, 10},
        {ID_NAME, ControlClass::Edit, "", 70, 8, 222, 12},
        {ID_SELECT, ControlClass::Button, "&Select File...", 70, 24, 70, 14},
        {ID_BROWSE, ControlClass::Button, "&Browse Data...", 146, 24, 70, 14},
        {ID_PLAY, ControlClass::Button, "&Play Sound", 222, 24, 70, 14},
        {ID_INFO, ControlClass::Static, "", 8, 42, 284, 10},
        {ID_FIXED, ControlClass::Radio, "&Fixed Interval", 8, 58, 80, 10, tn::ui::CS_GROUP},
        {ID_OTHER, ControlClass::Radio, "&Time Data Column", 8, 74, 80, 10},
        {ID_INTERVAL, ControlClass::Edit, "", 92, 56, 60, 12},
        {ID_TIME_COLUMN, ControlClass::Edit, "", 92, 72, 60, 12},
        {-1, ControlClass::Static, "Data Point Count", 164, 58, 70, 10},
        {ID_POINTS, ControlClass::Static, "", 236, 58, 56, 10},
        {-1, ControlClass::Static, "Start Time", 8, 92, 50, 10},
        {ID_START_TIME, ControlClass::Edit, "", 60, 90, 60, 12},
        {-1, ControlClass::Static, "End Time", 164, 92, 50, 10},
        {ID_END_TIME, ControlClass::Edit, "", 216, 90, 60, 12},
        {-1, ControlClass::Static, "Start Column:", 8, 110, 50, 10},
        {ID_START_COLUMN, ControlClass::Edit, "", 60, 108, 40, 12},
        {-1, ControlClass::Static, "Start Row:", 164, 110, 50, 10},
        {ID_START_ROW, ControlClass::Edit, "", 216, 108, 40, 12},
        {-1, ControlClass::Static, "Type:", 8, 128, 50, 10},
        {ID_TYPE, ControlClass::ComboList, "", 60, 126, 90, 120},
        {-1, ControlClass::Static, "Dimension:", 164, 128, 50, 10},
        {ID_DIMENSION, ControlClass::ComboList, "", 216, 126, 76, 60},
        {ID_INTERPOLATE, ControlClass::CheckBox, "Interpolate", 8, 146, 70, 10},
        {ID_EXTRAPOLATE, ControlClass::CheckBox, "Extrapolate", 84, 146, 70, 10},
        {ID_COMMA, ControlClass::CheckBox, "&Use Comma for Decimal Point", 164, 146, 128, 10, tn::ui::CS_HIDDEN},
        {ID_PRECISION_LABEL, ControlClass::Static, "&Digits of Precision:", 8, 164, 80, 10},
        {ID_PRECISION, ControlClass::ComboList, "", 92, 162, 40, 120},
    };
    tn::ui::addOkCancelHelp(t, 80, 186, kHelp);
    return t;
}

// Has no time column, start row, start column, type or dimension controls, so storeDialog skips
// those settings for an export block.
DlgTemplate exportTemplate() {
    DlgTemplate t;
    t.number = 543;
    t.caption = "Export Properties";
    t.cx = 300;
    t.cy = 292;
    t.controls = {
        {-1, ControlClass::Static, "Data File &Name:", 8, 10, 60, 10},
        {ID_NAME, ControlClass::Edit, "", 70, 8, 222, 12},
        {ID_SELECT, ControlClass::Button, "&Find File...", 70, 24, 70, 14},
        {ID_BROWSE, ControlClass::Button, "&Browse...", 146, 24, 70, 14},
        {ID_PLAY, ControlClass::Button, "&Play Sound", 222, 24, 70, 14},
        {ID_INFO, ControlClass::Static, "", 8, 42, 284, 10},
        {ID_FIXED, ControlClass::Radio, "Fixed Interval", 8, 58, 80, 10, tn::ui::CS_GROUP},
        {ID_OTHER, ControlClass::Radio, "External Trigger", 8, 74, 80, 10},
        {ID_INTERVAL, ControlClass::Edit, "", 92, 56, 60, 12},
        {-1, ControlClass::Static, "&Max Data Points:", 164, 58, 66, 10},
        {ID_POINTS, ControlClass::Edit, "", 232, 56, 60, 12},
        {-1, ControlClass::Static, "Start Time", 8, 92, 50, 10},
        {ID_START_TIME, ControlClass::Edit, "", 60, 90, 60, 12},
        {-1, ControlClass::Static, "End Time", 164, 92, 50, 10},
        {ID_END_TIME, ControlClass::Edit, "", 216, 90, 60, 12},
        {ID_FLUSH, ControlClass::CheckBox, "Periodic Data &Flush", 8, 110, 90, 10},
        {-1, ControlClass::Static, "Flush &Interval(sec):", 164, 110, 66, 10},
        {ID_FLUSH_INTERVAL, ControlClass::Edit, "", 232, 108, 60, 12},
        {ID_NO_HEADER, ControlClass::CheckBox, "Suppress &Tarnis Header", 8, 124, 110, 10},
        {ID_APPEND, ControlClass::CheckBox, "&Append to File", 164, 124, 110, 10},
        {ID_BACKGROUND, ControlClass::CheckBox, "Enable Background &Output", 8, 138, 110, 10},
        {ID_COMMA, ControlClass::CheckBox, "&Use Comma for Decimal Point", 164, 138, 128, 10, tn::ui::CS_HIDDEN},
        {ID_TRAILING_ZEROS, ControlClass::CheckBox, "Retain Trailing Zeros in Fractions", 8, 152, 150, 10},
        {ID_STAMPS, ControlClass::CheckBox, "&Put timestamp in column:", 8, 168, 110, 10},
        {ID_STAMP_POSITION, ControlClass::ComboList, "", 120, 166, 50, 40},
        {ID_STAMP_FORMAT, ControlClass::Edit, "", 176, 166, 116, 12},
        {-1, ControlClass::Static, kStampFormatHelp, 8, 182, 284, 18},
        {ID_PRECISION_LABEL, ControlClass::Static, "&Digits of Precision:", 8, 206, 80, 10},
        {ID_PRECISION, ControlClass::ComboList, "", 92, 204, 40, 120},
        {-1, ControlClass::Static, "Field Separato&r:", 164, 206, 66, 10},
        {ID_SEPARATOR, ControlClass::ComboEdit, "", 232, 204, 60, 80},
        {-1, ControlClass::Static, "Comment:", 8, 222, 60, 10},
        {ID_COMMENT, ControlClass::Edit, "", 8, 234, 284, 30, tn::ui::CS_MULTILINE},
    };
    tn::ui::addOkCancelHelp(t, 80, 272, kHelp);
    return t;
}

const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(importTemplate()), tn::ui::registerDialogTemplate(exportTemplate()), true);

// readSeparator looks at the first character, or at the first two after a backslash, so the part
// in angle brackets is for the eye: "\t  <tab>" gives a tab and ",  <comma>" a comma.
const char *const kSeparatorChoices[] = {"\\t  <tab>",   "\\n <new-line>", "   <space>", ",  <comma>",
                                         ";  <semi-colon>", ":  <colon>"};

// The dialog's edits set by the dialog itself do not count as typing.
bool settingFields = false;

DataBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DataBlockRecord *>(node->typeRecord) : nullptr;
}

// Judges by the text after the last dot, ignoring case: "a.WAV" counts, "a.wav.txt" does not.
bool isWavName(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "wav";
}

// Fifteen significant digits show 0.1 as "0.1", without the tail of its binary value.
std::string numberText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// The value of an edit while it is typed: no message for a half-typed text.
bool quietNumber(DlgHandle &d, int id, double *value) {
    // A false result leaves *value as it was, and callers count on that to keep a fallback they
    // set beforehand. Empty or faulty text gives false; a matrix expression counts as 0.
    std::string text = d.itemText(id);
    if (text.empty()) return false;
    if (isParamMatrixExpression(text.c_str())) {
        *value = 0;
        return true;
    }
    // An error left over from an earlier expression would otherwise make this one look faulty.
    resetCintError();
    double v = C_expression(text.c_str());
    if (cintHasError()) return false;
    *value = v;
    return true;
}

// Marks the change as the dialog's own, so the EN_CHANGE handlers ignore it; otherwise
// intervalTyped and pointsTyped could set each other off. The former flag value is put back, which
// keeps nested use working. A control missing from the template is skipped.
void setText(DlgHandle &d, int id, const std::string &text) {
    if (!d.hasItem(id)) return;
    bool was = settingFields;
    settingFields = true;
    d.setItemText(id, text);
    settingFields = was;
}

// The reverse of readSeparator: tab and newline become two visible characters, other bytes stand
// for themselves.
std::string separatorText(uint8_t separator) {
    if (separator == '\t') return "\\t";
    if (separator == '\n') return "\\n";
    return std::string(1, char(separator));
}

} // namespace

// Refills the precision box to suit the file name and shows a line about the data. The box has two
// meanings, 8 or 16 data bits for a .wav name and 1 to 15 digits otherwise, and storeDialog must
// read it back by the same test on the name.
void showDataFileInfo(TnWindow dialog, const char *name) {
    DlgHandle *d = tn::ui::findDlgHandle(dialog);
    Node *node = d ? reinterpret_cast<Node *>(d->userData()) : nullptr;
    DataBlockRecord *r = recordOf(node);
    if (!r) return;
    std::string file = name ? name : "";
    std::string info;
    d->comboReset(ID_PRECISION);
    if (isWavName(file)) {
        // The interval is seconds per sample, so 0.001 / interval is the rate in kHz: 0.000125
        // gives 8. An interval of 0 shows 0 instead of dividing by it.
        char text[200];
        std::snprintf(text, sizeof text, "%f seconds of %d bit .wav data at %g KHz", r->endTime, int(r->precision),
                      r->interval > 0 ? 0.001 / r->interval : 0.0);
        info = text;
        d->comboAdd(ID_PRECISION, "8");
        d->comboAdd(ID_PRECISION, "16");
        d->comboSetSelection(ID_PRECISION, node->kind == KIND_EXPORT && r->precision == 16 ? 1 : 0);
        d->setItemText(ID_PRECISION_LABEL, "&Data Bits:");
    } else {
        d->setItemText(ID_PRECISION_LABEL, "&Digits of Precision:");
        // The box position is the digits minus one: a precision of 6 selects position 5. The clamp
        // keeps the position within 0 to 14, for instance when the record still holds 16 from a
        // .wav file.
        fillDlgComboNumbers(dialog, ID_PRECISION, 1, 15, std::clamp(int(r->precision), 1, 15) - 1);
        if (getDataFileKind(file.c_str()) == 4 && r->table) {
            char text[80];
            std::snprintf(text, sizeof text, "%dx%d Matrix", r->table->rows, r->table->cols);
            info = text;
        }
    }
    if (d->hasItem(ID_INFO)) d->setItemText(ID_INFO, info);
}

// Brings the controls in line with the radio buttons and the record. A null name leaves the file
// name, the info line and the precision box alone, which is what the button clicks use.
void refreshDataDialog(TnWindow dialog, const char *name) {
    DlgHandle *d = tn::ui::findDlgHandle(dialog);
    Node *node = d ? reinterpret_cast<Node *>(d->userData()) : nullptr;
    DataBlockRecord *r = recordOf(node);
    if (!r) return;
    bool exporting = node->kind == KIND_EXPORT;
    if (d->hasItem(ID_FLUSH)) d->enableItem(ID_FLUSH_INTERVAL, d->buttonState(ID_FLUSH) != 0);
    // ID_OTHER is the button that is read, and ID_FIXED is given the opposite state, so exactly
    // one is on. initDialog therefore sets ID_OTHER before it comes here.
    bool other = d->buttonState(ID_OTHER) != 0;
    d->checkButton(ID_FIXED, !other);
    d->checkButton(ID_OTHER, other);
    d->enableItem(ID_INTERVAL, !other);
    if (d->hasItem(ID_TIME_COLUMN)) d->enableItem(ID_TIME_COLUMN, other);
    if (name) {
        setText(*d, ID_NAME, name);
        showDataFileInfo(dialog, name);
    }
    // Repairs the record itself: time columns run from 1 to 200, and a value outside becomes 1.
    if (r->timeColumn == 0 || r->timeColumn > 200) r->timeColumn = 1;
    setText(*d, ID_TIME_COLUMN, std::to_string(r->timeColumn));
    setText(*d, ID_POINTS, std::to_string(r->pointCount));
    setText(*d, ID_INTERVAL, numberText(r->interval));
    setText(*d, ID_END_TIME, numberText(r->endTime));
    setText(*d, ID_START_TIME, numberText(r->startTime));
    (void)exporting;
}

void selectDataFile(TnWindow dialog, Node *block, int control) {
    DlgHandle *d = tn::ui::findDlgHandle(dialog);
    if (!d || !block) return;
    if (!browseNodeFile(dialog, block)) return;
    setText(*d, control, block->name ? block->name : "");
    // The load comes before the refresh, so that values it changes in the record reach the fields.
    if (block->kind == KIND_IMPORT) loadImportFile(block, 0);
    refreshDataDialog(dialog, block->name);
}

namespace {

void initDialog(DlgHandle &d, TnWindow window, Node *node, DataBlockRecord *r) {
    bool exporting = node->kind == KIND_EXPORT;
    // These two bits switch a feature off, so the boxes show them reversed; storeDialog reverses
    // them again.
    d.checkButton(ID_INTERPOLATE, !(r->optionsB & DBB_NO_INTERPOLATION));
    d.checkButton(ID_EXTRAPOLATE, !(r->optionsB & DBB_NO_EXTRAPOLATION));
    d.checkButton(ID_COMMA, (r->optionsB & DBB_COMMA) != 0);
    d.showItem(ID_COMMA, true);
    if (d.hasItem(ID_TYPE)) setDataTypeCombo(window, ID_TYPE);
    // An output mode of 0 is written back as 1, the lowest mode that the shape box and storeDialog
    // work with.
    if (r->outputMode == 0) r->outputMode = 1;
    if (d.hasItem(ID_DIMENSION)) setShapeCombo(window, ID_DIMENSION, std::clamp(int(r->outputMode), 1, 3));
    if (exporting) {
        setDataSampleInterval(node);
        d.checkButton(ID_FLUSH, (r->optionsA & DBA_PERIODIC_FLUSH) != 0);
        d.checkButton(ID_NO_HEADER, (r->optionsA & DBA_NO_HEADER) != 0);
        d.checkButton(ID_APPEND, (r->optionsA & DBA_APPEND) != 0);
        d.checkButton(ID_BACKGROUND, (r->optionsB & DBB_BACKGROUND) != 0);
        d.checkButton(ID_STAMPS, (r->optionsB & DBB_STAMPS) != 0);
        d.checkButton(ID_TRAILING_ZEROS, (r->optionsB & DBB_TRAILING_ZEROS) != 0);
        // A null or empty stamp format shows the default, which is then stored with the block on
        // OK.
        setText(d, ID_STAMP_FORMAT, r->stampFormat && *r->stampFormat ? r->stampFormat : kDefaultStampFormat);
        d.comboReset(ID_STAMP_POSITION);
        d.comboAdd(ID_STAMP_POSITION, "first");
        d.comboAdd(ID_STAMP_POSITION, "Last");
        d.comboSetSelection(ID_STAMP_POSITION, r->stampPosition ? 1 : 0);
        setText(d, ID_FLUSH_INTERVAL, std::to_string(long(r->flushPeriod)));
        setText(d, ID_COMMENT, r->comment ? r->comment : "");
        d.comboReset(ID_SEPARATOR);
        for (const char *choice : kSeparatorChoices) d.comboAdd(ID_SEPARATOR, choice);
        // Set as text and not as a list position, because the current separator may be one the
        // list does not offer.
        setText(d, ID_SEPARATOR, separatorText(r->separator));
        d.checkButton(ID_OTHER, (r->optionsA & DBA_TRIGGER) != 0);
    } else {
        // A named file is read ahead of the start column, the start row and the refresh, so the
        // fields show the record as it is after loading.
        if (node->name && *node->name) loadImportFile(node, 0);
        // Rows and columns are stored from 0 and shown from 1: a stored 0 appears as 1, and
        // storeDialog takes the 1 off again.
        setText(d, ID_START_COLUMN, std::to_string(int(r->startColumn) + 1));
        setText(d, ID_START_ROW, std::to_string(long(r->startRow) + 1));
        d.checkButton(ID_OTHER, (r->optionsA & DBA_TIME_COLUMN) != 0);
    }
    refreshDataDialog(window, node->name ? node->name : "");
    d.setFocusItem(ID_NAME);
}

// A typed interval raises the point count to what the run needs.
void intervalTyped(DlgHandle &d, DataBlockRecord *r) {
    // Start and end begin with the record's values, so a half-typed time falls back on them.
    double interval, start = r->startTime, end = r->endTime, count;
    if (!quietNumber(d, ID_INTERVAL, &interval)) return;
    quietNumber(d, ID_START_TIME, &start);
    quietNumber(d, ID_END_TIME, &end);
    // An interval shorter than the simulation step counts as one step, so the suggestion stays at
    // about one point per step.
    interval = std::max(interval, simSettings.timeStep);
    // Both ends are counted and the quotient is rounded: from 0 to 10 at 0.1 this is trunc(100 +
    // 1.5) = 101 points. Without a positive interval the limit is used.
    double needed = interval > 0 ? std::trunc((end - start) / interval + 1.5) : kMostPoints;
    needed = std::min(needed, kMostPoints);
    if (!quietNumber(d, ID_POINTS, &count)) count = r->pointCount;
    // The count is raised but not lowered, so a larger number typed by the user stays.
    if (count < needed) setText(d, ID_POINTS, std::to_string(long(needed)));
}

// A typed point count raises an interval too short to span the run.
void pointsTyped(DlgHandle &d, DataBlockRecord *r) {
    double count, start = r->startTime, end = r->endTime, interval;
    if (!quietNumber(d, ID_POINTS, &count)) return;
    quietNumber(d, ID_START_TIME, &start);
    quietNumber(d, ID_END_TIME, &end);
    // A number of points spans one interval fewer: 101 points from 0 to 10 need at least 10 / 100
    // = 0.1, so an interval of 0.05 becomes 0.1 while 0.2 stays. The lower bound of 1 avoids
    // dividing by zero for a single point.
    double n = std::max(1.0, count - 1);
    double least = (end - start) / n;
    if (quietNumber(d, ID_INTERVAL, &interval) && interval < least) setText(d, ID_INTERVAL, numberText(least));
}

void setBit(uint8_t &bits, uint8_t bit, bool on) {
    bits = on ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
}

// The record owns the string: the old one is freed and a new one allocated with its terminator,
// even for an empty text. Text beyond kLongTextLimit characters is cut off.
void storeText(char *&field, const std::string &text) {
    gfree(field);
    field = nullptr;
    std::string kept = text.substr(0, kLongTextLimit);
    field = static_cast<char *>(galloc(kept.size() + 1));
    std::memcpy(field, kept.c_str(), kept.size() + 1);
}

// The separator typed or chosen; false (focus on the field) for one that
// would read as part of a number.
bool readSeparator(DlgHandle &d, uint8_t *out) {
    std::string text = d.itemText(ID_SEPARATOR);
    if (text.empty()) {
        *out = '\t';
        return true;
    }
    char c = text[0];
    // A backslash starts a two-character form: n gives a newline, t a tab, and a backslash alone
    // or before another character stands for itself.
    if (c == '\\') {
        char next = text.size() > 1 ? text[1] : 0;
        *out = next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        return true;
    }
    // The exponent letters e and d are refused in both cases, so "E" fails just as "5" and "-" do,
    // while "x" passes.
    if (std::strchr("+-.eEdD", c) || std::isdigit(static_cast<unsigned char>(c))) {
        winMsg("Bad separator char: '%c'", c);
        d.setFocusItem(ID_SEPARATOR);
        return false;
    }
    *out = uint8_t(c);
    return true;
}

// Reads a whole number edit; false when the text was refused.
bool readWhole(DlgHandle &d, int id, long *out) {
    // The value is read as a double and its fraction cut off, so 2.7 becomes 2.
    double v;
    // A control missing from this template counts as success and leaves *out at the caller's
    // default. That lets storeDialog ask for the start row of an export block.
    if (!d.hasItem(id)) return true;
    if (readDlgDouble(d, id, &v) == FieldRead::Refused) return false;
    *out = long(v);
    return true;
}

bool storeDialog(DlgHandle &d, TnWindow window, Node *node, DataBlockRecord *r) {
    bool exporting = node->kind == KIND_EXPORT;
    // Everything is read before anything is stored: a refused field keeps
    // the block as it was.
    uint8_t separator = r->separator;
    if (exporting && !readSeparator(d, &separator)) return false;
    // The defaults count from 1 like the fields do, so an absent field and a typed one can be
    // treated alike later.
    long startRow = r->startRow + 1, startColumn = r->startColumn + 1, flush = long(r->flushPeriod);
    long timeColumn = r->timeColumn, points = r->pointCount;
    double interval = r->interval, start = r->startTime, end = r->endTime;
    if (!readWhole(d, ID_START_ROW, &startRow) || !readWhole(d, ID_START_COLUMN, &startColumn)) return false;
    // The flush interval is read while its box is on; a bad text behind a box that is off does not
    // hold up OK.
    if (exporting && d.buttonState(ID_FLUSH) && !readWhole(d, ID_FLUSH_INTERVAL, &flush)) return false;
    if (!readWhole(d, ID_TIME_COLUMN, &timeColumn)) return false;
    if (readDlgDouble(d, ID_INTERVAL, &interval) == FieldRead::Refused) return false;
    if (readDlgDouble(d, ID_START_TIME, &start) == FieldRead::Refused) return false;
    if (readDlgDouble(d, ID_END_TIME, &end) == FieldRead::Refused) return false;
    if (exporting && !readWhole(d, ID_POINTS, &points)) return false;

    // From here on nothing returns false, so the steps below may change the block. A new check
    // that can refuse belongs above this line.
    if (exporting) setBit(r->optionsA, DBA_PERIODIC_FLUSH, d.buttonState(ID_FLUSH) != 0);
    setBit(r->optionsB, DBB_COMMA, d.buttonState(ID_COMMA) != 0);
    // The import template alone has these boxes; for export both bits keep their values.
    if (d.hasItem(ID_INTERPOLATE)) {
        setBit(r->optionsB, DBB_NO_INTERPOLATION, d.buttonState(ID_INTERPOLATE) == 0);
        setBit(r->optionsB, DBB_NO_EXTRAPOLATION, d.buttonState(ID_EXTRAPOLATE) == 0);
    }
    if (!exporting) {
        // Back to counting from 0, with typed values below 1 taken as the first row or column. The
        // column is held in a byte, so a typed 300 ends up as 255.
        r->startRow = int32_t(std::max(0L, startRow - 1));
        r->startColumn = uint8_t(std::clamp(startColumn - 1, 0L, 255L));
    }
    // Tests the bit stored a few lines above; with flushing off the old period is kept.
    if (exporting && (r->optionsA & DBA_PERIODIC_FLUSH)) r->flushPeriod = double(std::max(0L, flush));
    std::string name = d.itemText(ID_NAME).substr(0, 256);
    setNodeName(node, name.c_str());
    r->fileTime = 0;
    if (d.hasItem(ID_TYPE)) {
        int type = getDataTypeCombo(window, ID_TYPE);
        if (type >= 0) node->dataType = type;
    }
    if (d.hasItem(ID_DIMENSION)) {
        int mode = getShapeCombo(window, ID_DIMENSION);
        if (mode >= 1) r->outputMode = mode;
        // The shape overrides the type chosen above: mode 1 turns a matrix type into T_DOUBLE, and
        // modes from 2 up force T_MAT_DOUBLE. This must follow the type step, which would
        // otherwise undo it.
        if (r->outputMode == 1 && isMatrixType(node->dataType)) node->dataType = T_DOUBLE;
        if (r->outputMode >= 2) node->dataType = T_MAT_DOUBLE;
    }
    bool other = d.buttonState(ID_OTHER) != 0;
    if (exporting) {
        // The enable wart goes with the external trigger. It is added when missing and removed
        // when present, so pressing OK again with the same choice leaves it alone.
        if (other && !node->enableWart)
            addEnableWart(node);
        else if (!other && node->enableWart)
            removeEnableWart(node);
        setBit(r->optionsA, DBA_TRIGGER, other);
        setBit(r->optionsA, DBA_NO_HEADER, d.buttonState(ID_NO_HEADER) != 0);
        setBit(r->optionsA, DBA_APPEND, d.buttonState(ID_APPEND) != 0);
        setBit(r->optionsB, DBB_BACKGROUND, d.buttonState(ID_BACKGROUND) != 0);
    } else {
        setBit(r->optionsA, DBA_TIME_COLUMN, other);
    }
    // A column out of range falls back to 1 and is not clamped: 250 becomes 1. The test comes
    // before the cast to a byte, which would turn 260 into 4.
    if (d.hasItem(ID_TIME_COLUMN)) r->timeColumn = uint8_t(timeColumn >= 1 && timeColumn <= 200 ? timeColumn : 1);
    // Reads the box by the meaning showDataFileInfo gives it. For a .wav name position 1 is 16
    // bits; otherwise position 5 means 6 digits, and no selection, -1, ends as 1.
    if (isWavName(name))
        r->precision = d.comboSelection(ID_PRECISION) == 1 ? 16 : 8;
    else
        r->precision = uint8_t(std::clamp(d.comboSelection(ID_PRECISION) + 1, 1, 15));
    r->interval = interval;
    r->startTime = start;
    r->endTime = end;
    if (exporting) r->pointCount = int32_t(std::clamp(points, 1L, long(kMostPoints)));
    // Called once the interval, the times and the point count are in the node's record. The cast
    // treats the record from decimation on as a StorageInterval, so the fields there must keep
    // that layout.
    computeStorageInterval(node, reinterpret_cast<StorageInterval *>(&r->decimation));
    if (exporting) {
        storeText(r->comment, d.itemText(ID_COMMENT));
        setBit(r->optionsB, DBB_STAMPS, d.buttonState(ID_STAMPS) != 0);
        storeText(r->stampFormat, d.itemText(ID_STAMP_FORMAT));
        r->stampPosition = uint8_t(d.comboSelection(ID_STAMP_POSITION) == 1 ? 1 : 0);
        setBit(r->optionsB, DBB_TRAILING_ZEROS, d.buttonState(ID_TRAILING_ZEROS) != 0);
        r->separator = separator;
    }
    // A matrix passes through a single connector: export gets one input, import one output, and
    // the other side keeps its count.
    if (r->outputMode > 1) {
        if (exporting)
            setConnectorCounts(node, 1, int(node->outputs.count));
        else
            setConnectorCounts(node, int(node->inputs.count), 1);
        makeNodeMatrix(node);
    }
    return true;
}

} // namespace

extern "C" intptr_t changeDataParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The node has to be in the user data before the next line reads it, or WM_INITDIALOG would
    // find no record and leave the dialog unfilled.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    Node *node = reinterpret_cast<Node *>(d->userData());
    DataBlockRecord *r = recordOf(node);
    if (!r) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initDialog(*d, window, node, r);
        // By the Win32 convention zero says that the focus was set here, to the name field, and
        // should not be moved.
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        unsigned code = TN_HIWORD(wParam);
        switch (id) {
        case ID_INTERVAL:
            if (code == EN_CHANGE && !settingFields) intervalTyped(*d, r);
            return 1;
        case ID_POINTS:
            // The import dialog shows the count as a label, so the rule for typed counts applies
            // to export.
            if (code == EN_CHANGE && !settingFields && node->kind == KIND_EXPORT) pointsTyped(*d, r);
            return 1;
        case ID_FLUSH:
        case ID_FIXED:
        case ID_OTHER:
            refreshDataDialog(window, nullptr);
            return 1;
        case ID_SELECT:
            selectDataFile(window, node, ID_NAME);
            return 1;
        case ID_BROWSE:
            viewFileInNotepad(d->itemText(ID_NAME).c_str());
            return 1;
        case ID_PLAY:
            // Path macros are expanded here before the name is passed on; the browse case above
            // hands over the text as typed.
            playSound(expandPathMacros(d->itemText(ID_NAME).c_str()).c_str(), 0);
            return 1;
        case IDOK:
            // A refused field keeps the dialog open with nothing stored, so the user can correct
            // it.
            if (storeDialog(*d, window, node, r)) d->end(IDOK);
            return 1;
        }
        break;
    }
    }
    // Messages and buttons not handled above, Cancel and Help among them, end up here.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

namespace {

// A block without a record opens no dialog and gives 0.
int dataFileDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!recordOf(node)) return 0;
    const char *name = node->kind == KIND_IMPORT ? "dataInBox30" : "#543";
    return int(runBlockDialog(name, changeDataParamDlg, reinterpret_cast<intptr_t>(node)));
}

// Both kinds share one opener, which picks the template by the block's kind.
const bool dialogsRegistered =
    (registerBlockDialog(KIND_IMPORT, dataFileDialog), registerBlockDialog(KIND_EXPORT, dataFileDialog), true);

} // namespace

// The work is done by the static initialiser above. A call to this function from elsewhere makes
// the linker keep this code when it sits in a static library, so that the initialiser is run.
void registerDataFileDialogs() {
    (void)dialogsRegistered;
}
