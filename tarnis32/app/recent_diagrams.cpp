/*
 * Keeps the recent diagrams in the settings file and shows them in the File popup. Nothing is
 * cached: every query reads the entries again, and the position in that list gives both the menu
 * number and the command id. Adding a path rewrites the entries first and then has the frame
 * refresh.
 */
#include "tarnis32/app/recent_diagrams.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/settings_file.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <cctype>
#include <cstdio>

namespace {

constexpr int kEntrySize = 256;
// Marks the File popup's items that belong to the list.
const char *const kRecentProperty = "recentDiagram";

std::string key(int n) {
    return "File" + std::to_string(n);
}

void writeEntries(const std::vector<std::string> &entries) {
    // Goes through every slot, so those past the end of a shorter list are written with null
    // instead of being skipped.
    for (int i = 0; i < RECENT_DIAGRAM_COUNT; ++i) {
        bool present = i < int(entries.size());
        writeIniString(key(i + 1).c_str(), present ? entries[size_t(i)].c_str() : nullptr);
    }
}

// "&1 /home/me/models/plant.tnx", long paths shortened in the middle.
QString itemText(int n, const std::string &path) {
    QString shown = QDir::toNativeSeparators(QString::fromLocal8Bit(path.c_str()));
    // 20 characters, three dots and 37 characters make 60 again. Doubling the ampersands comes
    // afterwards, so the cut cannot split a pair.
    if (shown.size() > 60) shown = shown.left(20) + "..." + shown.right(37);
    shown.replace('&', "&&");
    // The path is inserted last, so a "%1" inside it is not taken for a placeholder.
    return QString("&%1 %2").arg(n).arg(shown);
}

} // namespace

std::vector<std::string> recentDiagrams() {
    std::vector<std::string> entries;
    for (int i = 1; i <= RECENT_DIAGRAM_COUNT; ++i) {
        char value[kEntrySize] = {};
        // Empty slots are skipped and the rest close up: with only File1 and File3 set, File3's
        // path has index 1.
        if (readIniString(key(i).c_str(), value, sizeof value) > 0) entries.push_back(value);
    }
    return entries;
}

void addRecentDiagram(const std::string &path) {
    if (path.empty() || !profileWritesAllowed()) return;
    // Made absolute before the comparison, so a relative and a full spelling of one path do not
    // become two entries.
    std::string full = QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
    if (full.size() >= size_t(kEntrySize)) return; // an entry holds 255 characters
    std::vector<std::string> entries = recentDiagrams();
    // Erasing before inserting moves a known path to the front: adding C to A, B, C gives C, A, B.
    std::erase(entries, full);
    entries.insert(entries.begin(), full);
    if (entries.size() > size_t(RECENT_DIAGRAM_COUNT)) entries.resize(RECENT_DIAGRAM_COUNT);
    writeEntries(entries);
    if (CMainFrame *frame = getMainFrame()) frame->refreshRecentDiagrams();
}

bool isRecentDiagramCommand(int id) {
    return id >= ID_RECENT_DIAGRAM_FIRST && id < ID_RECENT_DIAGRAM_FIRST + RECENT_DIAGRAM_COUNT;
}

std::string recentDiagramPath(int id) {
    if (!isRecentDiagramCommand(id)) return {};
    std::vector<std::string> entries = recentDiagrams();
    size_t index = size_t(id - ID_RECENT_DIAGRAM_FIRST);
    // An id within the range can still lie past the end of a shorter list; it gives an empty path.
    return index < entries.size() ? entries[index] : std::string();
}

std::string recentDiagramPrompt(int id) {
    std::string path = recentDiagramPath(id);
    // Paths on drives A: and B: get the blank prompt without the file being read.
    if (path.size() >= 2 && path[1] == ':' &&
        (std::toupper(static_cast<unsigned char>(path[0])) == 'A' ||
         std::toupper(static_cast<unsigned char>(path[0])) == 'B'))
        return " ";
    char title[181] = {};
    if (path.empty() || readDiagramTitle(path.c_str(), title, sizeof title) <= 0 || !title[0]) return " ";
    return title;
}

void showRecentDiagrams(QMenu *file, int closeId) {
    if (!file) return;
    CMainFrame *frame = getMainFrame();
    // The old items go before the early returns below, so an empty list also clears the menu. The
    // loop runs over a returned list, which removal does not disturb, and deleteLater keeps an
    // item alive if its own triggered signal led here.
    for (QAction *action : file->actions())
        if (action->property(kRecentProperty).toBool()) {
            file->removeAction(action);
            action->deleteLater();
        }
    std::vector<std::string> entries = recentDiagrams();
    if (entries.empty() || !frame) return;
    const QList<QAction *> items = file->actions();
    int position = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->data().toInt() == closeId) position = i + 1;
    if (position < 0) return;
    // Null when the close item is the last one; insertAction then appends.
    QAction *before = position < items.size() ? items[position] : nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        int id = ID_RECENT_DIAGRAM_FIRST + int(i);
        auto *action = new QAction(itemText(int(i) + 1, entries[i]), file);
        action->setData(id);
        action->setProperty(kRecentProperty, true);
        // With the frame as context, the connection ends when the frame is destroyed.
        QObject::connect(action, &QAction::triggered, frame, [frame, id] { frame->OnCommand(id); });
        file->insertAction(before, action);
    }
    auto *separator = new QAction(file);
    separator->setSeparator(true);
    // Marked like the entries, or each refresh would leave another separator behind.
    separator->setProperty(kRecentProperty, true);
    file->insertAction(before, separator);
}
