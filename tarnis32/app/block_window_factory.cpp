#include "tarnis32/app/block_window_factory.h"

void registerBlockWindowClasses() {}
TnWindow createBlockWindow(const char *, const char *, uint32_t, int, int, int, int, TnWindow) {
    return nullptr;
}
void attachBlockWindow(TnWindow, Node *, const char *) {}
