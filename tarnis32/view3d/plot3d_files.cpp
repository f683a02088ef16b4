/*
 * Builds the text of the plot's saved data and meshes in memory from the view's buffers, and
 * writes finished text to disk. The formatters only read the view and return a string, so
 * writeFileReplacing touches the disk after the whole text exists. plot3DMeshRefusal is the check
 * to make before formatting a mesh, as the mesh formatters do not repeat it.
 */
#include "tarnis32/view3d/plot3d_files.h"

#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &out, const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // One call adds at most 511 characters; vsnprintf cuts what is longer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

int faceCount(const CPlot3DView &v) { return int(v.mesh.indices.size() / 3); }

} // namespace

std::string formatPlot3DData(const CPlot3DView &v, const char *diagramPath, const char *runStartText) {
    std::string out;
    append(out, "#I=%g,%g,%g", simSettings.startTime, simSettings.endTime, simSettings.stepInUse);
    append(out, "; 3D plot data from %s @ %s\n", diagramPath ? diagramPath : "", runStartText ? runStartText : "");
    const Plot3DSettings &s = *v.settings;
    if (s.inputMode == kPlot3DDatapoint) {
        const bool curves = s.style == kPlot3DCurve;
        const int count = curves ? v.curveCount : 1;
        for (int i = 0; i < v.storedCount; ++i)
            for (int j = 0; j < count; ++j) {
                // Curves lie one after another, bufferSize points each and three numbers a point.
                // With bufferSize 100, point 4 of curve 1 starts at (100 + 4) * 3 = 312.
                size_t at = (curves ? size_t(j) * size_t(v.bufferSize) + size_t(i) : size_t(i)) * 3;
                if (at + 2 >= v.data.size()) break;
                append(out, "%.6g,%.6g,%.6g", v.data[at], v.data[at + 1], v.data[at + 2]);
                out += j + 1 < count ? ";" : "\n";
            }
    } else if (s.inputMode == kPlot3DVector) {
        const int d = std::max(1, s.maxCurves), n = v.bufferSize;
        const int shown = std::min(v.curvesReceived, d);
        for (int u = 0; u < shown && n > 0; ++u) {
            // The newest curve is the one before the write position.
            int slot = ((v.writePosition - 1 - u) % d + d) % d;
            const double *curve = &v.data[size_t(slot) * size_t(n)];
            for (int i = v.firstVisible; i <= v.lastVisible && i < n; ++i) append(out, "%.6g ", curve[i]);
            out += "\n";
        }
    } else {
        // The user's order: x, then the depth, then the height.
        for (const gfx3d::Vertex &p : v.mesh.vertices) append(out, "%.6g,%.6g,%.6g\n", p.x, p.z, p.y);
    }
    return out;
}

std::string plot3DMeshRefusal(const CPlot3DView &v) {
    if (!v.hasMesh()) return "There is no mesh to save";
    const Plot3DSettings &s = *v.settings;
    if (s.inputMode == kPlot3DVector && s.waterfallStyle != 3) {
        static const char *const styles[] = {"curves. ", "dots.", "planes."};
        // The clamp keeps the index inside the three names when the stored style is out of range.
        int style = std::clamp(s.waterfallStyle, 0, 2);
        return std::string("Could not save waterfall ") + styles[style] + " Only surface could be saved.";
    }
    return "";
}

bool isPlot3DMeshListName(const std::string &path) {
    return path.size() >= 2 && path[path.size() - 2] == '.' && (path.back() == 'm' || path.back() == 'M');
}

std::string formatPlot3DMeshList(const CPlot3DView &v) {
    std::string out;
    int n = 1;
    for (const gfx3d::Vertex &p : v.mesh.vertices)
        append(out, "Vertex %d %f %f %f {normal=(%f %f %f)}\n", n++, p.x, p.y, p.z, p.nx, p.ny, p.nz);
    const gfx3d::ColorValue &c = v.material.diffuse;
    for (int f = 0; f < faceCount(v); ++f)
        append(out, "Face %d %d %d %d {rgb=(%f %f %f)}\n", f + 1, v.mesh.indices[size_t(3 * f)] + 1,
               v.mesh.indices[size_t(3 * f + 1)] + 1, v.mesh.indices[size_t(3 * f + 2)] + 1, c.r, c.g, c.b);
    return out;
}

std::string formatPlot3DMeshX(const CPlot3DView &v) {
    std::string out = "xof 0303txt 0032\n\nMesh {\n";
    const size_t nv = v.mesh.vertices.size();
    const int nf = faceCount(v);
    // Used for both the mesh and its normals: a vertex carries exactly one normal, so the same
    // indices serve both lists.
    auto faces = [&] {
        append(out, " %d;\n", nf);
        for (int f = 0; f < nf; ++f)
            append(out, " 3;%d,%d,%d;%s\n", v.mesh.indices[size_t(3 * f)], v.mesh.indices[size_t(3 * f + 1)],
                   v.mesh.indices[size_t(3 * f + 2)], f + 1 < nf ? "," : ";");
        if (nf == 0) out += " ;\n";
    };
    append(out, " %zu;\n", nv);
    for (size_t i = 0; i < nv; ++i) {
        const gfx3d::Vertex &p = v.mesh.vertices[i];
        // In the .x text format, a comma separates array elements and a semicolon closes the
        // array, so the last vertex ends in two semicolons.
        append(out, " %f;%f;%f;%s\n", p.x, p.y, p.z, i + 1 < nv ? "," : ";");
    }
    faces();
    out += "\n MeshNormals {\n";
    append(out, " %zu;\n", nv);
    for (size_t i = 0; i < nv; ++i) {
        const gfx3d::Vertex &p = v.mesh.vertices[i];
        append(out, " %f;%f;%f;%s\n", p.nx, p.ny, p.nz, i + 1 < nv ? "," : ";");
    }
    faces();
    out += " }\n\n MeshMaterialList {\n 1;\n";
    append(out, " %d;\n", nf);
    // The list holds one material, so each face refers to index 0.
    for (int f = 0; f < nf; ++f) out += f + 1 < nf ? " 0,\n" : " 0;\n";
    const gfx3d::Material &m = v.material;
    append(out, "  Material {\n   %f;%f;%f;%f;;\n   %f;\n   %f;%f;%f;;\n   %f;%f;%f;;\n  }\n", m.diffuse.r,
           m.diffuse.g, m.diffuse.b, m.diffuse.a, m.power, m.specular.r, m.specular.g, m.specular.b, m.emissive.r,
           m.emissive.g, m.emissive.b);
    out += " }\n}\n";
    return out;
}

bool writeFileReplacing(const std::string &path, const std::string &text) {
    // The temporary file sits in the same directory, so the rename stays within one file system.
    // The process id keeps two running programs from writing to the same temporary name.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        // Buffered output may fail only when it is flushed, so the stream is tested after this.
        // The enclosing block closes the file before the rename.
        file.flush();
        if (!file) {
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
