/*
 * Reads tutorial XML into a tree of CXmlElement and writes the tree back. Parsing runs in stages:
 * line ends are repaired, the bytes are decoded, then the token loop fills the tree, turning
 * attributes into child elements in front of the nested ones. Writing reverses this in
 * writeElement, which decides per child whether it becomes an attribute or an element. The parse
 * calls clear the root's children and the stored error first, and a failed read leaves the root
 * without children.
 */
#include "mentor/xml_layer.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// Files are outside input: bounds that keep a hostile one harmless.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
// Counts open elements with the root as the first, so the 257th nested one is refused. This also
// bounds the recursion in writeElement for trees that were read from a file.
constexpr int kMaxDepth = 256;

// The entities tutorial files use, with their Windows-1252 codes (the
// numeric ones the reader resolves itself).
struct EntityCode {
    const char *name;
    int code;
};
// Every code here is 163 or higher, where Windows-1252 and Unicode agree, so the number serves
// directly as the character and decodedText leaves it alone.
constexpr EntityCode kEntities[] = {
    {"copy", 169},   {"reg", 174},    {"macr", 175},   {"sup1", 185},   {"sup2", 178},
    {"sup3", 179},   {"para", 182},   {"pound", 163},  {"ETH", 208},    {"eth", 240},
    {"szlig", 223},  {"thorn", 222},  {"Aacute", 193}, {"aacute", 225}, {"Acirc", 194},
    {"acirc", 226},  {"AElig", 198},  {"aelig", 230},  {"Agrave", 192}, {"agrave", 224},
    {"Aring", 197},  {"aring", 229},  {"Atilde", 195}, {"atilde", 227}, {"Auml", 196},
    {"auml", 228},   {"Ccedil", 199}, {"ccedil", 231}, {"Eacute", 201}, {"eacute", 233},
    {"Ecirc", 202},  {"ecirc", 234},  {"Egrave", 200}, {"egrave", 232}, {"Euml", 203},
    {"euml", 235},   {"Iacute", 205}, {"iacute", 237}, {"Icirc", 206},  {"icirc", 238},
    {"Igrave", 204}, {"igrave", 236}, {"Iuml", 207},   {"iuml", 239},   {"Ntilde", 209},
    {"ntilde", 241}, {"Oacute", 211}, {"oacute", 243}, {"Ocirc", 212},  {"ocirc", 244},
    {"Ograve", 210}, {"ograve", 242}, {"Oslash", 216}, {"oslash", 248}, {"Otilde", 213},
    {"otilde", 245}, {"Ouml", 214},   {"ouml", 246},   {"Uacute", 218}, {"uacute", 250},
    {"Ucirc", 219},  {"ucirc", 251},  {"Ugrave", 217}, {"ugrave", 249}, {"Uuml", 220},
    {"uuml", 252},   {"Yacute", 221}, {"yacute", 253}, {"yuml", 255},
};

// Windows-1252 meanings of the codes 128 to 159 (0: undefined, kept).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The reader calls this for entity names that XML itself does not define. Without it, a name such
// as &eacute; would fail the whole read.
class TutorialEntities : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString &name) override {
        // The match is case-sensitive because case carries meaning: Eacute is 201, eacute is 233.
        for (const EntityCode &e : kEntities)
            if (name == QLatin1String(e.name)) return QString(QChar(e.code));
        // Unknown entities stay in the text as written.
        return QStringLiteral("&amp;") + name + QLatin1Char(';');
    }
};

// Bytes below 128 and from 160 up keep their number, and those between go through the table: 0x80
// becomes 0x20AC, while 0x81 has no entry and stays 0x81.
QString windows1252(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        char16_t w = u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80] ? kCp1252High[u - 0x80] : u;
        out.append(QChar(w));
    }
    return out;
}

// References 128 to 159 (and such characters written in UTF-8) take
// their Windows-1252 meaning, as the files' old writers meant them.
std::string decodedText(QString text) {
    // Example: &#150; arrives as 0x96, index 22 of the table, and becomes 0x2013, an en dash. Text
    // that already went through windows1252 does not change again, since the table's values all
    // lie outside 128 to 159.
    for (QChar &c : text) {
        char16_t u = c.unicode();
        if (u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80]) c = QChar(kCp1252High[u - 0x80]);
    }
    return text.toStdString();
}

// Skips a UTF-8 byte order mark, which would otherwise hide the declaration. The comparison
// ignores case.
bool hasDeclaration(const QByteArray &bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return bytes.mid(i, 5).toLower() == "<?xml";
}

