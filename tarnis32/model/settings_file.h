// The program's own section ("Tarnis") of its settings file "tarnis.ini"
// (the program's profile, platform/core/ini_profile.h: by default
// $XDG_CONFIG_HOME/tarnis/tarnis.ini), and the command strings that other
// programs may send.
//
// Values are texts: integers in decimal, hexadecimal integers as "0x" and
// lower-case digits, reals with "%.6g" (always with a decimal point,
// whatever the user's locale). The readers never show messages.
#pragma once

// The section every key below belongs to.
constexpr const char *kIniSection = "Tarnis";

// The key's text into out (room for size bytes, cut to fit) and its length;
// 0 (out empty) when the key is missing or empty.
int readIniString(const char *key, char *out, int size);
// Read the key's text (32 characters, 64 for reals) and convert it: decimal
// (reading stops at the first non-digit), a byte the same way, hexadecimal
// with or without "0x", a real. 1 when the key had a value; otherwise 0 with
// the target left as it was, so the caller's default stays.
int readIniInt(const char *key, int *out);
int readIniByte(const char *key, char *out);
int readIniHex(const char *key, int *out);
int readIniDouble(const char *key, double *out);

// Write the key; 1 on success, 0 when the file could not be written. A null
// text deletes the key.
int writeIniString(const char *key, const char *text);
int writeIniInt(const char *key, int value);
int writeIniHex(const char *key, int value);
int writeIniDouble(const char *key, double value);

// ---- Command strings ------------------------------------------------------------

// The main-window command of a command string ("File.Save", case-insensitive);
// 0 when the text is not one.
int commandStringId(const char *text);
// Posts the command of the matching command string to the main window and
// returns 1; 0 when the text is not one.
int execCommandString(const char *text);

// The main window's command queue, installed by the application. Unset: the
// command is not posted anywhere (a batch run has no main window).
using PostCommandFn = void (*)(int command);
void setMainCommandPoster(PostCommandFn post);
