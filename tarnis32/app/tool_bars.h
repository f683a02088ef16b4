// The nine tool bars of the main window: their ids, titles and buttons, the
// block palettes' buttons and the blocks they make, the row they dock in by
// default, and the pictures of their buttons.
#pragma once

#include <QIcon>

#include <span>

// One bar. index is the bar's place in the frame's list (toolBar(index)).
struct ToolBarDesc {
    int id;
    const char *title;
    int index;
    std::span<const int> buttons; // 0: a separator
};

enum : int {
    ID_PALETTE_FIRST = 529,
    ID_PALETTE_LAST = 583,
    ID_USER_BUTTON_FIRST = 484,
    ID_USER_BUTTON_SLOTS = 30, // ids 484 to 513
    ID_USER_BUTTON_RESERVED_LAST = 523,
    TOOL_BAR_COUNT = 9,
};

// The bars in their creation order.
std::span<const ToolBarDesc> toolBarDescs();
// The bar of a frame index or of a bar id, or null.
const ToolBarDesc *toolBarByIndex(int index);
const ToolBarDesc *toolBarById(int id);
// The frame indexes in the default row, left to right.
std::span<const int> defaultToolBarRow();

// The built-in block a palette button makes (529 to 583), or null.
const char *paletteBlockName(int id);
bool isPaletteCommand(int id);

// The picture of a button: a block palette's shows the block's face as the
// block painter draws it; the Main and Sim Control bars take the desktop's
// icon theme, else the style's icons.
QIcon paletteIcon(const char *blockName);
QIcon commandIcon(int id);