bool validUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works only when its result is turned into a string, so this variable is needed
    // for hasError to mean anything.
    QString ignored = decoder(bytes);
    return !decoder.hasError();
}

// The size test comes first because std::equal reads as many characters from b as a has. Case is
// folded byte by byte.
bool equalsNoCase(const std::string &a, const std::string &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

void writeElement(QXmlStreamWriter &w, const CXmlElement &e, bool attributes) {
    // A child becomes an attribute only if it has text, no children, no forceElement, and is the
    // first of its name. An element cannot carry the same attribute twice, so with A=1 followed by
    // a=2 the first is an attribute and the second an element.
    std::vector<const CXmlElement *> asAttributes, asElements;
    std::vector<std::string> seen;
    for (const auto &c : e.allChildren()) {
        bool first = std::none_of(seen.begin(), seen.end(),
                                  [&](const std::string &n) { return equalsNoCase(n, c->name()); });
        // Recorded even when the child goes out as an element. Later namesakes then become
        // elements too, and child() finds the same first one after a reread, because attributes
        // are read before elements.
        if (first) seen.push_back(c->name());
        if (attributes && first && !c->forceElement && !c->text().empty() && c->allChildren().empty())
            asAttributes.push_back(c.get());
        else
            asElements.push_back(c.get());
    }
    QString name = QString::fromStdString(e.name());
    // An element without text or child elements is written in the short form. It may still carry
    // attributes, and it needs no end tag.
    if (asElements.empty() && e.text().empty()) {
        w.writeEmptyElement(name);
    } else {
        w.writeStartElement(name);
    }
    // Attributes must follow the start tag directly. Once text or a child is written, the writer
    // can no longer add them to this element.
    for (const CXmlElement *a : asAttributes)
        w.writeAttribute(QString::fromStdString(a->name()), QString::fromStdString(a->text()));
    if (asElements.empty() && e.text().empty()) return;
    // Text goes before all child elements, so the indentation added between them lands at the end
    // of the text on a reread, where setText trims it.
    if (!e.text().empty()) w.writeCharacters(QString::fromStdString(e.text()));
    for (const CXmlElement *c : asElements) writeElement(w, *c, attributes);
    w.writeEndElement();
}

} // namespace

