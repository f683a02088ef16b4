/*
 * Keeps two counters for the whole process that callers raise one at a time, read back and can
 * reset together.
 */
#include "tarnis32/model/damage_counts.h"

namespace {
int diagramDamage = 0;
int refusedDataFiles = 0;
} // namespace

void noteDiagramDamage() { ++diagramDamage; }
int diagramDamageCount() { return diagramDamage; }
void noteRefusedDataFile() { ++refusedDataFiles; }
int refusedDataFileCount() { return refusedDataFiles; }

void clearDamageCounts() {
    diagramDamage = 0;
    refusedDataFiles = 0;
}
