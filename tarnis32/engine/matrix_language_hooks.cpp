/*
 * Swaps function pointers between the engine and the matrix-expression language: the engine's
 * signal and parameter readers go into the language's links, and the language's services into four
 * separate tables. It only assigns, so repeating it changes nothing.
 */
#include "tarnis32/engine/matrix_language_hooks.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/sim/expr/mat_expression.h"

void installMatrixLanguage() {
    MatEngineLinks &links = matEngineLinks();
    links.signalToDouble = signalToDouble;
    links.paramField = getNodeParamField;
    const MatLanguageServices services = matLanguageServices();
    cintSetMatrixLiteralReader(services.literalReader);
    setMatrixExpressionTest(services.parameterFieldTest);
    matrixSizingSources().paramTextMatrixSize = services.paramTextMatrixSize;
    orderingHooks().isMatrixLanguageName = services.isMatrixLanguageName;
}
