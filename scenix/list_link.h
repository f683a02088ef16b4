// The links of a circular doubly linked list with a head sentinel, first in
// every node, route and prototype record. An empty list's head points to
// itself; walks stop at the element whose head byte is 1.
#pragma once

#include <cstdint>

struct ListLink {
    uint8_t head = 0;
    ListLink *prev = this;
    ListLink *next = this;

    ListLink() = default;
    ListLink(const ListLink &) = delete;
    ListLink &operator=(const ListLink &) = delete;

    void makeHead() { head = 1, prev = next = this; }
    bool linked() const { return next != this; }
    void unlink() {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    // Links this element in front of position (at the end when position is
    // a list's head).
    void linkBefore(ListLink *position) {
        prev = position->prev;
        next = position;
        position->prev->next = this;
        position->prev = this;
    }
};

// Walks the elements of the list with head h as T.
template <class T> struct ListRange {
    ListLink *h;
    struct It {
        ListLink *p;
        T *operator*() const { return static_cast<T *>(p); }
        It &operator++() {
            p = p->next;
            return *this;
        }
        bool operator!=(const It &o) const { return p != o.p; }
    };
    It begin() const { return {h->next}; }
    It end() const { return {h}; }
};
