// The state change of a button block under the mouse.
#pragma once

struct Node;

// A press (press 1) or release (press 0) at a point of the block window
// sets the state by the block's hit-test mode; returns the state.
int clickButtonBlock(Node *node, int x, int y, int press);
