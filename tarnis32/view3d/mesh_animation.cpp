/*
 * Plays one animation set at a time by writing sampled transformations into the frames of a mesh.
 * advanceTime moves the clock and samples each channel that has a frame; sample turns seconds into
 * ticks, wraps them at the set's duration and blends the two neighbouring keys of each kind. Parts
 * without keys come from the frame's saved transformation rather than its current one, so repeated
 * posing does not drift. Channels hold plain pointers into the frame tree, so
 * bindAnimationChannels has to run before playing and again whenever the tree is replaced.
 */
#include "tarnis32/view3d/mesh_animation.h"

#include "tarnis32/view3d/mesh_hierarchy.h"

#include <algorithm>
#include <cmath>

using namespace gfx3d;

namespace {

// The two keys around tick and how far between them (keys sorted by tick).
template <class T> bool bracket(const std::vector<AnimationKey<T>> &keys, double tick, const T **a, const T **b, float *t) {
    // False leaves the outputs untouched, which is how sample keeps the fallback for this kind of
    // key.
    if (keys.empty()) return false;
    if (keys.size() == 1 || tick <= keys.front().tick) {
        *a = *b = &keys.front().value;
        *t = 0;
        return true;
    }
    // From the last key on its value is held. This also ensures that the search below finds a
    // later key.
    if (tick >= keys.back().tick) {
        *a = *b = &keys.back().value;
        *t = 0;
        return true;
    }
    // Finds the first key later than tick. Since tick lies after the first key and before the
    // last, both neighbours exist: with keys at 0, 10 and 30, tick 15 falls between 10 and 30 with
    // t = 5 / 20 = 0.25.
    auto after = std::upper_bound(keys.begin(), keys.end(), tick,
                                  [](double v, const AnimationKey<T> &k) { return v < k.tick; });
    auto before = after - 1;
    double span = after->tick - before->tick;
    *a = &before->value;
    *b = &after->value;
    *t = span > 0 ? float((tick - before->tick) / span) : 0.0f;
    return true;
}

Vector3 lerp(const Vector3 &a, const Vector3 &b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

MeshFrame *findFrame(MeshFrame &frame, const std::string &name) {
    if (frame.name == name) return &frame;
    for (auto &child : frame.children)
        if (MeshFrame *f = findFrame(*child, name)) return f;
    return nullptr;
}

// A transformation taken apart into scale, rotation and translation
// (for channels that animate only some of them).
void decompose(const Matrix &m, Vector3 *scale, Quaternion *rotation, Vector3 *translation) {
    *translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
    Vector3 rows[3];
    for (int r = 0; r < 3; ++r) {
        rows[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
        // The length of a row is the scale along that axis; dividing by it leaves a pure rotation.
        // A row of length 0 stays as it is to avoid dividing by zero.
        float len = vec3Length(rows[r]);
        (&scale->x)[r] = len;
        if (len > 0) rows[r] = {rows[r].x / len, rows[r].y / len, rows[r].z / len};
    }
    // Rotation matrix (row-vector form) back to a quaternion.
    float r00 = rows[0].x, r01 = rows[0].y, r02 = rows[0].z;
    float r10 = rows[1].x, r11 = rows[1].y, r12 = rows[1].z;
    float r20 = rows[2].x, r21 = rows[2].y, r22 = rows[2].z;
    float trace = r00 + r11 + r22;
    Quaternion q;
    // Each branch divides by a term built from the largest component, so s stays well away from 0.
    // A half turn about x has the diagonal 1, -1, -1 and trace -1: the second branch gets s =
    // sqrt(4) * 2 = 4 and the quaternion (1, 0, 0, 0).
    if (trace > 0) {
        float s = std::sqrt(trace + 1) * 2;
        q = {(r12 - r21) / s, (r20 - r02) / s, (r01 - r10) / s, s / 4};
    } else if (r00 > r11 && r00 > r22) {
        float s = std::sqrt(1 + r00 - r11 - r22) * 2;
        q = {s / 4, (r01 + r10) / s, (r20 + r02) / s, (r12 - r21) / s};
    } else if (r11 > r22) {
        float s = std::sqrt(1 + r11 - r00 - r22) * 2;
        q = {(r01 + r10) / s, s / 4, (r12 + r21) / s, (r20 - r02) / s};
    } else {
        float s = std::sqrt(1 + r22 - r00 - r11) * 2;
        q = {(r20 + r02) / s, (r12 + r21) / s, s / 4, (r01 - r10) / s};
    }
    *rotation = quaternionNormalize(q);
}

} // namespace

// An index outside the sets gives -1: the frames are no longer posed, though the clock still runs.
void AnimationController::setTrackAnimationSet(int index) { track_ = index >= 0 && index < setCount() ? index : -1; }

void AnimationController::advanceTime(double seconds) {
    // Zero or negative seconds leave the clock alone but still pose the frames, so advancing by 0
    // after resetTime shows the starting pose.
    if (seconds > 0) time_ += seconds;
    if (track_ < 0) return;
    const AnimationSet &set = sets[size_t(track_)];
    for (const AnimationChannel &channel : set.channels)
        if (channel.frame) channel.frame->transformation = sample(channel, set, time_, channel.frame->saved);
}

Matrix AnimationController::sample(const AnimationChannel &channel, const AnimationSet &set, double seconds,
                                   const Matrix &fallback) {
    double rate = set.ticksPerSecond > 0 ? set.ticksPerSecond : kDefaultTicksPerSecond;
    double tick = seconds * rate;
    // Loops the set: half a second at 4800 ticks a second is tick 2400, which a duration of 2000
    // wraps to 400. With a duration of 0 the last keys are held instead.
    if (set.duration > 0) tick = std::fmod(tick, set.duration);
    Vector3 scale, translation;
    Quaternion rotation;
    decompose(fallback, &scale, &rotation, &translation);
    const Vector3 *a, *b;
    const Quaternion *qa, *qb;
    float t;
    if (bracket(channel.scalings, tick, &a, &b, &t)) scale = lerp(*a, *b, t);
    if (bracket(channel.rotations, tick, &qa, &qb, &t)) rotation = quaternionSlerp(*qa, *qb, t);
    if (bracket(channel.positions, tick, &a, &b, &t)) translation = lerp(*a, *b, t);
    // With row vectors the left factor acts first, so the scale follows the frame's own axes. The
    // translation is written in afterwards and is neither scaled nor rotated.
    Matrix m = matrixMultiply(matrixScaling(scale.x, scale.y, scale.z), matrixRotationQuaternion(rotation));
    m.m[3][0] = translation.x, m.m[3][1] = translation.y, m.m[3][2] = translation.z;
    return m;
}

void bindAnimationChannels(AnimationController &controller, MeshFrame &root) {
    for (AnimationSet &set : controller.sets)
        for (AnimationChannel &channel : set.channels) channel.frame = findFrame(root, channel.frameName);
}
