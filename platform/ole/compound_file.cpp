/*
 * Turns the bytes of a compound file into a flat list of entries, each with a slash-separated
 * path, and turns such a list back into bytes, with libgsf doing the format work. Reading walks
 * the storages recursively and appends each storage before its contents. Writing goes through the
 * list once and looks up the parent of each entry among the storages already made, so it depends
 * on that same order. The edits in between keep to it as well, by adding missing parents ahead of
 * a new stream. Reading and writing both empty their output first, and leave it empty on failure.
 */
#include "platform/ole/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tn::ole {

namespace {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Streams beyond this are refused: a damaged size field must not exhaust memory.
const gsf_off_t kMaxStreamSize = gsf_off_t(1) << 31;
// The root is read at depth 0, so 64 storages inside one another are accepted and a 65th is
// refused. This bounds the recursion in readStorage.
const int kMaxDepth = 64;

// Reading and writing both call this first. call_once makes it harmless to repeat, and threads
// arriving together wait until gsf_init is done.
void initialiseGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

void setError(std::string *error, const std::string &text) {
    if (error) *error = text;
}

// Takes ownership of gerror: the message is copied out before the error is freed, so the caller
// must not touch it afterwards. The fallback serves when there is no error object or it has no
// message.
std::string takeGError(GError *gerror, const char *fallback) {
    std::string text = gerror && gerror->message ? gerror->message : fallback;
    if (gerror) g_error_free(gerror);
    return text;
}

// The slash test keeps siblings apart: "a" is a parent of "a/b" and of "a/b/c", but not of "ab" or
// of "a" itself.
bool isParentOf(const std::string &parent, const std::string &path) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

// Appends everything below storage to out, depth first. On failure the entries gathered so far
// stay in out, and readCompoundFile discards them.
bool readStorage(GsfInfile *storage, const std::string &prefix, int depth, CompoundFile &out,
                 std::string *error) {
    if (depth > kMaxDepth) {
        setError(error, "storages nested too deeply");
        return false;
    }
    int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char *name = gsf_infile_name_by_index(storage, i);
        GsfInput *child = gsf_infile_child_by_index(storage, i);
        if (!child || !name) {
            if (child) g_object_unref(child);
            setError(error, "unreadable entry " + std::to_string(i) + " in '" +
                                (prefix.empty() ? std::string("/") : prefix) + "'");
            return false;
        }
        StorageEntry entry;
        entry.path = prefix.empty() ? name : prefix + "/" + name;
        bool ok = true;
        // libgsf gives a negative child count for something that cannot have children, so an empty
        // storage (count 0) still counts as a storage and only streams reach the else branch.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            entry.isStorage = true;
            if (GSF_IS_INFILE_MSOLE(child))
                gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), entry.classId.data());
            // Copied rather than moved, because entry.path is still needed as the prefix for the
            // recursion. Pushing before descending puts the parent ahead of its children.
            out.entries.push_back(entry);
            ok = readStorage(GSF_INFILE(child), entry.path, depth + 1, out, error);
        } else {
            gsf_off_t size = gsf_input_size(child);
            if (size < 0 || size > kMaxStreamSize) {
                setError(error, "stream '" + entry.path + "' has a bad size");
                ok = false;
            } else {
                entry.data.resize(size_t(size));
                if (size > 0 && !gsf_input_read(child, size_t(size), entry.data.data())) {
                    setError(error, "stream '" + entry.path + "' is cut short");
                    ok = false;
                } else {
                    out.entries.push_back(std::move(entry));
                }
            }
        }
        // Both outcomes come through here, so the child's reference is dropped before a failure
        // returns.
        g_object_unref(child);
        if (!ok) return false;
    }
    return true;
}

} // namespace

// The result points into entries, so adding or removing entries can invalidate it. Null when no
// path matches exactly.
const StorageEntry *CompoundFile::find(const std::string &path) const {
    for (const StorageEntry &entry : entries)
        if (entry.path == path) return &entry;
    return nullptr;
}

// An existing stream keeps its place in the list and only its data changes. For a new "a/b/c" the
// loop adds "a", then "a/b", where missing, and the stream goes last.
void CompoundFile::setStream(const std::string &path, const std::vector<uint8_t> &data) {
    for (StorageEntry &entry : entries)
        if (entry.path == path && !entry.isStorage) {
            entry.data = data;
            return;
        }
    // Storages above the stream come first.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string parent = path.substr(0, slash);
        if (!find(parent)) entries.push_back({parent, true, {}, {}});
    }
    entries.push_back({path, false, data, {}});
}

