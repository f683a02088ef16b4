// Diagram passwords: the stored form kept in the records of the diagram, of
// compounds and of embedded diagrams and written in their password fields
// ("Pw", "Mw", "Es"), the check of a typed answer against it, and the
// default password of scrambled files.
//
// The stored form is a salted slow hash (argon2id, libsodium's
// crypto_pwhash_str), so a file never carries a password that can be read
// back, and every character of the password counts. Files written by older
// versions stored at most 10 characters through a reversible substitution
// table; such a stored form is still recognised and checked, so those files
// open with their old password.
#pragma once

#include <cstddef>
#include <string>

enum {
    // Characters of a stored form, the terminator included.
    DIAGRAM_PASSWORD_FIELD_SIZE = 128,
    // Characters of the password the old reversible form keeps.
    LEGACY_PASSWORD_LENGTH = 10,
};

// The text a password field holds while the password dialog builds a new
// password; it is cleared when read and never written.
constexpr const char *kPasswordUnderConstruction = "creating";

// The stored form of a typed password: a hash with its own random salt, so
// two calls give different texts that both check against the password.
// Empty for an empty or null password, and when the hash cannot be made
// (out of memory).
std::string hashDiagramPassword(const char *typed);

// True when typed is the password of the stored form: a hash made by
// hashDiagramPassword, or the old reversible form (compared on the first 10
// characters of typed, as it was made). An empty stored form only matches an
// empty answer.
bool checkDiagramPassword(const char *stored, const char *typed);

// True when the stored form is a hash (not the old reversible form).
bool isHashedDiagramPassword(const char *stored);

// The old reversible form of the first 10 characters of plain, and back.
// Characters '0' to 'z' go through the substitution table; others are kept.
std::string encodeLegacyDiagramPassword(const char *plain);
std::string decodeLegacyDiagramPassword(const char *stored);

// The default password: what an empty password field of a scrambled file
// stands for. "tarnis" until set; null or "" restores that.
void setDefaultDiagramPassword(const char *text);
const char *getDefaultDiagramPassword();
// The stored form of the default password (a hash, made once per setting).
const std::string &defaultDiagramPasswordStored();
