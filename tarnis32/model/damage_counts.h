// Damage met while the program runs: records the diagram reader refused or
// repaired, and data files that import or map blocks could not use. A batch
// run that met any ends with an exit status of its own.
#pragma once

void noteDiagramDamage();
int diagramDamageCount();
void noteRefusedDataFile();
int refusedDataFileCount();
// Forgets both (tests).
void clearDamageCounts();
