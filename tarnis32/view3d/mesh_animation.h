// The animation sets of a mesh file and the controller that plays one of
// them on track 0: keys sampled at the track's time, in seconds.
#pragma once

#include "platform/gfx3d/math3d.h"

#include <string>
#include <vector>

struct MeshFrame;

template <class T> struct AnimationKey {
    double tick = 0;
    T value;
};

// The keys of one frame in one set; a frame without keys of a kind keeps
// that part of its loaded transformation.
struct AnimationChannel {
    std::string frameName;
    MeshFrame *frame = nullptr; // resolved after loading; null when no frame has the name
    std::vector<AnimationKey<gfx3d::Vector3>> positions, scalings;
    std::vector<AnimationKey<gfx3d::Quaternion>> rotations;
};

struct AnimationSet {
    std::string name;
    double ticksPerSecond = 0;
    double duration = 0; // in ticks; the set loops over it
    std::vector<AnimationChannel> channels;
};

// Files that give no tick rate count this many ticks a second.
constexpr double kDefaultTicksPerSecond = 4800;

class AnimationController {
public:
    std::vector<AnimationSet> sets;

    int setCount() const { return int(sets.size()); }
    // Puts a set on track 0; the track's time stays.
    void setTrackAnimationSet(int index);
    int trackSet() const { return track_; }
    // Moves the track on by seconds and poses the frames the set animates.
    void advanceTime(double seconds);
    // Back to time 0 (the pose follows at the next advance).
    void resetTime() { time_ = 0; }
    double time() const { return time_; }

    // The transformation of one channel at a time in seconds.
    static gfx3d::Matrix sample(const AnimationChannel &channel, const AnimationSet &set, double seconds,
                                const gfx3d::Matrix &fallback);

private:
    int track_ = -1;
    double time_ = 0;
};

// Points every channel at the frame of its name (depth first, case-sensitive).
void bindAnimationChannels(AnimationController &controller, MeshFrame &root);
