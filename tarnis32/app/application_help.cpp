#include "tarnis32/app/application_help.h"

#include "tarnis32/app/application.h"
#include "tarnis32/model/app_services.h"
#include "tnuser.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

HelpUrlOpener urlOpener;
HelpFileChooser fileChooser;

const int dialogTopics[24] = {1361, 1160, 1536, 1593, 1042, 1108, 1083, 1150,
                              3960, 1078, 1594, 1088, 1637, 1632, 1633, 1425,
                              1424, 6065, 3646, 4583, 1599, 6096, 4014, 4024};

const std::map<uintptr_t, int> &contextMap() {
    static const std::map<uintptr_t, int> map = {
        {0x2700B, 1109}, {0x2060F, 3864}, {0x20610, 1573}, {0x20614, 1573}, {0x20612, 3861},
        {0x20670, 4562}, {0x20115, 1112}, {0x20116, 1113}, {0x20117, 1342}, {0x20118, 1114},
        {0x20615, 1115}, {0x201FB, 5560}, {0x201FC, 5561}, {0x201FD, 5562}, {0x20213, 5563},
        {0x20205, 5564}, {0x20206, 5565}, {0x20616, 1451}, {0x20617, 1451}, {0x20618, 1451},
        {0x2063C, 1451}, {0x20645, 5605}, {0x20646, 5605}, {0x2006B, 2543}, {0x20112, 2544},
        {0x20113, 2545}, {0x20114, 2546}, {0x2061D, 2547}, {0x2060B, 2552}, {0x2060C, 2553},
        {0x2060D, 2554}, {0x2060E, 2555},
    };
    return map;
}

// Where the profile keeps the help file's directory once it was found.
QString profileKey() {
    return "HTML Help/" + helpFileName();
}

bool openPage(const QString &path) {
    if (!QFileInfo::exists(path)) return false;
    QUrl url = QUrl::fromLocalFile(path);
    return urlOpener ? urlOpener(url) : QDesktopServices::openUrl(url);
}

// The page, else the default topic, in a directory.
bool openIn(const QString &directory, const QString &page) {
    QDir dir(directory);
    return openPage(dir.filePath(page)) || openPage(dir.filePath(helpFileName()));
}

// The help file's directory: the one remembered, the current one, the
// program's own; empty when the file is in none of them.
QString findHelpDirectory() {
    QString remembered = openAppProfile()->value(profileKey()).toString();
    QStringList candidates;
    if (!remembered.isEmpty()) candidates << remembered;
    candidates << QDir::currentPath() << QCoreApplication::applicationDirPath();
    for (const QString &directory : candidates)
        if (QFileInfo::exists(QDir(directory).filePath(helpFileName()))) return directory;
    return QString();
}

} // namespace

QString helpFileName() {
    QString name = qApp ? qApp->property("helpFile").toString() : QString();
    if (name.isEmpty()) name = "tarnis70.chm";
    return QFileInfo(name).completeBaseName() + ".html";
}

int helpContextTopic(uintptr_t contextId) {
    auto it = contextMap().find(contextId);
    return it == contextMap().end() ? 0 : it->second;
}

QString helpPageFor(int code, uintptr_t datum) {
    auto topic = [](int number) { return QString("topic%1.html").arg(number); };
    switch (code) {
    case HELP_KEYWORD: {
        const char *keyword = reinterpret_cast<const char *>(datum);
        if (!keyword || !*keyword) return "index.html";
        if (std::strcmp(keyword, "noise") == 0) keyword = "uniform";
        QString word = QString::fromLocal8Bit(keyword).toLower();
        for (QChar &c : word)
            if (!c.isLetterOrNumber()) c = '_';
        return "keyword-" + word + ".html";
    }
    case HELP_CONTENTS:
        return "contents.html";
    case HELP_INDEX:
        return "index.html";
    case HELP_CONTEXT:
        if (int number = helpContextTopic(datum)) return topic(number);
        return helpFileName();
    case HELP_DIALOG:
        if (datum < 24) return topic(dialogTopics[datum]);
        return helpFileName();
    default:
        return helpFileName();
    }
}

void setHelpUrlOpener(HelpUrlOpener opener) {
    urlOpener = std::move(opener);
}

void setHelpFileChooser(HelpFileChooser chooser) {
    fileChooser = std::move(chooser);
}

void showHelp(QWidget *owner, int code, uintptr_t datum) {
    if (code < HELP_KEYWORD || code == HELP_CLOSE) return;
    QString page = helpPageFor(code, datum);
    QString directory = findHelpDirectory();
    if (!directory.isEmpty()) {
        // A keyword without a page of its own shows the index.
        if (code == HELP_KEYWORD && openPage(QDir(directory).filePath(page))) return;
        if (openIn(directory, code == HELP_KEYWORD ? QString("index.html") : page)) return;
    }

    QByteArray name = helpFileName().toLocal8Bit();
    if (directory.isEmpty()) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Cannot find the '%s' file. Do you want to try to find this file yourself?",
                      name.constData());
        if (appServices().messageBox(text, getProductName(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        QString chosen = fileChooser ? fileChooser(helpFileName())
                                     : QFileDialog::getOpenFileName(
                                           owner, QString(), helpFileName(), "Help Files (*.html)");
        if (chosen.isEmpty() || !QFileInfo::exists(chosen)) return;
        directory = QFileInfo(chosen).absolutePath();
        name = QFileInfo(chosen).fileName().toLocal8Bit();
        if (QFileInfo(chosen).fileName() == helpFileName()) {
            auto profile = openAppProfile();
            profile->setValue(profileKey(), directory);
            profile->sync();
        }
        if (openIn(directory, page) || openPage(chosen)) return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Cannot open the '%s' file", name.constData());
    appServices().messageBox(text, getProductName(), MB_OK | MB_ICONWARNING);
}
