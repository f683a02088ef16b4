#include "tarnis32/app/comment_text.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/rtf_text.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kCommentKind = 4;
// The edit control hands its text over in pieces of this size.
constexpr unsigned kStreamChunk = 4096;

CommentRecord *commentRecordOf(Node *node) {
    if (!node || node->kind != kCommentKind || !node->typeRecord) return nullptr;
    if (size_t(gsize(node->typeRecord)) < sizeof(CommentRecord)) return nullptr;
    return static_cast<CommentRecord *>(node->typeRecord);
}

// Stored plain text is UTF-8; older diagrams hold Windows-1252 bytes,
// which are not valid UTF-8 and are read as Latin-1 instead of being lost.
QString decodeStoredText(const char *text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text, qsizetype(std::strlen(text))));
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(text);
}

} // namespace

char *appendToHeapText(char *buffer, unsigned used, const char *bytes, unsigned count) {
    unsigned needed = used + count + 1;
    if (!buffer || unsigned(gsize(buffer)) < needed) {
        char *grown = static_cast<char *>(grealloc(buffer, needed));
        if (!grown) return nullptr;
        buffer = grown;
    }
    if (count) std::memcpy(buffer + used, bytes, count);
    buffer[used + count] = 0;
    return buffer;
}

QTextEdit *commentTextEdit(Node *node) {
    CommentRecord *record = commentRecordOf(node);
    if (!record || !record->textWindow) return nullptr;
    QWidget *widget = tn::ui::windowWidget(record->textWindow);
    if (!widget) return nullptr;
    if (auto *edit = qobject_cast<QTextEdit *>(widget)) return edit;
    return widget->findChild<QTextEdit *>();
}

void collectCommentText(Node *node) {
    QTextEdit *edit = commentTextEdit(node);
    if (!edit) return;
    bool rich = simSettings.preferenceBits & PREF_RICH_TEXT;
    std::string text = rich ? writeRtf(edit->document())
                            : edit->document()->toPlainText().toStdString();
    // The control streams its text out piece by piece; the buffer follows.
    char *buffer = node->text;
    unsigned used = 0;
    const unsigned total = unsigned(std::min<size_t>(text.size(), 0x7FFFFFF0u));
    do {
        unsigned count = std::min(kStreamChunk, total - used);
        char *grown = appendToHeapText(buffer, used, text.data() + used, count);
        if (!grown) break; // the heap reported it; what arrived so far stays
        buffer = grown;
        used += count;
    } while (used < total);
    node->text = buffer;
}

void loadCommentText(Node *node) {
    QTextEdit *edit = commentTextEdit(node);
    if (!edit || !node->text) return;
    if (isRtfText(node->text))
        readRtf(node->text, edit->document());
    else
        edit->setPlainText(decodeStoredText(node->text));
}
