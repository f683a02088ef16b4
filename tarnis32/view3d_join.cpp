// The 3D views joined to the program: the block windows open, close and
// resize their views, display painting draws their faces into printers and
// images, and the views take the diagram font. The windows' layer below
// knows nothing of the program's block windows.
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/view3d/plot3d_block.h"
#include "tarnis32/view3d/scene3d_blocks.h"
#include "tarnis32/view3d/ui/view3d_windows.h"
#include "tarnis32/view3d/view3d.h"

namespace {

bool joinView3DWindows() {
    installView3DWindows();
    const View3DBlockWindowOps ops = view3DBlockWindowOps();
    BlockWindowHooks &hooks = blockWindowHooks();
    hooks.open3DView = ops.open;
    hooks.close3DView = ops.close;
    hooks.reset3DView = ops.reset;
    setDisplayPainter(kKindAnimation3DBlock, ops.paintFace);
    setDisplayPainter(kKindPlot3DBlock, ops.paintFace);
    view3DPlatform().defaultLogFont = [] { return static_cast<const LOGFONT *>(getDefaultLogFont()); };
    setView3DFontMaker(qtFontFromLogFont);
    return true;
}

const bool view3DWindowsJoined = joinView3DWindows();

} // namespace
