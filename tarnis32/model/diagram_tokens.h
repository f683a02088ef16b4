// The small readers and writers of the diagram file and the data files:
// separators, integers, reals (with the spellings of infinity and
// not-a-number, times of day and a settable decimal point), quoted strings,
// flag texts, coefficient and point lists in text, and the coordinate
// helpers. The stream readers work on a file slot (slot 0 for the plain
// forms); each leaves the character that ended its token as the character
// read last, so the caller can tell whether more fields follow (','), the
// record ends (end of line) or a sub-field starts ('@', '.', '<').
//
// Numbers are read and written in the C form whatever the user's locale;
// the process locale is never switched.
#pragma once

#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/vector_helpers.h"
#include "tnuser.h"

#include "platform/core/file_io.h"

enum {
    WORK_TEXT_SIZE = 8000,     // shared buffer of quoted texts and formatted lists
    BLOCK_FLAG_TEXT_SIZE = 32, // the text between '<' and '>' after a block record
    NUMBER_TEXT_SIZE = 64,     // characters of one real number, sign included
    READ_CHUNK_SIZE = 8388608, // largest single read of readFileChunked
};

// ---- State of the readers --------------------------------------------------

// Makes c the decimal point of data files and of parseDecimal, keeping the
// previous one for restoreDataDecimalPoint (one level). '.' at start-up.
void setDataDecimalPoint(char c);
void restoreDataDecimalPoint();
char getDataDecimalPoint();

// The numeric convention of data-file writers: "nld" a decimal comma, "usa"
// the point. Only this setting changes; the C run time's locale is left
// alone. Safe from any thread.
void setNumericLocaleNld();
void setNumericLocaleUsa();
// ',' after setNumericLocaleNld, else '.'.
char getNumericDecimalPoint();

// The name of the file being read, named by every message about a bad token;
// null or "" for none (the messages then name only the line).
void setTokenFileName(const char *name);
const char *getTokenFileName();

// Starts the count of bad-token warnings afresh (the start of each read).
void resetBadTokenCount();
// Warns about a malformed token (what: "string const", "block flag", ...)
// at the current line of slot 0: the first three times in full, the fourth
// time as the last warning, later not at all.
void reportBadToken(const char *what);

// The shared work buffer (WORK_TEXT_SIZE bytes); the list formatters below
// and the diagram reader's block text use it.
char *getWorkText();

// Grid cell in pixels (the canvas font's character cell); 8 x 8 until the
// canvas sets it. Sizes below 1 are taken as 1.
void setGridCellSize(int width, int height);

// ---- Character-stream readers ------------------------------------------------

// The first character that is not a blank, tab, CR, LF or '|', consumed.
// One ',' is skipped too: the character after it is returned as it is, even
// a separator or another ',' (so ",," is seen as an empty field). -1 at the
// end of the file.
int fskipSeparators(FileSlot *slot);
int skipSeparators();

// Skips separators, then an optional '-' and decimal digits; the first
// non-digit is consumed. No digits give 0. Wraps at 32 bits.
int freadInt(FileSlot *slot);
int readInt();
// readInt through the exported character reader.
extern "C" TNAPI int getInt(void);
// Skips separators; "0x" or "0X" and hexadecimal digits give their value
// (the first other character consumed), anything else the decimal integer
// as readInt reads it from that first character on.
int readIntOrHex();

// Skips n lines of slot 0 (each up to and including its LF, or to the end);
// the last character read (-1 at the end; the last character before the
// position when n < 1).
int skipLines(int n);
// Skips to and including the next LF, or to the end of the file.
void skipLine();

// Reads one real of a data file or diagram file from slot into *out:
// - an empty field (a ',' or the line end right after a ',') stores 0;
// - "--" stores nothing, gives 0 and leaves both characters unread;
// - "0x" and hexadecimal digits (not after a sign) give a 32-bit integer;
// - decimal digits with the data decimal point and an exponent (E, e, D or
//   d), at most NUMBER_TEXT_SIZE characters: further digits stay unread;
// - infinity and not-a-number as the old run time spelled them (1.#INF,
//   -1.#INF, 1.#IND, 1.#QNAN, NAN) or as the C library does ("inf",
//   "infinity", "nan", any case, with a sign) are stored as such and shown in
//   the status bar;
// - in time mode, "h:m:s" and "m:s" give seconds.
// The stop character is left unread. 1 when a value was stored; 0 when none:
// "--", the end of the file, or another character, which stays consumed
// and is reported with the file and the line.
int freadDataValue(FileSlot *slot, double *out);
// freadDataValue with the time mode on for this one value.
int freadDataValueOrTime(FileSlot *slot, double *out);
// freadDataValue on slot 0.
extern "C" TNAPI int parseFloat(double *out);
// parseFloat's value; 0 when no number was read.
double readDouble();
// 1 when c starts a number: a digit or '.', or a sign followed (in the
// stream, not consumed) by one.
int isNumberStart(FileSlot *slot, int c);

