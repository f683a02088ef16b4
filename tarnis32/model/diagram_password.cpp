/*
 * Turns a typed password into the text a diagram record stores, and checks later answers against
 * that text. The check sorts stored forms by length and prefix: hashes go to libsodium, which
 * takes salt and cost from the text itself, and anything else is compared through the old
 * substitution. The default password and its hash are shared static state; the hash is made on
 * first request and dropped when the default changes.
 */
#include "tarnis32/model/diagram_password.h"

#include <sodium.h>

#include <cstring>

static_assert(DIAGRAM_PASSWORD_FIELD_SIZE == crypto_pwhash_STRBYTES,
              "a password field holds one libsodium hash string");

namespace {

// The old substitution table: character '0' + i is stored as kTable[i].
constexpr char kFirst = '0';
constexpr char kLast = 'z';
constexpr const char kTable[] =
    "p;B=QAFEN:@lW48K?jtS0`CRoyisbnOYxqwL9vmDfr[ac^uk]26d<ze3g>TZ\\VJU_IM1GP75HhX";
static_assert(sizeof(kTable) - 1 == kLast - kFirst + 1, "one entry per character '0' to 'z'");

constexpr const char *kBuiltinDefaultPassword = "tarnis";

std::string defaultPassword = kBuiltinDefaultPassword;
std::string defaultStored;

// sodium_init gives 1 when the library is already initialised, so only a negative result is
// failure. The static keeps the first outcome, failure included, for the rest of the run.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

char substitute(char c) {
    if (c < kFirst || c > kLast) return c;
    return kTable[c - kFirst];
}

char restore(char c) {
    if (c < kFirst || c > kLast) return c;
    // The searched length leaves out the terminator. A match at index 2 gives '0' + 2 = '2'.
    const char *at = static_cast<const char *>(std::memchr(kTable, c, sizeof(kTable) - 1));
    return at ? char(kFirst + (at - kTable)) : c;
}

} // namespace

std::string hashDiagramPassword(const char *typed) {
    if (!typed || !typed[0] || !sodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, typed, std::strlen(typed), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool isHashedDiagramPassword(const char *stored) {
    if (!stored) return false;
    // The bounded scan keeps a field without a terminator from being read past its end; its length
    // of 128 then fails the test below.
    size_t length = strnlen(stored, DIAGRAM_PASSWORD_FIELD_SIZE);
    // The old form never holds more than 10 characters.
    return length > LEGACY_PASSWORD_LENGTH && length < DIAGRAM_PASSWORD_FIELD_SIZE &&
           std::strncmp(stored, "$argon2", 7) == 0;
}

bool checkDiagramPassword(const char *stored, const char *typed) {
    if (!typed) typed = "";
    if (!stored || !stored[0]) return !typed[0];
    if (isHashedDiagramPassword(stored)) {
        if (!sodiumReady()) return false;
        return crypto_pwhash_str_verify(stored, typed, std::strlen(typed)) == 0;
    }
    // Only the typed side is cut to 10 characters, so a longer stored text never matches here.
    return encodeLegacyDiagramPassword(typed) == stored;
}

std::string encodeLegacyDiagramPassword(const char *plain) {
    std::string out;
    if (!plain) return out;
    for (size_t i = 0; i < LEGACY_PASSWORD_LENGTH && plain[i]; ++i)
        out += substitute(plain[i]);
    return out;
}

std::string decodeLegacyDiagramPassword(const char *stored) {
    std::string out;
    if (!stored) return out;
    for (size_t i = 0; i < LEGACY_PASSWORD_LENGTH && stored[i]; ++i)
        out += restore(stored[i]);
    return out;
}

void setDefaultDiagramPassword(const char *text) {
    std::string wanted = text && text[0] ? text : kBuiltinDefaultPassword;
    if (wanted == defaultPassword) return;
    defaultPassword = wanted;
    // An empty string marks the hash as not yet made. Setting the same password again returns
    // earlier and keeps the existing hash.
    defaultStored.clear();
}

const char *getDefaultDiagramPassword() {
    return defaultPassword.c_str();
}

const std::string &defaultDiagramPasswordStored() {
    // A failed hash leaves the string empty, so the next call tries again.
    if (defaultStored.empty()) defaultStored = hashDiagramPassword(defaultPassword.c_str());
    return defaultStored;
}
