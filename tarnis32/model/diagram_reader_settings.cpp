// The settings records ("P") and add-on state records ("Q") of the diagram
// reader, and the password fields.
//
// Where the settings go: the simulation settings (sim_settings.h) take the
// times, the method and its tolerances, the run options, the diagram texts,
// the start-up file, the view options (PW, Pe) and the option bits (Pf); the
// canvas font (Pn, PF) is the model's font description and the canvas font
// height of the application; the scroll state (Ps) the top-level compound's
// record; connection classes (Px) the class list; path aliases (PB) the
// diagram's local alias map; the rest DiagramFileSettings.
#include "tarnis32/model/diagram_reader.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include "platform/core/ini_profile.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text sizes leave out the terminating zero, so buffers are made one larger.
// MAX_ANNOUNCED_BLOCKS, 1048576, limits what readBlockCount reserves on the word of the file.
enum { RT_INIT_TEXT_SIZE = 8192, COMMENT_TEXT_SIZE = 65535, MAX_ANNOUNCED_BLOCKS = 1 << 20 };
enum { COMMAND_DISPLAY_MODE = 107 };

// Put back to its defaults by resetDiagramFileSettings. The three variables after it are not
// touched by that call.
DiagramFileSettings fileSettings;
DiagramProtection protection;
// Used only when the application gives no buffer of its own, see getRealTimeInitText; the text
// here holds until a Pr record replaces it.
char realTimeInitText[RT_INIT_TEXT_SIZE + 1] = "b0=0,0,0,30,0,768,102";
// Kept between calls, because the counts of embedded diagrams are added to that of the diagram
// around them.
int progressTotal = 0;

// Separates reading a whole diagram from adding to an open one; settings of the open diagram are
// mostly left alone in the second case.
bool newDiagram() {
    return readerState.mode == READ_NEW_DIAGRAM;
}

// A quoted text into out (room for n + 1): 1 when read, 0 for the empty
// mark '0', -1 for a bad text (reported, the line skipped).
int readText(char *out, int n) {
    // Set first, so that out is a valid empty text when 0 is returned. Callers use the result to
    // tell an empty text, which may clear a setting, from a bad one, which must not change it.
    out[0] = 0;
    int c = peekC();
    if (c == '0') {
        getC();
        return 0;
    }
    if (c != '"') {
        readQuotedString(out, n); // reports the bad text
        skipRestOfLine();
        return -1;
    }
    readQuotedString(out, n);
    return 1;
}

// Reads "=" and one int; false when malformed (reported).
bool intValue(int *out) {
    if (!expectChar('=')) return false;
    if (readField(out)) return true;
    // The character that stopped the number is consumed in order to name it in the report.
    reportBadInputChar(readerState.recordLine, getC());
    return false;
}

// On failure it returns false without a report of its own for the number, unlike intValue; callers
// then leave the setting unchanged.
bool realValue(double *out) {
    if (!expectChar('=')) return false;
    if (readReal(out)) return true;
    return false;
}

