/*
 * Runs a mesh read in a forked child process, so that a crash or hang in the parser ends the child
 * and not the program. The child sends back a letter, M or E, and then the serialized mesh or an
 * error text through a pipe; the parent collects this up to a deadline, reaps the child, and
 * checks and rebuilds the mesh. The writing and reading functions handle the same fields in the
 * same order, so a change to one side needs its match on the other. Bone combinations, frame
 * pointers and the bounding sphere are not sent but worked out again after reading.
 */
#include "tarnis32/view3d/mesh_reader_child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gfx3d;

namespace {

// ---- The stream ------------------------------------------------------------------------
// "TNMS", a version, then the materials, the parts, the frame tree and the
// animation sets; counts are 32-bit, values in the program's own layout
// (both ends are this program).

constexpr uint32_t kMagic = 0x534D4E54; // "TNMS"
constexpr uint32_t kVersion = 1;
// Bounds the recursion of getFrame, and with it the stack a stream can use. The root is depth 0,
// so 301 levels pass.
constexpr int kMaxFrameDepth = 300;

// Packs values end to end without alignment, which is why the reader copies them out with memcpy
// instead of casting a pointer.
class Writer {
  public:
    template <class T> void put(const T &value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void putString(const std::string &text) {
        put(uint32_t(text.size()));
        bytes += text;
    }
    // The count comes first, then the elements as one block: three 32-bit indices take 4 + 12 = 16
    // bytes.
    template <class T> void putVector(const std::vector<T> &values) {
        static_assert(std::is_trivially_copyable_v<T>);
        put(uint32_t(values.size()));
        if (!values.empty())
            bytes.append(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
    }
    std::string bytes;
};

// Keeps a reference to the bytes, so the string must outlive the reader. at_ never passes the end,
// which keeps the subtractions of it from the size from wrapping.
class Reader {
  public:
    explicit Reader(const std::string &bytes) : bytes_(bytes) {}
    template <class T> bool get(T *value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!take(sizeof(T))) return false;
        // take has already moved at_ past the value, so it starts sizeof(T) before at_.
        std::memcpy(value, bytes_.data() + at_ - sizeof(T), sizeof(T));
        return true;
    }
    // A count of items of at least itemBytes each: never more than the bytes left.
    bool getCount(uint32_t *count, size_t itemBytes) {
        if (!get(count)) return false;
        // Checked before the caller resizes anything, so a damaged count cannot ask for a huge
        // allocation. The product is 64-bit: 0x40000000 items of 4 bytes would wrap to 0 in 32
        // bits and pass.
        if (uint64_t(*count) * itemBytes > bytes_.size() - at_) return fail("a count past the end");
        return true;
    }
    bool getString(std::string *text) {
        uint32_t n = 0;
        if (!getCount(&n, 1)) return false;
        text->assign(bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    template <class T> bool getVector(std::vector<T> *values) {
        uint32_t n = 0;
        if (!getCount(&n, sizeof(T))) return false;
        values->resize(n);
        // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
        if (n) std::memcpy(values->data(), bytes_.data() + at_, size_t(n) * sizeof(T));
        at_ += size_t(n) * sizeof(T);
        return true;
    }
    // Returns false so that a check can end in "|| r.fail(...)". The first reason is kept, being
    // the nearest to the cause.
    bool fail(const char *reason) {
        if (why_.empty()) why_ = reason;
        return false;
    }
    bool atEnd() const { return at_ == bytes_.size(); }
    const std::string &why() const { return why_; }

  private:
    bool take(size_t n) {
        if (n > bytes_.size() - at_) return fail("the stream ends early");
        at_ += n;
        return true;
    }
    const std::string &bytes_;
    size_t at_ = 0;
    std::string why_;
};

// Writes a frame before its children, depth first. Only the loaded transformation goes out;
// placement and world are set later by the drawing side.
void putFrame(Writer &w, const MeshFrame &frame) {
    w.putString(frame.name);
    w.put(frame.transformation);
    w.putVector(frame.parts);
    w.put(uint32_t(frame.children.size()));
    for (const auto &child : frame.children) putFrame(w, *child);
}

// parts is the number of parts already read, so the parts have to come before the frames in the
// stream.
bool getFrame(Reader &r, MeshFrame *frame, size_t parts, int depth) {
    if (depth > kMaxFrameDepth) return r.fail("frames nested too deep");
    uint32_t children = 0;
    if (!r.getString(&frame->name) || !r.get(&frame->transformation) || !r.getVector(&frame->parts))
        return false;
    frame->saved = frame->transformation;
    for (unsigned p : frame->parts)
        if (p >= parts) return r.fail("a frame names a mesh it does not have");
    // Even an empty frame holds three counts (name, parts, children), 12 bytes, so with 120 bytes
    // left more than 10 children are refused.
    if (!r.getCount(&children, sizeof(uint32_t) * 3)) return false;
    for (uint32_t i = 0; i < children; ++i) {
        frame->children.push_back(std::make_unique<MeshFrame>());
        if (!getFrame(r, frame->children.back().get(), parts, depth + 1)) return false;
    }
    return true;
}

bool getPart(Reader &r, MeshPart *part) {
    uint32_t bones = 0;
    if (!r.getString(&part->name) || !r.getVector(&part->vertices) || !r.getVector(&part->indices) ||
        !r.get(&part->vertexFlags) || !r.get(&part->material) || !r.get(&part->boxMin) ||
        !r.get(&part->boxMax) || !r.getCount(&bones, sizeof(uint32_t) + sizeof(Matrix)))
        return false;
    for (uint32_t b = 0; b < bones; ++b) {
        MeshBone bone;
        if (!r.getString(&bone.name) || !r.get(&bone.offset)) return false;
        part->bones.push_back(std::move(bone));
    }
    if (!r.getVector(&part->blendIndices) || !r.getVector(&part->blendWeights) ||
        !r.get(&part->maxFaceInfluences))
        return false;
    // Checked once here, so that later code can use the indices on the vertices without a test of
    // its own.
    for (uint32_t i : part->indices)
        if (i >= part->vertices.size()) return r.fail("a face past its mesh's vertices");
    if (part->skinned()) {
        if (part->blendIndices.size() != part->vertices.size() ||
            part->blendWeights.size() != part->vertices.size())
            return r.fail("bone weights that are not one per vertex");
        // All four entries of a vertex must name an existing bone, even one whose weight is 0.
        for (const auto &indices : part->blendIndices)
            for (uint16_t b : indices)
                if (b >= part->bones.size()) return r.fail("a weight of a bone the mesh does not have");
    } else if (!part->blendIndices.empty() || !part->blendWeights.empty()) {
        return r.fail("bone weights without bones");
    }
    return true;
}

// Keys go field by field: their padding carries nothing.
template <class T> void putKeys(Writer &w, const std::vector<AnimationKey<T>> &keys) {
    w.put(uint32_t(keys.size()));
    for (const AnimationKey<T> &key : keys) {
        w.put(key.tick);
        w.put(key.value);
    }
}

template <class T> bool getKeys(Reader &r, std::vector<AnimationKey<T>> *keys) {
    uint32_t n = 0;
    // Uses the size in the stream, not sizeof the key: with a 12-byte value a key takes 20 bytes
    // here but 24 in memory when doubles align to 8, and the larger figure could refuse a good
    // stream.
    if (!r.getCount(&n, sizeof(double) + sizeof(T))) return false;
    keys->resize(n);
    for (AnimationKey<T> &key : *keys)
        if (!r.get(&key.tick) || !r.get(&key.value)) return false;
    return true;
}

bool getSet(Reader &r, AnimationSet *set) {
    uint32_t channels = 0;
    // A channel takes at least 16 bytes: the length of its name and three key counts.
    if (!r.getString(&set->name) || !r.get(&set->ticksPerSecond) || !r.get(&set->duration) ||
        !r.getCount(&channels, sizeof(uint32_t) * 4))
        return false;
    for (uint32_t c = 0; c < channels; ++c) {
        AnimationChannel channel;
        if (!r.getString(&channel.frameName) || !getKeys(r, &channel.positions) ||
            !getKeys(r, &channel.scalings) || !getKeys(r, &channel.rotations))
            return false;
        set->channels.push_back(std::move(channel));
    }
    return true;
}

// ---- The child ---------------------------------------------------------------------------

bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Never returns into the parent's code. _exit leaves out the exit handlers and stdio buffers
// copied by the fork, which would otherwise run or be flushed a second time. Status 3 tells the
// parent that the answer could not be written in full.
[[noreturn]] void runChild(const MeshReadFunction &read, int fd) {
    // A crash report of the parser is of no use to the user: the parent
    // says what happened.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    std::string answer;
    try {
        std::string error;
        std::unique_ptr<MeshHierarchy> mesh = read(&error);
        answer = mesh ? "M" + serializeMesh(*mesh) : "E" + error;
    } catch (const std::exception &e) {
        answer = std::string("E") + e.what();
    }
    _exit(writeAll(fd, answer) ? 0 : 3);
}

} // namespace

// The textures themselves are not written, only their file names.
std::string serializeMesh(const MeshHierarchy &mesh) {
    Writer w;
    w.put(kMagic);
    w.put(kVersion);
    w.put(uint32_t(mesh.materials.size()));
    for (const MeshMaterial &m : mesh.materials) {
        w.put(m.material);
        w.putString(m.textureFile);
    }
    w.put(uint32_t(mesh.parts.size()));
    for (const MeshPart &part : mesh.parts) {
        w.putString(part.name);
        w.putVector(part.vertices);
        w.putVector(part.indices);
        w.put(part.vertexFlags);
        w.put(part.material);
        w.put(part.boxMin);
        w.put(part.boxMax);
        w.put(uint32_t(part.bones.size()));
        for (const MeshBone &bone : part.bones) {
            w.putString(bone.name);
            w.put(bone.offset);
        }
        w.putVector(part.blendIndices);
        w.putVector(part.blendWeights);
        w.put(part.maxFaceInfluences);
    }
    w.put(uint8_t(mesh.root ? 1 : 0));
    if (mesh.root) putFrame(w, *mesh.root);
    w.put(uint32_t(mesh.controller.sets.size()));
    for (const AnimationSet &set : mesh.controller.sets) {
        w.putString(set.name);
        w.put(set.ticksPerSecond);
        w.put(set.duration);
        w.put(uint32_t(set.channels.size()));
        for (const AnimationChannel &channel : set.channels) {
            w.putString(channel.frameName);
            putKeys(w, channel.positions);
            putKeys(w, channel.scalings);
            putKeys(w, channel.rotations);
        }
    }
    // A member is not moved implicitly on return; without std::move the whole stream would be
    // copied.
    return std::move(w.bytes);
}

// After the first failure ok stays false and the remaining steps are skipped. A wrong magic, for
// example, makes r.fail set "not a mesh stream", no loop runs, and the caller gets null with that
// reason.
std::unique_ptr<MeshHierarchy> deserializeMesh(const std::string &bytes, std::string *why) {
    Reader r(bytes);
    auto mesh = std::make_unique<MeshHierarchy>();
    uint32_t magic = 0, version = 0, materials = 0, parts = 0, sets = 0;
    uint8_t hasRoot = 0;
    bool ok = r.get(&magic) && r.get(&version) &&
              ((magic == kMagic && version == kVersion) || r.fail("not a mesh stream")) &&
              r.getCount(&materials, sizeof(Material) + sizeof(uint32_t));
    for (uint32_t i = 0; ok && i < materials; ++i) {
        MeshMaterial m;
        ok = r.get(&m.material) && r.getString(&m.textureFile);
        mesh->materials.push_back(std::move(m));
    }
    // At least one material is required because parts with a bad material number fall back to
    // material 0 below. The 32 bytes are less than even an empty part takes, so only impossible
    // counts are refused.
    ok = ok && (!mesh->materials.empty() || r.fail("no materials")) &&
         r.getCount(&parts, sizeof(uint32_t) * 8);
    for (uint32_t i = 0; ok && i < parts; ++i) {
        mesh->parts.emplace_back();
        ok = getPart(r, &mesh->parts.back());
    }
    ok = ok && r.get(&hasRoot) && (hasRoot == 1 || r.fail("no frames"));
    if (ok) {
        mesh->root = std::make_unique<MeshFrame>();
        ok = getFrame(r, mesh->root.get(), mesh->parts.size(), 0);
    }
    ok = ok && r.getCount(&sets, sizeof(uint32_t) * 4);
    for (uint32_t i = 0; ok && i < sets; ++i) {
        mesh->controller.sets.emplace_back();
        ok = getSet(r, &mesh->controller.sets.back());
    }
    // Leftover bytes mean that writer and reader disagree about the layout.
    ok = ok && (r.atEnd() || r.fail("bytes after the end"));
    if (!ok) {
        if (why) *why = r.why();
        return nullptr;
    }
    for (MeshPart &part : mesh->parts) {
        // With 3 materials, a part asking for number 5 gets 0.
        if (part.material >= mesh->materials.size()) part.material = 0;
        if (part.skinned()) buildBoneCombinations(part);
    }
    // Waits until the frame tree and the animation sets are complete, as it looks frames up by
    // name. The frames are held by unique_ptr, so pointers to them stay good when the hierarchy is
    // handed on.
    bindFrames(*mesh);
    computeBoundingSphere(*mesh);
    return mesh;
}

namespace {
bool readInProcess = false;
} // namespace

void setMeshReadInProcess(bool inProcess) {
    readInProcess = inProcess;
}

// Reasons found here get the name in front; a reason from the read function is passed on as it is.
std::unique_ptr<MeshHierarchy> readMeshInChild(const MeshReadFunction &read, const std::string &name,
                                               std::string *error, int timeoutMs) {
    auto refuse = [&](const std::string &reason) -> std::unique_ptr<MeshHierarchy> {
        if (error) *error = name + ": " + reason;
        return nullptr;
    };
    if (readInProcess) {
        std::string reason;
        std::unique_ptr<MeshHierarchy> parsed;
        try {
            parsed = read(&reason);
        } catch (const std::exception &e) {
            reason = e.what();
        }
        if (!parsed) {
            if (error) *error = reason;
            return nullptr;
        }
        std::string why;
        // The round trip through the stream gives this path the same checks and derived data as
        // the child's answer. timeoutMs has no effect here.
        std::unique_ptr<MeshHierarchy> mesh = deserializeMesh(serializeMesh(*parsed), &why);
        if (!mesh) return refuse("the mesh reader's answer is damaged: " + why);
        return mesh;
    }
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started by exec; the forked child still has both
    // ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) return refuse(std::string("no reader process: ") + std::strerror(errno));
    pid_t pid = ::fork();
    if (pid < 0) {
        // close may change errno, so it is saved first.
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return refuse(std::string("no reader process: ") + std::strerror(e));
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(read, fds[1]);
    }
    ::close(fds[1]);

    // The parent's write end is closed by now; if it were open, read would never report the end of
    // the data. The answer is read before waiting for the child, since a child blocked on a full
    // pipe would never exit.
    std::string answer;
    bool timedOut = false;
    // One deadline covers the whole answer, not each read: with 5000 ms allowed and 1200 gone,
    // poll waits at most 3800. The steady clock ignores changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the data, which comes when the child has exited, normally or by a crash.
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    // Has to come before waitpid, which would otherwise block for as long as the child hangs.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the status, because the kill above would otherwise be reported as a stop on a
    // signal.
    if (timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
        return refuse(std::string("reading took longer than ") + seconds + " s");
    }
    if (WIFSIGNALED(status))
        return refuse("the mesh reader stopped on signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return refuse("the mesh reader stopped with exit status " + std::to_string(WEXITSTATUS(status)));
    // Guards the look at the first byte: a child can exit with 0 and the answer still be unusable.
    if (answer.empty() || (answer[0] != 'M' && answer[0] != 'E')) return refuse("the mesh reader gave no answer");
    if (answer[0] == 'E') {
        if (error) *error = answer.substr(1);
        return nullptr;
    }
    std::string why;
    std::unique_ptr<MeshHierarchy> mesh = deserializeMesh(answer.substr(1), &why);
    if (!mesh) return refuse("the mesh reader's answer is damaged: " + why);
    return mesh;
}
