// Helpers shared by the C interpreter tests: a fresh interpreter and
// diagram per test, recorded message boxes, and blocks whose signals the
// expressions read.
#pragma once

#include "tarnis32/model/app_services.h"
#include "tarnis32/sim/expr/cint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Records every box instead of showing it.
class RecordingServices : public BatchAppServices {
  public:
    std::vector<std::string> boxes;
    int messageBox(const char *text, const char *, unsigned type) override {
        boxes.push_back(text);
        return unattendedAnswer(type);
    }
};

class CintTest : public ::testing::Test {
  public:
    // The interpreter's error text.
    static std::string errors();

  protected:
    void SetUp() override;
    void TearDown() override;

    // A variable block named name whose value is the output of a block of
    // its own; the returned cell is that output.
    SIGNAL *variable(const char *name);
    // A block with one input per cell, made the expression block.
    Node *expressionBlock(std::vector<SIGNAL *> inputs);
    // A double-valued signal cell owned by the test.
    SIGNAL *cell(double value);
    SIGNAL *intCell(int value, int type = T_INT);
    // A matrix cell of rows x cols (column-major values), owned by the test.
    SIGNAL *matrixCell(int rows, int cols, std::vector<double> values);

    RecordingServices services;
    std::filesystem::path dir;

  private:
    const NodeGenInfo *type(int kind, int inputs, int outputs);
    std::vector<std::unique_ptr<NodeGenInfo>> types;
    std::vector<std::unique_ptr<SIGNAL>> cells;
    std::vector<MATRIX *> matrices;
    std::filesystem::path previousDir;
};

// Text of a file, or "" when it cannot be read.
std::string readText(const std::filesystem::path &path);
