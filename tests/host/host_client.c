/* A plug-in's view of the program's library: it links against every
   export, and the heap and the version answer through them. */
#include "tnuser.h"

#include <stdio.h>
#include <string.h>

extern const void *const tnExports[];
extern const unsigned tnExportCount;
const char *tarnisVersion(void);

int main(void) {
    unsigned i;
    int faults = 0;
    unsigned char *p;
    for (i = 0; i < tnExportCount; i++)
        if (!tnExports[i]) {
            printf("export %u has no address\n", i);
            faults++;
        }
    p = galloc(100);
    if (!p || gsize(p) != 112) faults++;
    for (i = 0; i < 112; i++)
        if (p[i]) faults++;
    memset(p, 7, 100);
    p = grealloc(p, 1000);
    if (!p || p[99] != 7 || p[100] != 0) faults++;
    if (gfree(p) != 0 || gfree(p) != 1) faults++;
    if (!tarnisVersion() || !tarnisVersion()[0]) faults++;
    if (faults) {
        printf("%d faults\n", faults);
        return 1;
    }
    printf("host API ok: %u exports, version %s\n", tnExportCount, tarnisVersion());
    return 0;
}