// "0x" and hexadecimal digits, or a decimal int.
bool hexOrIntValue(int *out) {
    if (!expectChar('=')) return false;
    int c = skipBlanks();
    if (c != '0') return readField(out);
    // The 0 is taken so that the character behind it can be seen. If that is no x, the 0 is put
    // back and the number is read as decimal, so "010" is not taken for hexadecimal.
    getC();
    int x = peekC();
    if (x != 'x' && x != 'X') {
        ungetC('0');
        return readField(out);
    }
    getC();
    uint32_t value = 0;
    for (c = peekC(); std::isxdigit(c); c = peekC()) {
        getC();
        // "0x1F" gives 1 * 16 + 15 = 31. Beyond eight digits the unsigned value wraps and only the
        // last eight count; "0x" without digits gives 0.
        value = value * 16 + uint32_t(std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    *out = int(value);
    return true;
}

// ---- Records ---------------------------------------------------------------------

// PV: the major part, and a minor part whose digits are its fraction.
void readVersion() {
    if (!expectChar('=')) return;
    skipBlanks();
    double version = 0.0;
    int c = peekC();
    while (c >= '0' && c <= '9') {
        getC();
        // Further digits are consumed but not added once the value has reached a million, which
        // keeps the number bounded.
        if (version < 1e6) version = version * 10 + (c - '0');
        c = peekC();
    }
    if (c == '.') {
        getC();
        double scale = 0.1;
        int digits = 0;
        for (c = peekC(); c >= '0' && c <= '9'; c = peekC()) {
            getC();
            // "4.25" gives 4 + 0.2 + 0.05. The minor part is a fraction and not a count, so 4.10
            // equals 4.1 and is older than 4.2. Digits after the fiftieth are consumed without
            // effect.
            if (digits++ < 50) version += (c - '0') * scale;
            scale /= 10;
        }
    }
    // Other records test this value, such as the block positions and the real-time text, so PV has
    // to come before them in the file.
    readerState.fileVersion = float(version);
    // A sub-version and the letters after the number are not used.
    skipRestOfLine();
    // The setting "askNewerVersion=0" reads newer files without the question.
    if (readerState.fileVersion > kDiagramFileVersion && !newerFileVersionAccepted() &&
        programProfile().getInt("Tarnis", "askNewerVersion", 1) != 0) {
        int answer =
            mBox(MB_YESNO | MB_ICONWARNING,
                 "Diagram file version %.2f is newer than this Tarnis.\nContinue?", version);
        if (answer == IDYES)
            newerFileVersionAccepted() = true;
        else
            readerState.abandoned = true;
    }
}

void readTexts() {
    int key = getC();
    // A plain "PO=" is the title; the '=' has been consumed here already, so expectChar must not
    // be called for it. The other keys still have theirs to come.
    if (key == '=') {
        key = 'o'; // the old key: the title
    } else if (key != 't' && key != 'c' && key != 'a') {
        if (key != '\n') skipRestOfLine();
        return;
    } else if (!expectChar('=')) {
        return;
    }
    std::vector<char> text(COMMENT_TEXT_SIZE + 1);
    // The limit follows the field that will take the text, with room left for its terminating
    // zero.
    int n = key == 'c'   ? COMMENT_TEXT_SIZE
            : key == 'a' ? SIM_AUTHOR_LENGTH - 1
                         : SIM_TITLE_LENGTH - 1;
    if (readText(text.data(), n) < 0) return;
    // An embedded diagram's texts belong to its block, whose record has no
    // room for them; the title's old key is read only into a new diagram.
    if (readerState.embeddingBlock || (key == 'o' && !newDiagram())) return;
    switch (key) {
    case 't':
    case 'o':
        copyFieldText(simSettings.title, sizeof simSettings.title, text.data());
        break;
    case 'a':
        copyFieldText(simSettings.author, sizeof simSettings.author, text.data());
        break;
    case 'c':
        // The comment is a heap copy owned by simSettings, so the old one is released first. An
        // empty mark stores an empty text.
        gfreeIfSet(simSettings.comment);
        simSettings.comment = gstrdup(text.data());
        break;
    }
}

// A local alias "name=value" or "name"; aliases read into another diagram
// are marked as inherited and do not replace one the diagram has.
void defineLocalAlias(const char *text) {
    // Splits at the first '=', so "x=a=b" defines x as "a=b". Names are cut to 127 characters and
    // an empty name defines nothing.
    const char *equals = std::strchr(text, '=');
    std::string name = equals ? std::string(text, size_t(equals - text)) : std::string(text);
    std::string value = equals ? std::string(equals + 1) : std::string();
    if (name.size() > 127) name.resize(127);
    if (name.empty()) return;
    int mode = readerState.mode;
    LocalAliasMap &map = getLocalAliasMap();
    // The leading '*' is the mark of an inherited alias. Pasted aliases do not get it, but like
    // the inherited ones they give way to an existing definition.
    if (mode != READ_NEW_DIAGRAM && mode != READ_PASTE) value = "*" + value;
    auto found = map.find(name);
    // While a new diagram is read, the last definition of a name wins; in the other modes only a
    // name not yet in the map is stored.
    if (mode == READ_NEW_DIAGRAM || found == map.end()) {
        map[name] = value;
        return;
    }
    // The first definition stays; the user may be told of a different one.
    auto bare = [](const std::string &v) { return (!v.empty() && v[0] == '*') ? v.substr(1) : v; };
    // The mark is taken off before comparing, so "dir" and "*dir" count as the same value. "a"
    // against "*b" is a conflict and is shown if the preference asks for it.
    std::string old = bare(found->second), now = bare(value);
    if ((simSettings.preferenceBits & PREF_WARN_ALIAS_CONFLICT) && old != now) {
        char message[600];
        std::snprintf(message, sizeof message, "Conflicting local alias definitions: %s, %s",
                      old.c_str(), now.c_str());
        appServices().messageBox(message, nullptr, MB_OKCANCEL);
    }
}

void readAliases() {
    int c = getC();
    if (c == 'i') {
        int n = 0;
        // The number is read but not used. The map is replaced only for a new diagram; otherwise
        // the aliases of the open one would be lost.
        if (intValue(&n) && newDiagram()) newLocalAliasMap();
        return;
    }
    if (c != '=') {
        if (c != '\n') skipRestOfLine();
        return;
    }
    std::vector<char> text(WORK_TEXT_SIZE);
    // The empty mark defines no alias, hence the test for more than 0.
    if (readText(text.data(), WORK_TEXT_SIZE - 1) > 0) defineLocalAlias(text.data());
}

void readImplicitSolver() {
    if (!expectChar('=')) return;
    int c = getC();
    ImplicitSolverSettings &s = implicitSolverSettings();
    int mode = 0;
    // The mode is a letter or a number. A digit is put back so that readField sees the whole
    // number.
    if (c == 'f')
        mode = SOLVER_RELAXATION;
    else if (c == 'n')
        mode = SOLVER_NEWTON_RAPHSON;
    else if (c >= '0' && c <= '9') {
        ungetC(c);
        readField(&mode);
    } else {
        reportBadInputChar(readerState.recordLine, c);
        return;
    }
    // Stored as it is read, without waiting for the rest. "n" followed by 20 and 0.001 sets the
    // mode, maxIterations and errorTolerance, while relaxation and perturbation keep their values.
    s.mode = uint8_t(mode);
    int iterations = 0;
    if (!nextInt(&iterations)) return;
    s.maxIterations = iterations;
    for (double *value : {&s.errorTolerance, &s.relaxation, &s.perturbation})
        if (!nextReal(value)) break;
}

void readScreenSize() {
    int width = 0, height = 0;
    if (!intValue(&width) || !expectChar('x') || !readField(&height)) return;
    // Negative sizes become 0. readScrollState limits its ranges by the saved size, so PD has an
    // effect there only when it comes before Ps.
    setSavedScreenSize(std::max(width, 0), std::max(height, 0));
}

void readMethod() {
    int method = 0;
    if (!intValue(&method)) return;
    int second = 0;
    // Read before the method is checked, so that it is consumed for an unknown method too. It is
    // stored only for methods from METHOD_ADAMS_MOULTON upwards.
    bool hasSecond = nextInt(&second);
    if (method < METHOD_EULER || method > METHOD_BDF) {
        readerMessage(MB_OK, "Unknown integration method %d", method);
        return;
    }
    simSettings.integrationMethod = int16_t(method);
    if (hasSecond && method >= METHOD_ADAMS_MOULTON) simSettings.nonlinearSolver = uint8_t(second);
}

// Pn: height, average character width and height, face, then the optional
// font fields.
void readCanvasFont() {
    // The leading fields are all required and nothing is changed until the face has been read. The
    // two average character sizes are only passed over.
    int height = 0, width = 0, charHeight = 0;
    if (!intValue(&height) || !expectChar(',') || !readField(&width) || !expectChar(',') ||
        !readField(&charHeight) || !expectChar(','))
        return;
    char face[65] = {};
    if (readText(face, 64) < 0) return;
    LOGFONT &font = modelDefaults().font;
    height = std::clamp(height, -(1 << 20), 1 << 20);
    // A negative lfHeight asks Windows for a character height rather than a cell height. A file
    // height of 16 gives -14; zero and negative heights are taken as they are. The clamp above
    // keeps the subtraction within range.
    font.lfHeight = height > 0 ? 2 - height : height;
    copyFieldText(font.lfFaceName, sizeof font.lfFaceName, face);
    int field[8];
    int n = 0;
    while (n < 8 && nextInt(&field[n]))
        ++n;
    // The optional fields count only as a full set of eight; with fewer, the font keeps its
    // earlier attributes.
    if (n == 8) {
        font.lfPitchAndFamily = uint8_t(field[0]);
        font.lfCharSet = uint8_t(field[1]);
        font.lfWeight = field[2];
        font.lfClipPrecision = uint8_t(field[3]);
        font.lfItalic = uint8_t(field[4]);
        font.lfQuality = uint8_t(field[5]);
        font.lfEscapement = field[6];
        font.lfOutPrecision = uint8_t(field[7]);
    }
    appServices().setCanvasFontHeight(font.lfHeight);
    // Done after the description is changed, so that fonts made from the old one are not used
    // again.
    appServices().deleteCachedFonts();
}

void readOldFont() {
    int n = 0;
    if (!intValue(&n)) return;
    LOGFONT &font = modelDefaults().font;
    // The old record has only a height, and 12 gives -10. Face and attributes of the font stay.
    font.lfHeight = 2 - std::clamp(n, -(1 << 20), 1 << 20);
    appServices().setCanvasFontHeight(font.lfHeight);
    appServices().deleteCachedFonts();
}

void readOptimizer() {
    double tolerance = 0.0;
    int iterations = 0, method = 0, flag = 0;
    // Tolerance, iterations and method are stored together or not at all; the on/off flag after
    // them is optional.
    if (!realValue(&tolerance) || !nextInt(&iterations) || !nextInt(&method)) return;
    OptimizerSettings &s = optimizerSettings();
    s.errorTolerance = tolerance;
    s.maxIterations = iterations;
    s.method = method;
    if (nextInt(&flag)) s.optimizationOn = uint8_t(flag);
}

void readPrintOption() {
    int c = getC();
    int value = 0;
    // The letter after "Pp" picks the field; it is resolved before the value is read, so an
    // unknown letter skips the whole line.
    int32_t *field = c == 'l'   ? &fileSettings.printOptionL
                     : c == 'p' ? &fileSettings.printOptionP
                     : c == 't' ? &fileSettings.printOptionT
                     : c == 'f' ? &fileSettings.printOptionF
                                : nullptr;
    if (!field) {
        skipRestOfLine();
        return;
    }
    if (intValue(&value)) *field = value;
}

void readPrintMargins() {
    double margins[4];
    if (!realValue(&margins[0])) return;
    for (int i = 1; i < 4; ++i)
        if (!nextReal(&margins[i])) return;
    // Copied only once all four have been read, so a short record leaves the old margins whole.
    std::copy(margins, margins + 4, fileSettings.printMargins);
    fileSettings.hasPrintMargins = true;
}

void readRealTimeText() {
    // Texts in files before version 1.001 are ignored. The small tolerance is there because the
    // version is summed digit by digit and may fall a hair below the constant.
    if (readerState.fileVersion < 1.001f - 1e-6f) {
        skipRestOfLine();
        return;
    }
    if (!expectChar('=')) return;
    std::vector<char> text(RT_INIT_TEXT_SIZE + 1);
    // An empty mark is ignored as well as a bad text, so the present text is never cleared by this
    // record; the word "stub" is ignored too.
    if (readText(text.data(), RT_INIT_TEXT_SIZE) < 1) return;
    if (std::strcmp(text.data(), "stub") != 0)
        copyFieldText(getRealTimeInitText(), RT_INIT_TEXT_SIZE + 1, text.data());
}

void readScrollState() {
    int v[6];
    if (!intValue(&v[0])) return;
    for (int i = 1; i < 6; ++i)
        if (!expectChar(',') || !readField(&v[i])) return;
    // The range of the scroll bars is held to twice the saved screen and then widened to the
    // canvas. With a saved width of 1024, a value of 5000 becomes 2048; a canvas 3000 wide raises
    // it to 2999.
    int savedWidth, savedHeight;
    getSavedScreenSize(&savedWidth, &savedHeight);
    int extentWidth = 0, extentHeight = 0;
    // Without the hook the extent is 0, and the -1 that follows from it never wins the maximum.
    if (auto extent = diagramReaderHooks().getCanvasExtent) extent(&extentWidth, &extentHeight);
    auto fit = [](int value) { return int16_t(std::clamp(value, -32768, 32767)); };
    // Twice the saved screen, held to the int range whatever the file said.
    auto twice = [](int size) { return int(std::clamp<int64_t>(2 * int64_t(size), 0, INT32_MAX)); };
    ScrollState scroll{};
    int hMax = std::clamp(v[0], 0, twice(savedWidth));
    hMax = std::max(hMax, extentWidth - 1);
    int vMax = std::clamp(v[3], 0, twice(savedHeight));
    vMax = std::max(vMax, extentHeight - 1);
    // The fields are 16 bits wide, so fit limits the values instead of letting them wrap.
    scroll.hMax = fit(hMax);
    scroll.hMin = 0;
    scroll.hPos = fit(v[2]);
    scroll.vMax = fit(vMax);
    scroll.vMin = fit(std::clamp(v[4], 0, twice(savedHeight)));
    scroll.vPos = fit(v[5]);
    if (auto apply = diagramReaderHooks().applyScrollState) apply(&scroll);
    // The state is kept in the root's record as well as handed to the hook, so it is stored even
    // when no hook is set.
    if (Node *root = getRootCompound())
        if (auto *record = static_cast<CompoundRecord *>(root->typeRecord)) record->scroll = scroll;
    // The maxima are last positions counted from 0, so the extent is one more: 2999 gives 3000.
    setDiagramExtent(scroll.hMax + 1, scroll.vMax + 1);
}

void readCodeGen() {
    // Collected in a local record and stored at the end, so a record that breaks off leaves the
    // earlier settings in force.
    CodeGenFileFields fields{};
    if (!intValue(&fields.heapSize) || !expectChar(',') || !readField(&fields.stackSize) ||
        !expectChar(','))
        return;
    if (readText(fields.periodicFunctionName, 64) < 0) return;
    int bits = 0;
    if (!nextInt(&bits)) return;
    // Only the low four bits are kept: 0x1F would be stored as 0x0F.
    fields.optionBits = uint8_t(bits & 0x0F);
    // The target name is optional; without it the name stays empty from the initialisation above.
    if (skipBlanks() == ',') {
        getC();
        if (readText(fields.targetName, 32) < 0) return;
    }
    fileSettings.codeGen = fields;
    fileSettings.hasCodeGen = true;
}

void readCodeGenOrStartup() {
    int c = getC();
    if (c == 'C') {
        readCodeGen();
    } else if (c == 'S') {
        if (!expectChar('=')) return;
        // An empty mark clears the start-up file, while a bad text leaves it as it is.
        char path[SIM_PATH_LENGTH] = {};
        if (readText(path, SIM_PATH_LENGTH - 1) >= 0)
            copyFieldText(simSettings.startupFile, sizeof simSettings.startupFile, path);
    } else {
        skipRestOfLine();
    }
}

void readConnectorClass() {
    int c = getC();
    if (c == 'i') {
        int n = 0;
        // "Pxi" starts the class map with the announced size; a negative number or one over 100000
        // is replaced by 1000.
        if (intValue(&n)) beginConnectorClassMap(n < 0 || n > 100000 ? 1000 : n);
        return;
    }
    if (c != '=') {
        if (c != '\n') skipRestOfLine();
        return;
    }
    std::vector<char> name(WORK_TEXT_SIZE);
    if (readText(name.data(), WORK_TEXT_SIZE - 1) < 0) return;
    // Both numbers are optional and count as 0 when missing.
    int colour = 0, flags = 0;
    nextInt(&colour);
    nextInt(&flags);
    // A new diagram takes the classes as its own. When adding, they go to mapConnectorClass
    // instead, as the open diagram has a class list already.
    if (newDiagram())
        addConnectorClass(name.data(), colour, flags);
    else
        mapConnectorClass(name.data(), colour, flags);
}

void readBlockCount() {
    int n = 0;
    if (!intValue(&n)) return;
    n = std::clamp(n, 0, int(MAX_ANNOUNCED_BLOCKS));
    readerState.announcedBlocks = n;
    // The ids of the blocks to come start from baseId, so the space reserved must cover it as well
    // as the count.
    reserveGlobalNodes(unsigned(readerState.baseId + n));
    // The outer diagram sets the total and each embedded one adds to it: 200 blocks with an
    // embedded 50 make 250.
    if (newDiagram() || !readerState.embeddingBlock)
        progressTotal = n;
    else
        progressTotal += n;
    appServices().startProgress(progressTotal, "Reading blocks...");
}

void showIncorrectPassword() {
    appServices().messageBox("Incorrect password.", "Read File", MB_OK | MB_ICONINFORMATION);
}

// Pl: asks for the password read before; a wrong or missing answer ends the
// read.
void readProtection() {
    // A value of 0 asks nothing. Otherwise the question is about readerState.passwordRead, so the
    // Pw record has to come before this one.
    int value = 0;
    if (!intValue(&value) || !value) return;
    if (newDiagram()) protection.isProtected = true;
    const char *stored = readerState.passwordRead.c_str();
    char answer[DIAGRAM_PASSWORD_FIELD_SIZE] = {};
    bool right = false;
    int result;
    if (auto ask = diagramReaderHooks().askPassword) {
        result = ask(stored, answer, int(sizeof answer));
        right = result == IDOK && checkDiagramPassword(stored, answer);
        // A wrong answer is turned into IDNO, so that both ways of asking share the message below.
        // Cancelling gives no message but ends the read just the same.
        if (result == IDOK && !right) result = IDNO;
    } else {
        // The dialog itself compares the answer with the password.
        result = int(
            appServices().runModalDialog("PASSWORD", nullptr, reinterpret_cast<intptr_t>(stored)));
        right = result == IDOK;
    }
    if (right) {
        if (newDiagram()) protection.unlocked = true;
        return;
    }
    if (result == IDNO) showIncorrectPassword();
    readerState.abandoned = true;
}

void readPassword() {
    if (!expectChar('=')) return;
    char stored[DIAGRAM_PASSWORD_FIELD_SIZE] = {};
    if (!readPasswordField(stored, sizeof stored)) return;
    // Kept in every mode for a later Pl record. The protection state belongs to the open diagram
    // and is changed only when a new one is read; it then stays locked until readProtection gets
    // the right answer.
    readerState.passwordRead = stored;
    if (newDiagram()) {
        copyFieldText(protection.password, sizeof protection.password, stored);
        protection.unlocked = false;
    }
}

void readUserOptimizerText() {
    int c = getC();
    // Only "Pa0=" is read; other characters after the a skip the line.
    if (c != '0') {
        skipRestOfLine();
        return;
    }
    if (!expectChar('=')) return;
    std::vector<char> text(WORK_TEXT_SIZE);
    if (readText(text.data(), WORK_TEXT_SIZE - 1) < 0) return;
    if (auto hand = diagramReaderHooks().setUserOptimizerText) hand(text.data());
}

// The keys honoured when reading into an open diagram.
bool honouredWhenAdding(int key) {
    // The test for 0 is needed because strchr also finds the terminating zero and would then
    // accept a key of 0.
    return key && std::strchr("BVDcMwOlax", key) != nullptr;
}

} // namespace

// ---- Settings records ---------------------------------------------------------------

void readSettingsRecord() {
    // The letter after "P" is consumed here and the handlers go on from the character behind it.
    // Upper and lower case are different keys: P is the time step and p a print option.
    int key = getC();
    if (!newDiagram() && !honouredWhenAdding(key)) {
        // A line end read as the key has already finished the record; skipping would lose the next
        // line.
        if (key != '\n') skipRestOfLine();
        return;
    }
    SimSettings &s = simSettings;
    int n = 0;
    double x = 0.0;
    switch (key) {
    case 'A':
        if (intValue(&n)) {
            // Two switches in one number: 1 is autoRestart alone, 2 retainState alone, 3 both.
            s.autoRestart = uint8_t(n & 1);
            s.retainState = uint8_t((n >> 1) & 1);
        }
        break;
    case 'B':
        readAliases();
        break;
    case 'C':
        readImplicitSolver();
        break;
    case 'D':
        readScreenSize();
        break;
    case 'E':
        if (realValue(&x)) s.endTime = x;
        break;
    case 'F':
        readOldFont();
        break;
    case 'I':
        readMethod();
        break;
    case 'L':
        // 0 stands for the default of 5 iterations.
        if (intValue(&n)) s.maxIterationCount = n == 0 ? 5 : n;
        break;
    case 'M':
        readPrintMargins();
        break;
    case 'N':
        if (realValue(&x)) s.minStepSize = x;
        break;
    case 'O':
        readTexts();
        break;
    case 'P':
        // Both are set, so the step in use starts out equal to the step the diagram asks for.
        if (realValue(&x)) s.timeStep = s.stepInUse = x;
        break;
    case 'R':
        if (!expectChar('=')) break;
        if (readReal(&x)) s.realTimeScale = x;
        // The mode is switched on by the record itself; the number only changes the scale.
        s.realTimeMode = 1;
        break;
    case 'S':
        if (!realValue(&x)) break;
        s.startTime = x;
        // A second number is the time reached, and its presence marks the diagram as checkpointed.
        // 0 followed by 2.5 means started at 0 and stopped at 2.5.
        if (nextReal(&x)) {
            s.currentTime = x;
            s.checkpointed = 1;
        }
        break;
    case 'T':
        if (realValue(&x)) s.maxTruncationError = x;
        break;
    case 'V':
        readVersion();
        break;
    case 'W':
        // Sets or clears the one bit and keeps the other view options.
        if (intValue(&n))
            s.viewOptions =
                uint8_t(n ? s.viewOptions | VIEW_READ_ONLY : s.viewOptions & ~VIEW_READ_ONLY);
        break;
    case 'X':
        if (realValue(&x)) s.maxAdaptiveStep = x;
        break;
    case 'a':
        readUserOptimizerText();
        break;
    case 'b':
        if (realValue(&x)) {
            s.checkpointInterval = x;
            // Giving an interval also turns checkpoints on.
            s.realTimeFlags |= RTF_CHECKPOINT;
        }
        break;
    case 'c':
        readBlockCount();
        break;
    case 'd':
        if (realValue(&x)) s.randomSeed = x;
        break;
    case 'e':
        if (intValue(&n)) {
            s.viewOptions =
                uint8_t(n ? s.viewOptions | VIEW_DISPLAY_MODE : s.viewOptions & ~VIEW_DISPLAY_MODE);
            // The menu mark is changed together with the option so that the two agree.
            appServices().checkMenuItem(COMMAND_DISPLAY_MODE, n != 0);
        }
        break;
    case 'f':
        // Only the low two bits are kept, so 0x7 is stored as 3.
        if (hexOrIntValue(&n)) s.diagramOptions = uint8_t(n & 3);
        break;
    case 'l':
        readProtection();
        break;
    case 'n':
        readCanvasFont();
        break;
    case 'o':
        readOptimizer();
        break;
    case 'p':
        readPrintOption();
        break;
    case 'r':
        readRealTimeText();
        break;
    case 's':
        readScrollState();
        break;
    case 't':
        // Only sets the mark; a value of 0 does not take it away from the root.
        if (intValue(&n) && n)
            if (Node *root = getRootCompound()) root->flags3 |= NF3_TAGGED;
        break;
    case 'v':
        readCodeGenOrStartup();
        break;
    case 'w':
        readPassword();
        break;
    case 'x':
        readConnectorClass();
        break;
    case '\n':
        break;
    default:
        skipRestOfLine();
        break;
    }
}

void readAddonRecord() {
    ReaderState &state = readerState;
    // "Qn" selects an add-on state by name and the "QL" records after it fill that state. When the
    // selection fails, addonSelected is false and the following L records are skipped line by
    // line.
    int key = getC();
    if (key == 'n') {
        if (!expectChar('=')) return;
        char name[256] = {};
        if (readText(name, 255) < 1 || !newDiagram()) {
            state.addonSelected = false;
            return;
        }
        void *record = nullptr;
        const char *layout = nullptr;
        auto find = diagramReaderHooks().getAddonState;
        // Needs the hook, a hit and a record that is not null, because setReadRecordCursor makes
        // that record the target of the layout records.
        state.addonSelected = find && find(name, &record, &layout) && record;
        if (state.addonSelected) setReadRecordCursor(record, record);
        return;
    }
    if (key == 'L' && newDiagram() && state.addonSelected) {
        if (auto read = diagramReaderHooks().readAddonLayoutRecord) {
            read();
            return;
        }
        reportBadToken("add-on record");
    }
    if (key != '\n') skipRestOfLine();
}

bool readPasswordField(char *out, int size) {
    // size counts the terminating zero. The placeholder password counts as empty, and a bad text
    // returns before the mark behind it is looked at.
    out[0] = 0;
    if (readText(out, size - 1) < 0) return false;
    if (std::strcmp(out, kPasswordUnderConstruction) == 0) out[0] = 0;
    if (peekC() == 'x') {
        getC();
        // With the mark 'x', an empty field takes the stored form of the default password from the
        // profile; a password in the file has precedence.
        if (!out[0]) {
            setDefaultDiagramPassword(
                programProfile().getString("Tarnis", "defaultPassword").c_str());
            copyFieldText(out, size_t(size), defaultDiagramPasswordStored().c_str());
        }
        // The rest of the file is obfuscated, not encrypted: the slot undoes
        // a fixed byte scrambling.
        fileEncrypt(1, 1);
    }
    return true;
}

// ---- Interface -------------------------------------------------------------------------

DiagramFileSettings &diagramFileSettings() {
    return fileSettings;
}

// Clears only what this reader keeps in DiagramFileSettings and the solver settings; the
// protection state and the real-time text stay.
void resetDiagramFileSettings() {
    fileSettings = DiagramFileSettings{};
    resetSolverSettings();
}

DiagramProtection &diagramProtection() {
    return protection;
}

char *getRealTimeInitText() {
    // The application's buffer is preferred, and the local one serves when there is no hook or it
    // gives null. readRealTimeText writes up to RT_INIT_TEXT_SIZE + 1 bytes into the result, so a
    // buffer from the hook must be that large.
    if (auto text = diagramReaderHooks().getRealTimeInitText)
        if (char *buffer = text()) return buffer;
    return realTimeInitText;
}
