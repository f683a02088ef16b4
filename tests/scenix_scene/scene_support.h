// Worlds written to a scratch folder and read into a scene, and a device
// that logs what the scene draws.
#pragma once

#include "platform/gfx3d/recording_device.h"
#include "scenix/node_classes.h"
#include "scenix/scene_graph.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

inline std::filesystem::path scratchDir() {
    auto dir = std::filesystem::temp_directory_path() / ("scenix_scene_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string writeWorld(const std::string &name, const std::string &body, bool header = true) {
    auto path = scratchDir() / name;
    std::ofstream out(path, std::ios::binary);
    if (header) out << "#VRML V2.0 utf8\n";
    out << body;
    return path.string();
}

inline std::unique_ptr<SceneGraph> loadWorld(const std::string &body) {
    auto scene = std::make_unique<SceneGraph>();
    std::string path = writeWorld("world.wrl", body);
    scene->load(path.c_str(), false);
    scene->storePath(path.c_str());
    scene->initialize();
    return scene;
}

// Draw calls of a frame: lines of the log starting with drawPrimitive.
inline int countCalls(const gfx3d::RecordingDevice &dev, const std::string &prefix) {
    return int(dev.calls(prefix).size());
}
