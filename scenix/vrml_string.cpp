/*
 * Comparisons over the stored bytes that answer 0 for a match, so the result is not a truth value,
 * and -1 may mean a refused argument or simply "sorts before".
 */
#include "scenix/vrml_string.h"

#include <cstring>

int VrmlString::compareTo(const char *other) const {
    if (!other) return -1;
    return std::strcmp(text_.c_str(), other);
}

int VrmlString::startsWith(const char *prefix) const {
    if (!prefix) return -1;
    // A text shorter than the prefix differs at its terminator, so no length check is needed.
    return std::strncmp(text_.c_str(), prefix, std::strlen(prefix));
}

int VrmlString::endsWith(const char *suffix) const {
    if (!suffix) return -1;
    size_t n = std::strlen(suffix);
    // Keeps the unsigned subtraction below from wrapping; "Transform" with "form" compares from 9
    // - 4 = 5.
    if (n > text_.size()) return -1;
    return std::strncmp(text_.c_str() + (text_.size() - n), suffix, n);
}

int VrmlString::regionCompare(int pos, const char *other, int otherOffset, int count) const {
    if (!other || pos < 0 || otherOffset < 0 || count < 0) return -1;
    size_t otherLength = std::strlen(other);
    // Widened before adding, so large int arguments cannot overflow the sum.
    if (size_t(pos) + size_t(count) > text_.size() ||
        size_t(otherOffset) + size_t(count) > otherLength)
        return -1;
    return std::strncmp(text_.c_str() + pos, other + otherOffset, size_t(count));
}
