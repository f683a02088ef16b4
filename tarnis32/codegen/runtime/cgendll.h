/* Declarations of generated user blocks and simulation objects: the
   signal descriptions of a generated block's ports and its entry points. */
#ifndef TARNIS_CGENDLL_H
#define TARNIS_CGENDLL_H

#include "cgen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SIGNAL {
    int32_t type;
    union {
        CGDOUBLE d;
        CGLONG l;
        MATRIX *m;
    } u;
} SIGNAL;

typedef struct EVENT_FUNC_TAB {
    intptr_t (*event)(void *block, int code, intptr_t a, intptr_t b);
    void *params;
} EVENT_FUNC_TAB;

#define TBF_HAS_STATE 0x0001

#ifdef __cplusplus
}
#endif
#endif
