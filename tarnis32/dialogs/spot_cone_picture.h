// The picture of a spot light's cones on the Lighting page of
// "3D Plot Properties": the lamp, the outer cone of angle phi and the
// brighter inner cone of angle theta inside it.
#pragma once

#include <QImage>

// Colours of the picture, for the page and its tests.
constexpr unsigned kSpotConeBackground = 0xFFFFFF; // 0xRRGGBB
constexpr unsigned kSpotConeOuter = 0xFFF4B0;      // the outer cone (phi)
constexpr unsigned kSpotConeInner = 0xFFD800;      // the inner cone (theta)

// The picture in a width x height image.
QImage spotConePicture(int width, int height);