std::string xmlTrim(const std::string &text) {
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // Text of blanks only gives an empty string. Past this point a non-blank character exists, so
    // the second search cannot fail.
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// ---- CXmlElement -----------------------------------------------------------------

CXmlElement::CXmlElement(CXmlElement *parent, const std::string &name, const std::string &text)
    : name_(xmlTrim(name)), text_(xmlTrim(text)), parent_(parent) {}

void CXmlElement::setText(const std::string &text) {
    text_ = xmlTrim(text);
}

CXmlElement *CXmlElement::addChild(const std::string &name, const std::string &text) {
    if (xmlTrim(name).empty()) return nullptr;
    // Children are held by pointer, so the address returned here stays valid while more siblings
    // are added. It ends with clear() or with this element.
    children_.push_back(std::make_unique<CXmlElement>(this, name, text));
    return children_.back().get();
}

CXmlElement *CXmlElement::addChild(const std::string &name, int value) {
    return addChild(name, std::to_string(value));
}

CXmlElement *CXmlElement::child(const std::string &name) const {
    for (const auto &c : children_)
        if (equalsNoCase(c->name_, name)) return c.get();
    return nullptr;
}

CXmlElement *CXmlElement::child(const std::string &name, const std::string &subname) const {
    CXmlElement *c = child(name);
    return c ? c->child(subname) : nullptr;
}

std::vector<CXmlElement *> CXmlElement::children(const std::string &name) const {
    std::vector<CXmlElement *> out;
    for (const auto &c : children_)
        if (equalsNoCase(c->name_, name)) out.push_back(c.get());
    return out;
}

std::string CXmlElement::childText(const std::string &name) const {
    CXmlElement *c = child(name);
    return c ? c->text_ : std::string();
}

// Examples: "-12px" gives -12, "1.9" gives 1, and "abc" or a missing child gives 0.
int CXmlElement::childInt(const std::string &name) const {
    std::string text = childText(name);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT32_MAX so that -2147483648 can still be reached. "3000000000"
        // stops at 2147483648 and is clamped to 2147483647 below.
        if (value > 2147483648LL) value = 2147483648LL; // saturates, never overflows
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Destroys the whole subtree, so pointers to elements below this one become invalid. Name, text
// and parent stay.
void CXmlElement::clear() {
    children_.clear();
}

// ---- CXmlDocument ----------------------------------------------------------------

CXmlDocument::CXmlDocument(const std::string &rootName) : root_(nullptr, rootName, "") {}

int CXmlDocument::parse(const std::string &path, const std::string &rootName) {
    root_.clear();
    error_ = {};
    if (path.empty()) {
        error_.message = "no file name";
        return 0;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error_.message = "the file cannot be opened (" + file.errorString().toStdString() + ")";
        return 0;
    }
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxFileBytes) {
        error_.message = "the file is larger than 64 MB";
        return 0;
    }
    QByteArray bytes = file.readAll();
    return parseBytes(bytes.toStdString(), rootName);
}

int CXmlDocument::parseBytes(const std::string &input, const std::string &rootName) {
    root_.clear();
    error_ = {};
    // The expected root name is the argument, else the document's own root name, else SKIN. It is
    // only compared with the file: root_ keeps the name it was constructed with.
    std::string wanted = xmlTrim(rootName.empty() ? root_.name() : rootName);
    if (wanted.empty()) wanted = "SKIN";

    // Lines written as CR CR LF read as those written with CR LF or LF.
    QByteArray bytes = QByteArray::fromStdString(input);
    // An XML reader would turn CR CR LF into two line ends, doubling the lines of a text.
    bytes.replace("\r\r\n", "\n");
    if (bytes.trimmed().isEmpty()) return 1;

    QXmlStreamReader reader;
    TutorialEntities entities;
    reader.setEntityResolver(&entities);
    // With a declaration the raw bytes go in, so the reader can follow the encoding named there.
    // Without one the bytes are decoded here: as UTF-8 if they are valid, else as Windows-1252.
    if (hasDeclaration(bytes))
        reader.addData(bytes);
    else
        reader.addData(validUtf8(bytes) ? QString::fromUtf8(bytes) : windows1252(bytes));

    // Two stacks kept in step: the open elements from the root down, and the text gathered so far
    // for each. Both are pushed at a start tag and popped at its end tag.
    std::vector<CXmlElement *> open;
    std::vector<std::string> texts;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            std::string name = reader.name().toString().toStdString();
            CXmlElement *e;
            if (open.empty()) {
                if (sawRoot) {
                    error_.line = reader.lineNumber();
                    error_.message = "a second root element <" + name + ">";
                    root_.clear();
                    return 0;
                }
                if (!equalsNoCase(name, wanted)) {
                    error_.line = reader.lineNumber();
                    error_.message = "the first element is <" + name + ">, not <" + wanted + ">";
                    return 0;
                }
                sawRoot = true;
                e = &root_;
            } else {
                if (open.size() >= static_cast<size_t>(kMaxDepth)) {
                    error_.line = reader.lineNumber();
                    error_.message = "elements are nested more than 256 deep";
                    root_.clear();
                    return 0;
                }
                e = open.back()->addChild(name, "");
            }
            // Added before any nested element is read, so child() prefers an attribute over a
            // nested element of the same name.
            for (const QXmlStreamAttribute &a : reader.attributes())
                e->addChild(a.name().toString().toStdString(), decodedText(a.value().toString()));
            open.push_back(e);
            texts.emplace_back();
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            // Text can arrive in several pieces, split by child elements for example, so it is
            // appended: a<b/>c gives "ac".
            texts.back() += decodedText(reader.text().toString());
        } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
            std::string &text = texts.back();
            if (!text.empty()) open.back()->setText(text);
            open.pop_back();
            texts.pop_back();
        }
    }
    if (reader.hasError()) {
        // A declaration alone, or comments alone, is an empty file.
        if (!sawRoot && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) return 1;
        error_.line = reader.lineNumber();
        error_.message = reader.errorString().toStdString();
        // Elements read before the error are dropped, so a caller never sees half a tree.
        root_.clear();
        return 0;
    }
    return 1;
}

std::string CXmlDocument::toBytes(bool attributes) const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartDocument();
    writeElement(w, root_, attributes);
    w.writeEndDocument();
    return out.toStdString();
}

int CXmlDocument::write(const std::string &path, bool attributes) {
    if (path.empty()) return 0;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return 0;
    std::string bytes = toBytes(attributes);
    // Returning before commit leaves an existing file at the path as it was, since QSaveFile
    // discards its temporary file.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return 0;
    return file.commit() ? 1 : 0;
}
