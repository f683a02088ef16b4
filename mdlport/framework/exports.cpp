// The diagram-filter entry points. No exception leaves them.
#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/translator.h"

#include <filesystem>

TNX_DECLARE_INTERFACE_VERSION;

// One expression for callers outside the library, in an empty scope.
namespace {
// The one expression shared by the four MExpression entry points: ParseMExpression has to fill it
// before its dimensions or value are asked for.
mdl::MExpression &exportedExpression() {
    static mdl::MExpression expression;
    return expression;
}
} // namespace

extern "C" {

TNAPI const char *filterInit(TnWindow) {
    return "Simulink Model (*.mdl)|*.mdl|";
}

TNAPI int filterEvent(TnWindow, int event, void *data, const char *) {
    // The earlier status pointer is dropped at every event, so only a begin event that brings data
    // leaves one kept.
    mdl::FilterStatusAccess::keep(nullptr);
    if (event == WM_TNX_FILTER_BEGIN && data) {
        auto *status = static_cast<FilterStatus *>(data);
        mdl::FilterStatusAccess::keep(status);
        status->converted = status->partiallyConverted = status->replaced = 0;
    }
    return 0;
}

TNAPI int readFile(const char *path) {
    try {
        // This overload reports a file system failure through ec instead of throwing; the path is
        // then empty, as for a null argument, and so are directory and stem.
        std::error_code ec;
        std::filesystem::path model = path ? std::filesystem::absolute(path, ec) : "";
        mdl::modelDirectory() = model.parent_path().string();
        mdl::modelStem() = model.stem().string();
        mdl::ModelTranslator translator;
        return translator.translate() ? 1 : 0;
    } catch (...) {
        // The container outlives this call, so the items of a broken-off translation are removed
        // here.
        mdl::SystemContainer::instance().clear();
        return 0;
    }
}

TNAPI void ParseMExpression(const char *text, int *position) {
    // A local stands in for the caller's position, which may be null; it is written back after a
    // failure too.
    int at = position ? *position : 0;
    try {
        mdl::MExprParser().parsePrefix(text ? text : "", at, exportedExpression());
    } catch (...) {
        exportedExpression().clear();
    }
    if (position) *position = at;
}

// Rows and columns, as a plain record.
struct MDimensions {
    int rows;
    int columns;
};

TNAPI MDimensions CheckDimMExpression() {
    try {
        mdl::DimensionPair d = exportedExpression().checkDimensions(nullptr);
        return {d.rows, d.columns};
    } catch (...) {
        // The same pair as unknownDimensions, so callers see a failure as an unknown size.
        return {0, -1};
    }
}

TNAPI const double *EvaluateMExpression() {
    try {
        return exportedExpression().evaluate(nullptr);
    } catch (...) {
        return nullptr;
    }
}

TNAPI void ClearMExpression() {
    exportedExpression().clear();
}

TNAPI void setNodePos(Node *node, int x, int y) {
    mdl::setNodePos(node, x, y);
}

} // extern "C"
