// The block conversion pop-ups of a right-click: the Blocks menu's
// "Boolean" pop-up for logic and comparison blocks and its "Signal
// Producer" pop-up for the sources; the block chosen there replaces the
// clicked one.
#pragma once

#include "tnuser.h"

#include <functional>

class QMenu;
class QPoint;
struct MenuItem;

// A pop-up of the model's menu tree as a menu (items with their block
// command ids; entries named in greyed are shown greyed).
QMenu *makeConversionMenu(const MenuItem *popup, std::initializer_list<const char *> greyed);
// The pop-up at a global point; the command id chosen, 0 for none.
int trackBooleanMenu(const QPoint &globalPoint);
int trackSignalProducerMenu(const QPoint &globalPoint);

// Kinds whose Ctrl+right-click offers a conversion pop-up: 1 Boolean, 2
// Signal Producer, 0 neither.
int conversionMenuOf(const Node *node);

// How a shown pop-up is answered; by default the user picks from it.
using ConversionMenuRunner = std::function<int(QMenu *menu, const QPoint &globalPoint)>;
void setConversionMenuRunner(ConversionMenuRunner runner);
