/*
 * Packs a DDE link into bytes, reads it back, and carries it over the clipboard under
 * kDdeLinkMimeType. The bytes are application, topic and item, each ended by a NUL, with one more
 * NUL at the end.
 */
#include "tarnis32/app/dde_server.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>

// Whatever stands before the first bar is replaced by "Tarnis": "X|a.tn" with item "v" gives
// Tarnis, a.tn and v. An empty argument or a missing bar gives no bytes, which
// copyDdeLinkToClipboard takes as failure.
std::string makeDdeLinkBytes(const char *serverTopic, const char *item) {
    if (!serverTopic || !item || !serverTopic[0] || !item[0]) return {};
    const char *bar = std::strchr(serverTopic, '|');
    if (!bar) return {};
    std::string bytes = "Tarnis";
    bytes += '\0';
    bytes += bar + 1;
    bytes += '\0';
    bytes += item;
    bytes += '\0';
    bytes += '\0';
    return bytes;
}

int readDdeLinkBytes(const std::string &bytes, std::string *applicationTopic, std::string *item) {
    std::string parts[3];
    size_t at = 0;
    for (std::string &part : parts) {
        size_t end = bytes.find('\0', at);
        // Each part needs its NUL; the outputs are written only after all three parts are read, so
        // a failure leaves them alone.
        if (end == std::string::npos) return 0;
        part = bytes.substr(at, end - at);
        at = end + 1;
    }
    if (parts[2].empty()) return 0;
    if (applicationTopic) *applicationTopic = parts[0] + "|" + parts[1];
    if (item) *item = parts[2];
    return 1;
}

int copyDdeLinkToClipboard(const char *serverTopic, const char *item) {
    std::string bytes = makeDdeLinkBytes(serverTopic, item);
    QClipboard *clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    if (bytes.empty() || !clipboard) return 0;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kDdeLinkMimeType), QByteArray(bytes.data(), qsizetype(bytes.size())));
    // The clipboard takes ownership of data.
    clipboard->setMimeData(data);
    return 1;
}

int pasteDdeLinkFromClipboard(std::string *applicationTopic, std::string *item) {
    QClipboard *clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasFormat(QString::fromLatin1(kDdeLinkMimeType))) return 0;
    QByteArray bytes = data->data(QString::fromLatin1(kDdeLinkMimeType));
    return readDdeLinkBytes(std::string(bytes.constData(), size_t(bytes.size())), applicationTopic, item);
}
