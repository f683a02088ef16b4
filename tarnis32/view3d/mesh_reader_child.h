// Mesh files are parsed in a child process: the parser is the system's
// Assimp, which can crash or loop on a damaged file. The child passes the
// frame tree, meshes, materials and animation sets back as a binary stream
// of our own; a crash, a time-out or a damaged stream becomes "file: reason".
#pragma once

#include "tarnis32/view3d/mesh_hierarchy.h"

#include <functional>
#include <memory>
#include <string>

// The loaded data of a mesh (frames, parts with their bones, materials
// without their images, animation sets), as bytes.
std::string serializeMesh(const MeshHierarchy &mesh);
// The mesh of those bytes, every index checked against what it indexes;
// null and the reason in *why when the bytes are no such stream.
std::unique_ptr<MeshHierarchy> deserializeMesh(const std::string &bytes, std::string *why);

// Runs read in a child process and returns what it read, or null and
// "name: reason" in *error: the reader's own reason, or that the child
// stopped (a signal or an exit status) or gave no answer within timeoutMs.
// Frames are bound, bone groups and the bounding sphere computed here.
using MeshReadFunction = std::function<std::unique_ptr<MeshHierarchy>(std::string *error)>;
std::unique_ptr<MeshHierarchy> readMeshInChild(const MeshReadFunction &read, const std::string &name,
                                               std::string *error, int timeoutMs);

// How long a child may take over one file.
constexpr int kMeshReadTimeoutMs = 30000;

// Reads in this process instead, through the same stream a child passes
// back: for the fuzz targets, whose coverage and sanitizers must see the
// parser and the stream. Off unless set.
void setMeshReadInProcess(bool inProcess);
