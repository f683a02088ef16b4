// The matrix-expression language: "A*B + C'" read from text against the
// same matrix-library calls made directly, and literals of growing size,
// whose time per element must not grow.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

MATRIX *filled(int n, double seed) {
    MATRIX *m = matDecl(n, n);
    for (int i = 0; i < n * n; ++i)
        m->elements[i] = seed + 0.001 * ((i * 7919) % 1000);
    return m;
}

// A, B and C as matrix variables of the C interpreter.
void defineOperands(int n) {
    cintResetAll();
    installMatrixLanguage();
    const char *names[] = {"A", "B", "C"};
    for (int k = 0; k < 3; ++k)
        cintSetMatrixVar(cintDeclareMatrixVar(names[k]), filled(n, k + 1.0));
}

void BM_ExpressionFromText(benchmark::State &state) {
    int n = int(state.range(0));
    defineOperands(n);
    for (auto _ : state) {
        MATRIX *r = readMatExpressionText("A*B + C'");
        benchmark::DoNotOptimize(r->elements[0]);
        gfree(r);
    }
}
BENCHMARK(BM_ExpressionFromText)->Arg(3)->Arg(100);

void BM_SameCallsDirect(benchmark::State &state) {
    int n = int(state.range(0));
    MATRIX *a = filled(n, 1), *b = filled(n, 2), *c = filled(n, 3);
    for (auto _ : state) {
        MATRIX *product = matDecl(n, n);
        matMul(product, a, b);
        MATRIX *t = matDecl(n, n);
        transpose2(t, c);
        matAdd(product, product, t);
        benchmark::DoNotOptimize(product->elements[0]);
        gfree(t);
        gfree(product);
    }
    gfree(a);
    gfree(b);
    gfree(c);
}
BENCHMARK(BM_SameCallsDirect)->Arg(3)->Arg(100);

// A literal of n elements, ten to a row, as a ".m" data file holds it.
void BM_Literal(benchmark::State &state) {
    long n = long(state.range(0));
    std::string text = "[";
    for (long i = 0; i < n; ++i) {
        text += std::to_string(i % 1000) + ".25";
        text += (i % 10 == 9) ? ";\n" : " ";
    }
    text += "]";
    for (auto _ : state) {
        MATRIX *m = readMatExpressionText(text.c_str());
        benchmark::DoNotOptimize(m->elements[0]);
        gfree(m);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Literal)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
