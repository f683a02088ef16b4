// The trace markers of plots and their marker combo boxes: twelve shapes
// drawn centred on a point with the selected pen and brush.
#pragma once

namespace tn::ui {
class DrawContext;
}

enum : int { kMarkerCount = 12 };

// Draws marker code (1 circle ... 12 filled down triangle; 0 and codes
// above 12 nothing) centred on (x, y); the current position ends at (x, y).
void drawMarker(tn::ui::DrawContext *dc, int x, int y, int code);
