// The Tarnis program.
#include "tnuser.h"

#include <cstdio>
#include <cstring>

extern "C" const char *tarnisVersion(void);

namespace {
void printUsage() {
    std::printf("Tarnis %s - block diagram modelling and simulation\n"
                "usage: tarnis32 [options] [diagram[.tnx]]\n"
                "  -h, --help     show this text\n"
                "  --version      show the version\n"
                "Opening and running diagrams is not available in this build yet.\n",
                tarnisVersion());
}
} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tarnis %s\n", tarnisVersion());
            return 0;
        }
    }
    printUsage();
    return 0;
}
