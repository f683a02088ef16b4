// The sizes the 3D plot's buffers are made with: samples kept per trace and
// the spacing of waterfall curves.
#pragma once

// Samples kept per trace: one per time step of the run, or the curve buffer
// maximum shared among the inputs when it is set (above 0). At least 1.
int plot3DTraceSamples(double startTime, double endTime, double timeStep, int bufferMaximum, int inputs);

// The depth between neighbouring waterfall curves of samples values each
// when curves are kept, and the depth of the oldest one.
float plot3DWaterfallSpacing(int samples, int curves);
float plot3DWaterfallDepth(int samples, int curves);
