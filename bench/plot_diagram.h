// The diagram both plot-run benchmarks use: eight sine sources integrated
// and shown in eight displays, with a number of plots of eight inputs
// recording the integrators, side by side. PE and PP give 10,000 steps.
#pragma once

#include <cstdio>
#include <string>

inline std::string diagramText(int plots) {
    std::string t = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=10\nPP=0.001\nPI=173\n";
    char line[128];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "N.%d=\"sinusoid\"(0,%d,1)@16x%d\n", 1 + i, i + 1, 16 + 40 * i);
        t += line;
        std::snprintf(line, sizeof line, "N.%d=\"integrator\"(0,0,0)@100x%d\n", 9 + i, 16 + 40 * i);
        t += line;
        std::snprintf(line, sizeof line, "N.%d=\"display\"@200x%d\n", 17 + i, 16 + 40 * i);
        t += line;
    }
    for (int p = 0; p < plots; ++p) {
        // Side by side in rows of four, none covering another.
        std::snprintf(line, sizeof line, "N.%d=\"plot\"@%dx%d@200x150#8,0\n", 25 + p, 300 + 210 * (p % 4),
                      16 + 160 * (p / 4));
        t += line;
    }
    t += "G.0=";
    for (int n = 1; n < 25 + plots; ++n) t += std::to_string(n) + ",";
    t += "\n";
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "I.%d.i1=%d.o1\nI.%d.i1=%d.o1\n", 9 + i, 1 + i, 17 + i, 9 + i);
        t += line;
        for (int p = 0; p < plots; ++p) {
            std::snprintf(line, sizeof line, "I.%d.i%d=%d.o1\n", 25 + p, i + 1, 9 + i);
            t += line;
        }
    }
    return t + "cEOF\n";
}
