// The library's own entry points: start-up, the block menu, the About box
// and the matrix helpers exported under the host's names (bound inside the
// library by -Bsymbolic).
#include "blocksets/tessera/tessera.h"

// Expands to code supplied by the host's headers, so it has to stay outside the unnamed namespace
// and the functions below.
TNX_DECLARE_INTERFACE_VERSION;

namespace {

TnWindow mainWindow = nullptr;

// Each block row gives the menu name, the base name of its exported functions, the input and
// output counts and the record size. Counts must agree with the block's BlockInfo: matrixMerge has
// 2 and 1 here and in mergeInfo. The row of nulls ends the table, because setUserBlockMenu
// receives no length.
USER_MENU_ITEM menu[] = {
    {"&Blocks", "Tessera", -2, 0, 0, nullptr},
    {"Matrix Operation", "Tessera", -1, 0, 0, nullptr},
    {"eigenvalues", "Eigen", 1, 4, int32_t(sizeof(tessera::EigenRecord)), "Calculate Eigenvalues and Eigenvectors"},
    {"linearSolve", "LinearSolve", 1, 1, int32_t(sizeof(tessera::LinearSolveRecord)), "Solve a System of Linear Equations"},
    {"matrixConst", "ConstMatrix", 0, 1, int32_t(sizeof(tessera::ConstMatrixRecord)), "Matrix Input"},
    {"matrixIn", "GridControl", 0, 1, int32_t(sizeof(tessera::GridRecord)), "Matrix Input"},
    {"matrixMerge", "Merge", 2, 1, int32_t(sizeof(tessera::MergeRecord)), "Merge Two Matrices"},
    {"matrixOut", "GridOut", 1, 0, int32_t(sizeof(tessera::GridRecord)), "Matrix Output"},
    {"matrixSize", "MatSize", 1, 2, int32_t(sizeof(tessera::MatSizeRecord)), "Matrix Dimensions"},
    {"meanSmooth", "MeanSmooth", 1, 1, int32_t(sizeof(tessera::MeanSmoothRecord)), "Calculate Mean Average of the Input Signal"},
    {"medianSmooth", "MedianSmooth", 1, 1, int32_t(sizeof(tessera::MedianSmoothRecord)), "Calculate Median Average of the Input Signal"},
    {"polyFit", "PolyFit", 3, 2, int32_t(sizeof(tessera::PolyFitRecord)), "Calculate Polynomial Coefficients"},
    {"polyRoots", "polyroots", 1, 2, int32_t(sizeof(tessera::PolyRootsRecord)), "Calculate Roots of a Polynome"},
    {"splineFit", "SplineFit", 3, 1, int32_t(sizeof(tessera::SplineFitRecord)), "Calculate Spline"},
    {"vectorSort", "VectorSort", 1, 1, int32_t(sizeof(tessera::VectorSortRecord)), "Sort Input Vector"},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

} // namespace

extern "C" {

TNAPI MATRIX *matDecl(int rows, int cols) { return tessera::matrixDecl(rows, cols); }
TNAPI MATRIX *matReDecl(MATRIX *m, int rows, int cols) { return tessera::matrixReDecl(m, rows, cols); }

// A host older than interface version 70 gets no menu.
TNAPI int32_t tnxInit(void) {
    // The version test comes before the other calls, so a refused start leaves no dialogs
    // registered and no menu set.
    if (tarnisRequest(TRQ_GET_VERSION, nullptr, 0) < 70) return -1;
    tessera::registerDialogs();
    // The table has static storage, so the pointer stays valid after this function returns.
    setUserBlockMenu(menu);
    return 0;
}

// The window handle arrives in lParam as an integer. Other codes change nothing, and the result is
// 0 either way.
TNAPI intptr_t tnxEvent(int code, intptr_t, intptr_t lParam) {
    if (code == WM_TNX_WINDOW_HANDLE) mainWindow = reinterpret_cast<TnWindow>(lParam);
    return 0;
}

// Shows the box on the command itself; the create event only answers with TBF_MENU_ONLY, and other
// codes get 0.
TNAPI intptr_t aboutEvent(TnWindow, int code, intptr_t, intptr_t) {
    if (code == WM_COMMAND) {
        mBox(MB_OK | MB_ICONINFORMATION, "Tessera matrix and data block set\nVersion 1.0");
        return -2;
    }
    if (code == WM_TNX_CREATE) return TBF_MENU_ONLY;
    return 0;
}

} // extern "C"
