// The properties dialogs of the audio blocks and the event log viewer.
#include "blocksets/soundio/event_log.h"
#include "blocksets/soundio/soundio.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/wav_io.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace soundio {
namespace {

constexpr intptr_t kHelpByKeyword = 43521;
constexpr int kHelpButton = 9;
constexpr size_t kMaxDevices = 20;
const char *const kDefaultDevice = "Default device";
// The position in this list is also the value of sampleWidth in the records: 0 for 8 bits, 1 for
// 16. The null ends the list.
const char *const kWidths[] = {"8", "16", nullptr};

enum {
    // audioIn
    kInFile = 1064, kInDevice = 1078, kInName = 1067, kInBrowse = 1068, kInLoop = 1074, kInInfo = 1075,
    kInPlay = 1070, kInStop = 1071, kInNote = 1079, kInDeviceCombo = 1069, kInWidth = 1072, kInStereo = 1076,
    kInIcon = 1084, kInLog = 1077, kInDeviceLabel = 1090, kInWidthLabel = 1091,
    // audioOut
    kOutFile = 1049, kOutDevice = 1050, kOutName = 1051, kOutBrowse = 1052, kOutPlay = 1053, kOutStop = 1054,
    kOutNote = 1082, kOutUserRate = 1080, kOutRate = 1081, kOutDeviceCombo = 1055, kOutDelay = 1061,
    kOutWidth = 1056, kOutStereo = 1060, kOutIcon = 1024, kOutLog = 1063, kOutDelayLabel = 1062,
    // Event log
    kLogList = 1043, kLogClear = 1044, kLogErrorsOnly = 1045,
};

// The devices of one opening: the default first, then up to 20 named ones.
std::vector<std::string> deviceTable;

// Fills the combo and leaves the same order in deviceTable, from which chosenDevice turns the
// chosen index back into a name. With devices "USB" and "Built-in" the sorted table is "Built-in",
// "Default device", "USB"; a saved "USB" selects 2, and no name or one that is gone selects 1, the
// default.
void listDevices(TnWindow dialog, int id, bool capture, const char *current) {
    deviceTable.assign(1, kDefaultDevice);
    // The default already counts as one entry, so the table stops at 21. The limit applies before
    // sorting and keeps the first 20 names the backend gives.
    for (const std::string &name : audio::backend().devices(capture))
        if (deviceTable.size() <= kMaxDevices) deviceTable.push_back(name);
    // The combo controls carry the sorted style, so the table must be in order too, or an index
    // could name another device.
    std::sort(deviceTable.begin(), deviceTable.end());
    std::vector<const char *> items;
    int selected = -1, fallback = 0;
    for (size_t i = 0; i < deviceTable.size(); ++i) {
        // These pointers lead into deviceTable, which must not change until the list has been
        // handed over.
        items.push_back(deviceTable[i].c_str());
        if (deviceTable[i] == kDefaultDevice) fallback = int(i);
        else if (current && deviceTable[i] == current) selected = int(i);
    }
    items.push_back(nullptr);
    setDlgComboList(dialog, id, items.data(), selected >= 0 ? selected : fallback);
}

// The chosen device's name, empty for the default.
std::string chosenDevice(TnWindow dialog, int id) {
    int index = getDlgComboIndex(dialog, id);
    // An index without an entry counts as the default. The default is returned as empty text, not
    // by its label, so the label stays out of the records.
    if (index < 0 || size_t(index) >= deviceTable.size() || deviceTable[size_t(index)] == kDefaultDevice) return {};
    return deviceTable[size_t(index)];
}

// Unchanged text keeps the old allocation, and empty text for a null field keeps the null.
// Otherwise the copy is made before the old text is freed, so a failed allocation loses nothing.
// Clearing a set field stores an empty string, not null.
void storeText(char **field, const std::string &text) {
    if (*field && text == *field) return;
    if (!*field && text.empty()) return;
    char *copy = static_cast<char *>(galloc(unsigned(text.size() + 1)));
    if (!copy) return;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    gfreeIfSet(*field);
    *field = copy;
}

std::string itemText(TnWindow dialog, int id) {
    // The buffer limits a text to 65,536 bytes, terminator included, and starts as zeros, so it
    // reads as empty if nothing is written.
    std::vector<char> text(1 << 16);
    getDlgItemText(dialog, id, text.data(), int(text.size()));
    return text.data();
}

void browse(TnWindow dialog, int id) {
    QString name = QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(itemText(dialog, id)),
                                                "WAV File (*.wav);;All Files (*.*)", nullptr,
                                                QFileDialog::DontConfirmOverwrite | QFileDialog::ReadOnly);
    if (name.isEmpty()) return;
    // A name without an extension gets one: "voice" becomes "voice.wav", while "take.2" counts "2"
    // as its extension and stays.
    if (QFileInfo(name).suffix().isEmpty()) name += ".wav";
    setDlgItemText(dialog, id, name.toLocal8Bit().constData());
}

