// The Tarnis program: starts the application. With -b and -r, or without a
// display, it runs the diagram without a window and prints the final output
// values of its blocks.
#include "tarnis32/app/application.h"

#include <cstdio>
#include <cstring>

extern "C" const char *tarnisVersion(void);

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tarnis %s\n", tarnisVersion());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage();
            return 0;
        }
    }
    return runTarnisProgram(argc, argv);
}
