/*
 * Converts between RTF text and a QTextDocument in both directions. The reader makes one pass over
 * the bytes, keeping a stack of group states and a buffer of text not yet inserted; the buffer has
 * to be flushed before the formatting in force changes, because it is inserted with whatever state
 * is current. The writer walks blocks and fragments and emits control words only for differences
 * from the run before, all within one outer group. Its escapes are ones the reader understands, so
 * the two sides need to be changed together.
 */
#include "tarnis32/app/rtf_text.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Windows-1252 in 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

char16_t fromCp1252(unsigned char byte) {
    // Only 0x80 to 0x9F go through the table: 0x80 takes entry 0 and gives U+20AC, while 0xE9 is
    // returned unchanged as U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

constexpr int kMaxWordLength = 32;
// Ten digits give at most 9999999999, which a long long holds, so a parameter of absurd length
// cannot overflow.
constexpr int kMaxDigits = 10;
// A half-point is 10 twips: 3276 gives 32760, which fits below 32767, and 3277 would give 32770.
constexpr int kMaxFontHalfPoints = 3276; // what a 16-bit twips height holds

// Character state of one group.
struct GroupState {
    // An opening brace copies this state and the closing brace drops the copy, so a change made
    // inside a group ends with it.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 0; // 0: the document's size
    int unicodeSkip = 1; // \ucN: fallback characters after \uN
    bool skipped = false; // a destination whose text is not shown
};

// Groups whose content is no text of the comment.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kWords[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst",
        "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "themedata",
        "datastore", "latentstyles", "xmlnstbl", "filetbl",
    };
    // The whole word has to match, case included; "header" does not cover "headerl", which is why
    // the variants are listed.
    for (std::string_view known : kWords)
        if (word == known) return true;
    return false;
}

class RtfReader {
  public:
    RtfReader(std::string_view input, QTextDocument *document) : in(input), cursor(document) {
        // The document is emptied first and the cursor made anew on the cleared content. The
        // bottom state pushed here belongs to no brace and keeps state() valid even for input
        // without groups.
        document->clear();
        cursor = QTextCursor(document);
        groups.push_back(GroupState{});
    }

    void run() {
        while (pos < in.size()) {
            char c = in[pos++];
            switch (c) {
            case '{':
                flush();
                // The copy carries the skipped flag too, so groups nested in a skipped destination
                // stay hidden.
                groups.push_back(groups.back());
                break;
            case '}':
                // Text of the closing group must be inserted before its state is popped, or it
                // would take the outer group's format. A surplus closing brace leaves the bottom
                // state in place.
                flush();
                if (groups.size() > 1) groups.pop_back();
                break;
            case '\\': control(); break;
            case '\r':
            case '\n': break;
            // The cast matters where char is signed: byte 0xE9 would otherwise arrive as a
            // negative number.
            default: literal(fromCp1252(static_cast<unsigned char>(c))); break;
            }
        }
        flush();
    }

  private:
    GroupState &state() { return groups.back(); }

    // A character of text, or one that stands in for the last \uN.
    void literal(char16_t ch) {
        // Counted before the skipped test, so fallback characters inside a hidden group are used
        // up there and do not swallow visible text after it.
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (state().skipped) return;
        pending.append(QChar(ch));
    }

    void emitText(char16_t ch) {
        if (!state().skipped) pending.append(QChar(ch));
    }

    QTextCharFormat formatOf(const GroupState &s) const {
        QTextCharFormat format;
        format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(s.italic);
        format.setFontUnderline(s.underline);
        format.setFontStrikeOut(s.strike);
        // With halfPoints at 0 no size is set in the format, which leaves the document's own; 25
        // gives 12.5 points.
        if (s.halfPoints > 0) format.setFontPointSize(s.halfPoints / 2.0);
        return format;
    }

    // Writes the text gathered under the current state.
    void flush() {
        if (pending.isEmpty()) return;
        cursor.insertText(pending, formatOf(state()));
        pending.clear();
    }

    void paragraph() {
        if (state().skipped) return;
        flush();
        // The fresh block format keeps the new paragraph from inheriting the previous one's.
        cursor.insertBlock(QTextBlockFormat(), formatOf(state()));
    }

    void control() {
        // A backslash as the last byte of the input is dropped.
        if (pos >= in.size()) return;
        char c = in[pos];
        if (std::isalpha(static_cast<unsigned char>(c))) return controlWord();
        ++pos;
        switch (c) {
        case '\\':
        case '{':
        case '}': literal(char16_t(c)); break;
        case '\'': hexEscape(); break;
        case '~': emitText(0x00A0); break;
        case '_': emitText(0x2011); break;
        case '*': state().skipped = true; break;
        case '\r':
        // For a backslash before CR LF, the CR makes the paragraph and run() then ignores the LF,
        // so only one break results.
        case '\n': paragraph(); break;
        default: break; // \- and unknown control symbols show nothing
        }
    }