void help(const char *keyword) {
    // Hosts that report a version below 70 are not asked for help, and nothing happens.
    if (tarnisRequest(TRQ_GET_VERSION, nullptr, 0) >= 70)
        tarnisRequest(TRQ_SHOW_HELP, reinterpret_cast<void *>(kHelpByKeyword), reinterpret_cast<intptr_t>(keyword));
}

// ---- Event log -----------------------------------------------------------------------

void fillLog(TnWindow dialog) {
    std::vector<LogEntry> entries = logEntries(1024);
    std::vector<std::string> rows;
    const IntlSettings &intl = intlSettings();
    for (const LogEntry &e : entries)
        rows.push_back(std::string(e.error ? "(x) " : "(i) ") + formatLogDate(e, intl) + "   " +
                       formatLogTime(e, intl) + "   " + e.text);
    // The pointers are collected only after rows is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<const char *> items;
    for (const std::string &row : rows)
        items.push_back(row.c_str());
    items.push_back(nullptr);
    // The last row is the selected one; an empty log passes -1.
    setDlgComboList(dialog, kLogList, items.data(), int(rows.size()) - 1);
}

intptr_t logProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        checkDlgButton(dialog, kLogErrorsOnly, logErrorsOnly() ? BST_CHECKED : BST_UNCHECKED);
        fillLog(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    switch (TN_LOWORD(wParam)) {
    case kLogClear:
        clearLog();
        fillLog(dialog);
        return 1;
    // Takes effect at once, without OK, and the rows already listed stay.
    case kLogErrorsOnly: setLogErrorsOnly(isDlgButtonChecked(dialog, kLogErrorsOnly)); return 1;
    case IDOK:
    // Both ways out give the same result, since there is nothing to confirm or undo.
    case IDCANCEL: endDlg(dialog, IDOK); return 1;
    default: return 0;
    }
}

void showLog() {
    static const DlgControlDesc controls[] = {
        {-1, DLG_CTL_STATIC, "Date / Time / Event", 7, 7, 200, 9, 0},
        {kLogList, DLG_CTL_LISTBOX, "", 7, 18, 340, 150, 0},
        {kLogClear, DLG_CTL_BUTTON, "Clear Messages", 7, 174, 70, 14, 0},
        {kLogErrorsOnly, DLG_CTL_CHECKBOX, "Log Errors Only", 90, 176, 90, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "Close", 297, 174, 50, 14, DLG_STYLE_DEFAULT},
    };
    registerDlgTemplate("SOUNDIO_EVENT_LOG", 132, "Event Log", 354, 195, controls,
                        int(sizeof controls / sizeof controls[0]));
    dBox("SOUNDIO_EVENT_LOG", logProc);
}

// ---- audioIn ------------------------------------------------------------------------------

AudioInRecord *editingIn = nullptr;
// editingIn and editingOut are set only while their dialog is open; the dialog procedures read
// them without a null test.
AudioOutRecord *editingOut = nullptr;
// Width index shown in the audioIn dialog; readFormat replaces it with the width of a readable
// file.
int inWidth = 0;