// Consumes one character of slot 0; when it is a double quote, also the rest
// of the quoted text up to and including its closing quote (a backslash
// escapes the character after it), or to the end of the file.
void skipQuotedString();
// Reads a quoted text of slot 0 as writeQuotedString writes it, into out
// (room for n + 1 bytes), at most n characters kept and the rest skipped.
// Each LF is stored as CR LF, "\"" and "\\" as the second character. The
// character '0' in place of the text stands for no text: out is emptied and
// the result is 0. Another first character is reported as a bad
// "string const" and gives 0 with out unchanged. 1 otherwise.
int readQuotedString(char *out, int n);
// Writes at most n characters of text to slot 0 in double quotes, dropping
// the CR of each CR LF and putting a backslash before '"' and '\'; null
// text is written as the character '0'. A LF follows when newline is set.
void writeQuotedString(const char *text, int n, int newline);
// When the character read last from slot 0 is '<': reads up to '>', a LF or
// the end (the stop character consumed) and returns the text, at most 31
// characters kept. Otherwise null.
char *readBlockFlagText();

// Reads n bytes straight from slot 0's file (past its buffer); the bytes
// read, 0 when slot 0 is not on a file.
int readSlotBytes(void *buffer, int n);
// Reads n bytes in reads of at most READ_CHUNK_SIZE bytes until all are
// read, a read gives 0 or fails; the bytes read.
int readFileChunked(IoFile *file, void *buffer, int n);

// ---- Text-cursor parsers -----------------------------------------------------

// An optional '-' and decimal digits; the cursor ends one past the first
// non-digit, or on the terminator. Wraps at 32 bits.
int scanInt(char **cursor);
// Skips blanks and tabs and reads a real in the C form ('.' as the point,
// exponent E, e, D or d, the infinity and not-a-number spellings of
// freadDataValue) into *out, leaving the cursor on the character after it.
// The characters taken, blanks included. At the end of the text: *out = 0
// and 0. On text that is no number: 0, the cursor left, and with report
// the message "Unknown number '...'" with up to 32 characters of it.
int scanDoubleEx(double *out, char **cursor, int report);
// scanDoubleEx with report on.
int scanDouble(double *out, char **cursor);
// From the next '(' on, reads x, one optional ',', and y into out[0] and
// out[1]; the cursor stays behind y. The characters taken; 0 with the
// cursor left when there is no '(', and 0 with the cursor past what was
// read when a number is missing.
int scanPair(double *out, char **cursor);
// 1 when every blank- or tab-separated item is an optional sign, digits
// with at most one '.', and an optional exponent (e or E, optional sign,
// digits); 0 for any other character or a second sign, point or exponent.
int isNumberText(const char *text);
// The number of '(' in text (the pairs of a point list); 0 for null.
int countOpenParens(const char *text);
// Sizes list to the numbers of text after its leading zeros (at least 1,
// the first cleared) and stores those numbers in order. Reading stops at
// text that is no number; entries not read stay 0.
void parseCoefficients(const char *text, DoubleVec *list);
// Text without '(' gives an empty list; otherwise the list is sized to the
// count of '(' and filled with the pairs read, stopping at the first that
// fails; pairs not read are (0, 0).
void parsePairList(const char *text, ComplexVec *list);

// The number formatter of the list texts below (the plots install the
// program's floatToString); null restores the default, "%.14g".
using TokenNumberFormatter = const char *(*)(double);
void setTokenNumberFormatter(TokenNumberFormatter formatter);
// The values, each followed by one blank, in the work buffer, ending before
// the first value that no longer fits whole. An empty or missing list gives
// "1".
const char *formatDoubleList(const DoubleVec *list);
// "(x,y)" of pair[0] and pair[1], in a static buffer.
const char *formatPair(const double *pair);
// The pairs, each followed by one blank, in the work buffer (as
// formatDoubleList); an empty or missing list gives "".
const char *formatPairList(const ComplexVec *list);

// ---- Coordinates ---------------------------------------------------------------

// Every pixel coordinate read from a diagram file passes through these;
// they return it unchanged.
extern "C" TNAPI int scaleOrigX(int x);
extern "C" TNAPI int scaleOrigY(int y);
// Grid cells to pixels: n times the grid cell width or height.
extern "C" TNAPI int snapX(int n);
extern "C" TNAPI int snapY(int n);