    void hexEscape() {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            if (pos >= in.size()) return;
            int digit = hexDigit(in[pos]);
            // A bad digit is not consumed: in \'4g the 4 is lost and the g is read next as
            // ordinary text.
            if (digit < 0) return;
            value = value * 16 + digit;
            ++pos;
        }
        literal(fromCp1252(static_cast<unsigned char>(value)));
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void controlWord() {
        size_t start = pos;
        while (pos < in.size() && std::isalpha(static_cast<unsigned char>(in[pos])) &&
               pos - start < size_t(kMaxWordLength))
            ++pos;
        std::string_view word = in.substr(start, pos - start);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // A hyphen belongs to the parameter only when a digit follows; otherwise it stays in the
        // input and is read as text.
        if (pos < in.size() && in[pos] == '-' && pos + 1 < in.size() &&
            std::isdigit(static_cast<unsigned char>(in[pos + 1]))) {
            negative = true;
            ++pos;
        }
        int digits = 0;
        while (pos < in.size() && std::isdigit(static_cast<unsigned char>(in[pos]))) {
            // Digits past the limit are still consumed, so they do not show up as text.
            if (digits++ < kMaxDigits) param = param * 10 + (in[pos] - '0');
            hasParam = true;
            ++pos;
        }
        if (negative) param = -param;
        // One space ends a control word and is not text; a second one would be.
        if (pos < in.size() && in[pos] == ' ') ++pos;
        apply(word, hasParam, param);
    }

    void apply(std::string_view word, bool hasParam, long long param) {
        // A bare word or a nonzero parameter switches on, zero switches off: \b and \b1 start
        // bold, \b0 ends it.
        bool on = !hasParam || param != 0;
        GroupState &s = state();
        if (isSkippedDestination(word)) {
            // Text gathered before the destination word is still visible text, so it is inserted
            // before the group is hidden.
            flush();
            s.skipped = true;
            return;
        }
        if (word == "par" || word == "sect" || word == "page") return paragraph();
        if (word == "line") return emitText(0x2028);
        if (word == "tab") return emitText(u'\t');
        if (word == "bin") return skipBinary(hasParam ? param : 0);
        if (word == "u") return unicode(param);
        if (word == "uc") {
            s.unicodeSkip = int(param < 0 ? 0 : param > 10 ? 10 : param);
            return;
        }
        if (word == "emdash") return emitText(0x2014);
        if (word == "endash") return emitText(0x2013);
        if (word == "bullet") return emitText(0x2022);
        if (word == "lquote") return emitText(0x2018);
        if (word == "rquote") return emitText(0x2019);
        if (word == "ldblquote") return emitText(0x201C);
        if (word == "rdblquote") return emitText(0x201D);
        if (word == "emspace" || word == "enspace") return emitText(u' ');

        bool bold = s.bold, italic = s.italic, underline = s.underline, strike = s.strike;
        int halfPoints = s.halfPoints;
        if (word == "b") bold = on;
        else if (word == "i") italic = on;
        else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "ulth")
            underline = on;
        else if (word == "ulnone") underline = false;
        else if (word == "strike") strike = on;
        else if (word == "fs") {
            // A missing or out-of-range size keeps the current one.
            if (hasParam && param > 0 && param <= kMaxFontHalfPoints) halfPoints = int(param);
        } else if (word == "plain") {
            bold = italic = underline = strike = false;
            halfPoints = 0;
        } else {
            return; // unknown words change nothing
        }
        if (bold == s.bold && italic == s.italic && underline == s.underline &&
            strike == s.strike && halfPoints == s.halfPoints)
            return;
        // The buffered text was read under the old format and must be inserted before the state
        // changes. The reference s stays valid, since flush() does not touch the group stack.
        flush();
        s.bold = bold;
        s.italic = italic;
        s.underline = underline;
        s.strike = strike;
        s.halfPoints = halfPoints;
    }

    void unicode(long long value) {
        // Values above 32767 are written as negative 16-bit numbers: -4064 becomes 61472, U+F020.
        // Anything still outside 0 to 65535 shows nothing, but its fallback is skipped all the
        // same.
        if (value < 0) value += 65536;
        if (value >= 0 && value <= 0xFFFF) emitText(char16_t(value));
        pendingSkip = state().unicodeSkip;
    }

    void skipBinary(long long count) {
        if (count <= 0) return;
        // The raw bytes may contain braces or backslashes, so they are jumped over unparsed; a
        // count beyond the input stops at its end.
        size_t left = in.size() - pos;
        pos += size_t(count) < left ? size_t(count) : left;
    }

    // A view only: the input string must outlive the reader.
    std::string_view in;
    size_t pos = 0;
    QTextCursor cursor;
    std::vector<GroupState> groups;
    QString pending;
    int pendingSkip = 0;
};

