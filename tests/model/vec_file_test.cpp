// ".vec" files of file-backed variable blocks.
#include "tarnis32/model/vec_file.h"

#include "test_support.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Variables made here can share one output record. Its cells hold the values, and its flags
// remember whether the file was already read or written in this run.
class VecFileTest : public DiagramTest {
  protected:
    // A block named name with two input tabs, sharing first's record when given.
    Node *variable(const char *name, Node *first = nullptr) {
        Node *node = make(60, 2, 1);
        node->flags2 |= NF2_SHARED_OUTPUT;
        // The block owns its name, so the one it was created with is freed before the new copy is
        // stored.
        gfreeIfSet(node->name);
        node->name = gstrdup(name);
        if (first)
            shareOutputRecord(node, sharedOutputOf(first));
        else
            makeSharedOutputRecord(node);
        return node;
    }
    static std::vector<double> values(Node *node) {
        SharedOutputRecord *r = sharedOutputOf(node);
        return {r->cells[0].v.d, r->cells[1].v.d};
    }
    static void set(Node *node, double a, double b) {
        sharedOutputOf(node)->cells[0].v.d = a;
        sharedOutputOf(node)->cells[1].v.d = b;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &box : services.recorder.boxes) out.push_back(box.text);
        return out;
    }
    TempDirTest temp;
};

TEST(VecFileNameTest, WholeNamesWithUnsafeCharactersReplaced) {
    struct Case {
        const char *block, *file, *legacy;
    } cases[] = {
        {"temperature1", "temperature1.vec", "temperat.vec"},
        {"temperature2", "temperature2.vec", "temperat.vec"},
        {"../a b/c", ".._a_b_c.vec", ".._a_b_c.vec"},
        {"x.y_z", "x.y_z.vec", "x.y_z.vec"},
    };
    // The older names keep only the first eight characters, so temperature1 and temperature2 both
    // give temperat.vec. Slashes and blanks become '_', while dots stay.
    for (const Case &c : cases) {
        EXPECT_EQ(vecFileName(c.block), c.file);
        EXPECT_EQ(legacyVecFileName(c.block), c.legacy);
    }
}

TEST_F(VecFileTest, SharedRecordIsReadAndWrittenOncePerRun) {
    Node *a = variable("temperature1");
    Node *b = variable("temperature1", a);
    set(a, 1.5, -2e-20);
    writeVecFile(a);
    set(a, 7, 8);
    writeVecFile(b); // the written mark holds: the file keeps the first values
    // Each value is preceded by a tab, and the line ends with a newline.
    EXPECT_EQ(readFile("temperature1.vec"), "\t1.5\t-2e-20\n");

    // Clears both the read and the written mark, which live in the shared record and so count for
    // a and b together.
    sharedOutputOf(a)->flags = 0; // a new run
    readVecFile(a);
    EXPECT_EQ(values(a), (std::vector<double>{1.5, -2e-20}));
    std::ofstream("temperature1.vec") << "\t3\t4\n";
    // The record was already read through a, so the changed file is not read again and b keeps the
    // first values.
    readVecFile(b);
    EXPECT_EQ(values(b), (std::vector<double>{1.5, -2e-20}));
    // Reading cleared the written mark: the run end writes again.
    writeVecFile(b);
    // The 3 and 4 put in by hand are overwritten with the record's own values.
    EXPECT_EQ(readFile("temperature1.vec"), "\t1.5\t-2e-20\n");
    EXPECT_TRUE(texts().empty());
}

TEST_F(VecFileTest, OldShortNameIsReadAndAMissingFileNamed) {
    std::ofstream("temperat.vec") << "\t5\t6\n";
    Node *old = variable("temperature2");
    // There is no temperature2.vec, so the read falls back to the shortened name.
    readVecFile(old);
    EXPECT_EQ(values(old), (std::vector<double>{5, 6}));

    // A file with fewer values leaves the other cells alone.
    std::ofstream("short.vec") << "\t9\n";
    Node *partial = variable("short");
    set(partial, 1, 2);
    readVecFile(partial);
    EXPECT_EQ(values(partial), (std::vector<double>{9, 2}));

    Node *missing = variable("nothing");
    readVecFile(missing);
    // The message names the full file name, not the shortened one that was tried as well.
    EXPECT_EQ(texts(), std::vector<std::string>{"Can't open nothing.vec"});
}

} // namespace