// Removing a storage takes everything beneath it along. Storages above the path stay, even if they
// are now empty, and an unknown path changes nothing.
void CompoundFile::remove(const std::string &path) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const StorageEntry &e) {
                                     return e.path == path || isParentOf(path, e.path);
                                 }),
                  entries.end());
}

bool hasCompoundSignature(const uint8_t *data, size_t size) {
    return data && size >= sizeof kSignature &&
           std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

bool readCompoundFile(const uint8_t *data, size_t size, CompoundFile &out, std::string *error) {
    initialiseGsf();
    out = CompoundFile{};
    if (!hasCompoundSignature(data, size)) {
        setError(error, "not a compound file");
        return false;
    }
    // FALSE means the memory is borrowed, not owned by the input, so data must stay valid until
    // root is released below.
    GsfInput *input = gsf_input_memory_new(data, gsf_off_t(size), FALSE);
    if (!input) {
        setError(error, "cannot read the data");
        return false;
    }
    GError *gerror = nullptr;
    GsfInfile *root = gsf_infile_msole_new(input, &gerror);
    g_object_unref(input);
    if (!root) {
        setError(error, takeGError(gerror, "damaged compound file"));
        return false;
    }
    if (gerror) g_error_free(gerror);
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root), out.rootClassId.data());
    bool ok = readStorage(root, "", 0, out, error);
    g_object_unref(root);
    if (!ok) out = CompoundFile{};
    return ok;
}

bool writeCompoundFile(const CompoundFile &file, std::vector<uint8_t> &out, std::string *error) {
    initialiseGsf();
    out.clear();
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    if (!root) {
        g_object_unref(sink);
        setError(error, "cannot make a compound file");
        return false;
    }
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), file.rootClassId.data());
    // Maps each storage path to its open output, with "" standing for the root.
    std::map<std::string, GsfOutfile *> storages{{"", root}};
    std::vector<GsfOutput *> openStorages;
    bool ok = true;
    for (const StorageEntry &entry : file.entries) {
        size_t slash = entry.path.rfind('/');
        // "a/b/c" splits into parent "a/b" and name "c"; a plain "c" has the parent "", which
        // finds the root. A path ending in a slash gives an empty name and is refused.
        std::string parentPath = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        auto parent = storages.find(parentPath);
        if (parent == storages.end() || name.empty()) {
            setError(error, "entry '" + entry.path + "' has no storage above it");
            ok = false;
            break;
        }
        GsfOutput *child = gsf_outfile_new_child(parent->second, name.c_str(), entry.isStorage);
        if (!child) {
            setError(error, "cannot add '" + entry.path + "'");
            ok = false;
            break;
        }
        if (entry.isStorage) {
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child), entry.classId.data());
            storages[entry.path] = GSF_OUTFILE(child);
            // Storages stay open because later entries may still add children to them, whereas
            // streams are closed as soon as they are written.
            openStorages.push_back(child);
            continue;
        }
        if (!entry.data.empty() && !gsf_output_write(child, entry.data.size(), entry.data.data())) {
            setError(error, "cannot write '" + entry.path + "'");
            ok = false;
        }
        gsf_output_close(child);
        g_object_unref(child);
        if (!ok) break;
    }
    // Runs after a failure too, so nothing stays open. Since parents were opened first, going
    // backwards closes "a/b" before "a", and the root last.
    for (auto it = openStorages.rbegin(); it != openStorages.rend(); ++it) {
        gsf_output_close(*it);
        g_object_unref(*it);
    }
    // The close comes first in the condition so that it happens even when ok is already false; the
    // earlier error message is then kept.
    if (!gsf_output_close(GSF_OUTPUT(root)) && ok) {
        setError(error, "cannot finish the compound file");
        ok = false;
    }
    g_object_unref(root);
    if (ok) {
        const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        gsf_off_t size = gsf_output_size(sink);
        // The bytes belong to sink, so they are copied before it is released.
        if (bytes && size > 0) out.assign(bytes, bytes + size);
        if (out.empty()) {
            setError(error, "the compound file came out empty");
            ok = false;
        }
    }
    gsf_output_close(sink);
    g_object_unref(sink);
    return ok;
}

} // namespace tn::ole