// Shows a file's format and takes it over: a 16-bit stereo file selects entry 1 of kWidths and
// checks Stereo. A file that cannot be read only changes the text, and an empty name clears it,
// leaving width and stereo as they were.
void readFormat(TnWindow dialog) {
    std::string name = itemText(dialog, kInName);
    WavStreamReader reader;
    if (!name.empty() && reader.open(name.c_str()) == WavStatus::Ok) {
        const WavFormat &f = reader.format();
        char text[128];
        std::snprintf(text, sizeof text, "Sample rate: %d Hz\nSample width: %d bits\n%s", f.rate, f.bits,
                      f.channels > 1 ? "Stereo" : "");
        setDlgItemText(dialog, kInInfo, text);
        inWidth = f.bits == 16;
        setDlgComboList(dialog, kInWidth, kWidths, inWidth);
        checkDlgButton(dialog, kInStereo, f.channels > 1 ? BST_CHECKED : BST_UNCHECKED);
    } else {
        setDlgItemText(dialog, kInInfo,
                       name.empty() ? "" : "Could not read the file specified.\nCheck if this is a valid wave file");
    }
}

// The two groups are shown in turn; Show Icon, Show Log and the closing buttons belong to neither
// and stay visible.
void showInSource(TnWindow dialog, bool file) {
    for (int id : {kInName, kInBrowse, kInLoop, kInInfo, kInPlay, kInStop, kInNote})
        showDlgItem(dialog, id, file);
    for (int id : {kInDeviceCombo, kInWidth, kInStereo, kInDeviceLabel, kInWidthLabel})
        showDlgItem(dialog, id, !file);
}

intptr_t inProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    AudioInRecord *r = editingIn;
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, kInName, r->fileName ? r->fileName : "");
        // Width and stereo are taken from the record first, because readFormat may then replace
        // both with those of the file.
        inWidth = r->sampleWidth ? 1 : 0;
        checkDlgButton(dialog, kInStereo, r->flags & AIN_STEREO ? BST_CHECKED : BST_UNCHECKED);
        readFormat(dialog);
        listDevices(dialog, kInDeviceCombo, true, r->device);
        // Filled here as well, since readFormat fills it only when the file can be read.
        setDlgComboList(dialog, kInWidth, kWidths, inWidth);
        checkDlgButton(dialog, kInLoop, r->flags & AIN_LOOP ? BST_CHECKED : BST_UNCHECKED);
        checkDlgButton(dialog, kInIcon, r->flags & AIN_SHOW_ICON ? BST_CHECKED : BST_UNCHECKED);
        // Source 1 is the device; any other value counts as a file.
        checkRadioButton(dialog, kInFile, kInDevice, r->source == 1 ? kInDevice : kInFile);
        showInSource(dialog, r->source != 1);
        return 1;
    }
    if (message == WM_HELP) {
        help("audioIn");
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    unsigned id = TN_LOWORD(wParam), code = TN_HIWORD(wParam);
    switch (id) {
    case kInFile:
    case kInDevice: showInSource(dialog, isDlgButtonChecked(dialog, kInFile)); return 1;
    case kInName:
        // Waits until the field loses focus, so that a half-typed name is not opened at each
        // keystroke.
        if (code == EN_KILLFOCUS) readFormat(dialog);
        return 1;
    case kInBrowse:
        browse(dialog, kInName);
        // A name put in by browse brings no loss of focus, so the format is read here directly.
        readFormat(dialog);
        return 1;
    case kInPlay: audio::playFile(itemText(dialog, kInName)); return 1;
    case kInStop: audio::stopPlayingFile(); return 1;
    case kInWidth:
        if (code == CBN_SELCHANGE) inWidth = getDlgComboIndex(dialog, kInWidth);
        return 1;
    case kInLog: showLog(); return 1;
    case kHelpButton: help("audioIn"); return 1;
    // The record is written only here, so Cancel leaves it untouched.
    case IDOK: {
        r->source = isDlgButtonChecked(dialog, kInFile) ? 0 : 1;
        storeText(&r->fileName, itemText(dialog, kInName));
        r->sampleWidth = getDlgComboIndex(dialog, kInWidth) == 1 ? 1 : 0;
        // AIN_WAIT_FIRST has no control in this dialog, so it is carried over; the other flags are
        // rebuilt from the check boxes, and a bit with neither is dropped.
        uint8_t flags = uint8_t(r->flags & AIN_WAIT_FIRST);
        if (isDlgButtonChecked(dialog, kInStereo)) flags |= AIN_STEREO;
        if (isDlgButtonChecked(dialog, kInLoop)) flags |= AIN_LOOP;
        if (isDlgButtonChecked(dialog, kInIcon)) flags |= AIN_SHOW_ICON;
        r->flags = flags;
        storeText(&r->device, chosenDevice(dialog, kInDeviceCombo));
        endDlg(dialog, IDOK);
        return 1;
    }
    case IDCANCEL: endDlg(dialog, IDCANCEL); return 1;
    default: return 0;
    }
}