// ---- Writing ------------------------------------------------------------------

void appendEscaped(std::string &out, const QString &text) {
    for (QChar qc : text) {
        char16_t ch = qc.unicode();
        if (ch == u'\\' || ch == u'{' || ch == u'}') {
            out += '\\';
            out += char(ch);
        } else if (ch == u'\t') {
            out += "\\tab ";
        } else if (ch == 0x2028 || ch == u'\n') {
            out += "\\line ";
        } else if (ch == 0x00A0) {
            out += "\\~";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += char(ch);
        } else if (ch >= 0x80) {
            out += "\\u" + std::to_string(int(int16_t(ch))) + "?";
        }
        // other control characters carry nothing a comment shows
    }
}

// The format of a run as the writer compares it.
struct RunFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 0;
    bool operator==(const RunFormat &) const = default;
};

RunFormat runFormatOf(const QTextCharFormat &format, int defaultHalfPoints) {
    RunFormat f;
    // Weights between normal and bold also count as bold, as RTF has only on and off.
    f.bold = format.fontWeight() > QFont::Normal;
    f.italic = format.fontItalic();
    f.underline = format.fontUnderline();
    f.strike = format.fontStrikeOut();
    double points = format.fontPointSize();
    // Rounds to the nearest half-point, so 10.3 points gives 21. A run without a point size takes
    // the default, so it compares equal to unformatted text.
    f.halfPoints = points > 0 ? int(points * 2 + 0.5) : defaultHalfPoints;
    return f;
}

void appendFormatChange(std::string &out, const RunFormat &from, const RunFormat &to) {
    bool changed = false;
    auto word = [&](const char *text) {
        out += text;
        changed = true;
    };
    if (from.bold != to.bold) word(to.bold ? "\\b" : "\\b0");
    if (from.italic != to.italic) word(to.italic ? "\\i" : "\\i0");
    if (from.underline != to.underline) word(to.underline ? "\\ul" : "\\ulnone");
    if (from.strike != to.strike) word(to.strike ? "\\strike" : "\\strike0");
    if (from.halfPoints != to.halfPoints && to.halfPoints > 0) {
        out += "\\fs" + std::to_string(to.halfPoints);
        changed = true;
    }
    // One space ends the last word, as in "\b\fs24 "; without it, following letters or digits
    // would join the word. When nothing changed, a space would be read as text.
    if (changed) out += ' ';
}

} // namespace

bool isRtfText(const char *text) {
    // strncmp stops at the terminator of a shorter text, which then simply does not match.
    return text && std::strncmp(text, "{\\rtf", 5) == 0;
}

void readRtf(const std::string &rtf, QTextDocument *document) {
    if (!document) return;
    RtfReader reader(rtf, document);
    reader.run();
}

std::string writeRtf(const QTextDocument *document) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil ";
    if (!document) return out + ";}}}";
    QString face = document->defaultFont().family();
    // A semicolon ends the name in the font table, so one inside the name would cut it short.
    face.remove(u';');
    appendEscaped(out, face);
    out += ";}}";
    double defaultPoints = document->defaultFont().pointSizeF();
    // A font sized in pixels reports a point size of -1; the default is then 0 and no \fs is
    // written.
    int defaultHalfPoints = defaultPoints > 0 ? int(defaultPoints * 2 + 0.5) : 0;
    out += "\\f0";
    if (defaultHalfPoints > 0) out += "\\fs" + std::to_string(defaultHalfPoints);
    out += ' ';
    RunFormat current;
    // The header has already set this size, so runs in the default size need no \fs of their own.
    current.halfPoints = defaultHalfPoints;
    bool first = true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Written between blocks, so three paragraphs give two \par. The newline ends the word and
        // is ignored on reading. The current format carries over, because \par does not reset
        // character formatting.
        if (!first) out += "\\par\n";
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            RunFormat format = runFormatOf(fragment.charFormat(), defaultHalfPoints);
            appendFormatChange(out, current, format);
            current = format;
            appendEscaped(out, fragment.text());
        }
    }
    out += "}";
    return out;
}
