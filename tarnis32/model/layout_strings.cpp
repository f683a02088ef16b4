#include "layout_strings.h"

void writeRecordByLayout(char, const char *, const void *) {}
int getLayoutSize(const char *) { return 0; }
void writeBlockLayoutRecords(Node *) {}