// ---- audioOut ------------------------------------------------------------------------------

void showOutDestination(TnWindow dialog, bool file) {
    // The file name controls are greyed out for a device, while the rate and delay controls are
    // hidden when they do not apply.
    for (int id : {kOutName, kOutBrowse, kOutPlay, kOutStop})
        enableDlgItem(dialog, id, file);
    for (int id : {kOutNote, kOutUserRate, kOutRate})
        showDlgItem(dialog, id, file);
    // The rate can be typed only for a file and only with the user-rate box checked, so both
    // states are needed each time.
    enableDlgItem(dialog, kOutRate, file && isDlgButtonChecked(dialog, kOutUserRate));
    enableDlgItem(dialog, kOutDeviceCombo, !file);
    showDlgItem(dialog, kOutDelay, !file);
    showDlgItem(dialog, kOutDelayLabel, !file);
}

int32_t boundedLong(TnWindow dialog, int id) {
    // Used for both the delay in steps and the rate in Hz: -5 becomes 0 and 192000 becomes 96000.
    return std::clamp<int32_t>(getDlgItemLong(dialog, id), 0, 96000);
}

intptr_t outProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    AudioOutRecord *r = editingOut;
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, kOutName, r->fileName ? r->fileName : "");
        listDevices(dialog, kOutDeviceCombo, false, r->device);
        setDlgComboList(dialog, kOutWidth, kWidths, r->sampleWidth ? 1 : 0);
        setDlgItemLong(dialog, kOutDelay, r->initialDelay);
        setDlgItemLong(dialog, kOutRate, r->userRate);
        checkDlgButton(dialog, kOutUserRate, r->flags & AOUT_USER_RATE ? BST_CHECKED : BST_UNCHECKED);
        checkDlgButton(dialog, kOutStereo, r->flags & AOUT_STEREO ? BST_CHECKED : BST_UNCHECKED);
        checkDlgButton(dialog, kOutIcon, r->flags & AOUT_SHOW_ICON ? BST_CHECKED : BST_UNCHECKED);
        checkRadioButton(dialog, kOutFile, kOutDevice, r->destination == 1 ? kOutDevice : kOutFile);
        // Must follow the check boxes, because it reads kOutUserRate to decide whether the rate
        // field is enabled.
        showOutDestination(dialog, r->destination != 1);
        return 1;
    }
    if (message == WM_HELP) {
        help("audioOut");
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    switch (TN_LOWORD(wParam)) {
    case kOutFile:
    case kOutDevice:
    // The rate box shares this path, since enabling the rate field depends on it and on the
    // destination.
    case kOutUserRate: showOutDestination(dialog, isDlgButtonChecked(dialog, kOutFile)); return 1;
    case kOutBrowse: browse(dialog, kOutName); return 1;
    case kOutPlay: audio::playFile(itemText(dialog, kOutName)); return 1;
    case kOutStop: audio::stopPlayingFile(); return 1;
    case kOutLog: showLog(); return 1;
    case kHelpButton: help("audioOut"); return 1;
    case IDOK: {
        r->destination = isDlgButtonChecked(dialog, kOutFile) ? 0 : 1;
        storeText(&r->fileName, itemText(dialog, kOutName));
        r->initialDelay = boundedLong(dialog, kOutDelay);
        r->userRate = boundedLong(dialog, kOutRate);
        r->sampleWidth = getDlgComboIndex(dialog, kOutWidth) == 1 ? 1 : 0;
        // These two flags have no control here and survive OK, together with the choices read from
        // the check boxes.
        uint8_t flags = uint8_t(r->flags & (AOUT_PLAYING | AOUT_STARTED));
        if (isDlgButtonChecked(dialog, kOutStereo)) flags |= AOUT_STEREO;
        if (isDlgButtonChecked(dialog, kOutUserRate)) flags |= AOUT_USER_RATE;
        if (isDlgButtonChecked(dialog, kOutIcon)) flags |= AOUT_SHOW_ICON;
        r->flags = flags;
        storeText(&r->device, chosenDevice(dialog, kOutDeviceCombo));
        endDlg(dialog, IDOK);
        return 1;
    }
    case IDCANCEL: endDlg(dialog, IDCANCEL); return 1;
    default: return 0;
    }
}

// The tables are static so that they outlast the call. Controls numbered -1 are not addressed by
// the procedures; a label that is hidden with its field, such as kInDeviceLabel, needs a number of
// its own.
void registerTemplates() {
    static const DlgControlDesc in[] = {
        {-1, DLG_CTL_GROUPBOX, " Input Data Source ", 7, 4, 250, 26, 0},
        {kInFile, DLG_CTL_RADIO, ".wav file", 16, 15, 70, 10, DLG_STYLE_GROUP},
        {kInDevice, DLG_CTL_RADIO, "audio device", 120, 15, 70, 10, 0},
        {-1, DLG_CTL_STATIC, "File Name", 7, 38, 50, 9, 0},
        {kInName, DLG_CTL_EDIT, "", 60, 36, 175, 12, 0},
        {kInBrowse, DLG_CTL_BUTTON, "...", 238, 36, 19, 12, 0},
        {kInLoop, DLG_CTL_CHECKBOX, "Loop", 60, 52, 50, 10, 0},
        {kInNote, DLG_CTL_STATIC, "File format (Tarnis simulation speed should match the sample rate)", 7, 66, 250,
         9, 0},
        {kInInfo, DLG_CTL_STATIC, "", 16, 78, 160, 30, DLG_STYLE_MULTILINE},
        {kInPlay, DLG_CTL_BUTTON, "Play Sound", 190, 78, 67, 14, 0},
        {kInStop, DLG_CTL_BUTTON, "Stop Playing", 190, 95, 67, 14, 0},
        {kInDeviceLabel, DLG_CTL_STATIC, "Audio Input Device", 7, 116, 80, 9, 0},
        {kInDeviceCombo, DLG_CTL_COMBOLIST, "", 90, 114, 167, 80, DLG_STYLE_SORTED},
        {kInWidthLabel, DLG_CTL_STATIC, "Sample Width (bits)", 7, 132, 80, 9, 0},
        {kInWidth, DLG_CTL_COMBOLIST, "", 90, 130, 40, 60, 0},
        {kInStereo, DLG_CTL_CHECKBOX, "Stereo", 150, 131, 50, 10, 0},
        {kInIcon, DLG_CTL_CHECKBOX, "Show Icon", 7, 150, 60, 10, 0},
        {kInLog, DLG_CTL_BUTTON, "Show Log", 80, 148, 50, 14, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 95, 170, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 151, 170, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 207, 170, 50, 14, 0},
    };
    // The count is computed from the table, so rows can be added without changing this call.
    registerDlgTemplate("SOUNDIO_AUDIOIN", 137, "audioIn Block Properties", 264, 190, in,
                        int(sizeof in / sizeof in[0]));
    static const DlgControlDesc out[] = {
        {-1, DLG_CTL_GROUPBOX, " Output Data Destination ", 7, 4, 250, 26, 0},
        {kOutFile, DLG_CTL_RADIO, ".wav file", 16, 15, 70, 10, DLG_STYLE_GROUP},
        {kOutDevice, DLG_CTL_RADIO, "audio device", 120, 15, 70, 10, 0},
        {-1, DLG_CTL_STATIC, "File Name", 7, 38, 50, 9, 0},
        {kOutName, DLG_CTL_EDIT, "", 60, 36, 175, 12, 0},
        {kOutBrowse, DLG_CTL_BUTTON, "...", 238, 36, 19, 12, 0},
        {kOutPlay, DLG_CTL_BUTTON, "Play Sound", 60, 52, 67, 14, 0},
        {kOutStop, DLG_CTL_BUTTON, "Stop Playing", 133, 52, 67, 14, 0},
        {kOutNote, DLG_CTL_STATIC,
         "By default your file will get the same rate as the simulation speed. Mark this checkbox if you want to "
         "specify different rate",
         7, 70, 250, 18, DLG_STYLE_MULTILINE},
        {kOutUserRate, DLG_CTL_CHECKBOX, "User defined rate (Hz)", 16, 92, 100, 10, 0},
        {kOutRate, DLG_CTL_EDIT, "", 120, 90, 50, 12, 0},
        {-1, DLG_CTL_STATIC, "Audio Output Device", 7, 112, 80, 9, 0},
        {kOutDeviceCombo, DLG_CTL_COMBOLIST, "", 90, 110, 167, 80, DLG_STYLE_SORTED},
        {kOutDelayLabel, DLG_CTL_STATIC, "Initial delay (simulation steps)", 7, 128, 110, 9, 0},
        {kOutDelay, DLG_CTL_EDIT, "", 120, 126, 50, 12, 0},
        {-1, DLG_CTL_STATIC, "Sample Width (bits)", 7, 146, 80, 9, 0},
        {kOutWidth, DLG_CTL_COMBOLIST, "", 90, 144, 40, 60, 0},
        {kOutStereo, DLG_CTL_CHECKBOX, "Stereo", 150, 145, 50, 10, 0},
        {kOutIcon, DLG_CTL_CHECKBOX, "Show Icon", 7, 162, 60, 10, 0},
        {kOutLog, DLG_CTL_BUTTON, "Show Log", 80, 160, 50, 14, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 95, 182, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 151, 182, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 207, 182, 50, 14, 0},
    };
    registerDlgTemplate("SOUNDIO_AUDIOOUT", 135, "audioOut Block Properties", 264, 202, out,
                        int(sizeof out / sizeof out[0]));
}

// The count is packed: audioOut passes 1 or 2 in the low 16 bits, audioIn the same numbers in the
// high 16, as in 0x20000 for stereo.
void setPorts(intptr_t value) {
    if (Node *block = reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0)))
        tarnisRequest(TRQ_SET_CONNECTOR_COUNT, block, value);
}

} // namespace

void showEventLog() {
    showLog();
}

} // namespace soundio

using namespace soundio;

extern "C" {

TNAPI int32_t audioInScPC(void *params, intptr_t) {
    auto *r = static_cast<AudioInRecord *>(params);
    if (!r) return 0;
    registerTemplates();
    editingIn = r;
    // inProc has written the record by the time dBox returns IDOK, so the flags tested are the new
    // ones; after Cancel the connectors stay as they are.
    if (dBox("SOUNDIO_AUDIOIN", inProc) == IDOK) setPorts(r->flags & AIN_STEREO ? 0x20000 : 0x10000);
    editingIn = nullptr;
    // A sound started with Play Sound could otherwise go on after the dialog closes.
    audio::stopPlayingFile();
    return 0;
}

TNAPI int32_t audioOutScPC(void *params, intptr_t) {
    auto *r = static_cast<AudioOutRecord *>(params);
    if (!r) return 0;
    registerTemplates();
    editingOut = r;
    // audioOut changes its connectors in the same way, one for mono and two for stereo.
    if (dBox("SOUNDIO_AUDIOOUT", outProc) == IDOK) setPorts(r->flags & AOUT_STEREO ? 2 : 1);
    editingOut = nullptr;
    audio::stopPlayingFile();
    return 0;
}

} // extern "C"
