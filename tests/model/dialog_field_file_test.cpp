// The diagram-file form of binding tables: numeric fields on one line, and
// the neural-net record written through its table.
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/neural_net_records.h"
#include "tnuser.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tables reach these members through offsetof, so members can be reordered freely, but each
// row's kind must still suit the member's type.
struct Record {
    double gain;
    int32_t count;
    int32_t choice;
    uint8_t flag;
    char name[8];
    int32_t colour;
    double extra;
};

// Builds one table row. The descriptor is value-initialised, so whatever is not set here stays
// zero, and the kind is narrowed to eight bits.
DlgFieldDesc row(int kind, int id, size_t offset, intptr_t extra = 0) {
    DlgFieldDesc d{};
    d.kind = int8_t(kind);
    d.controlId = id;
    d.offset = int32_t(offset);
    d.extra = extra;
    return d;
}
// An all-zero row ends a table. Each table needs it last, because the read and write calls get
// only a pointer and no length.
const DlgFieldDesc kEnd{};

class DialogFieldFileTest : public ::testing::Test {
  protected:
    // The slot opened by read() stays open until here. The path is empty when a test never called
    // write(), so there is then no file to remove.
    void TearDown() override {
        ffileClose(getFileSlot(0));
        if (!path.empty()) std::filesystem::remove(path);
    }
    // Writes the record through the table and returns the first line of the file, or an empty
    // string if nothing can be read back.
    std::string write(const std::vector<DlgFieldDesc> &table, const Record &r) {
        path = (std::filesystem::temp_directory_path() / ("tn_dlg_fields_" + std::to_string(getpid()) + ".txt")).string();
        EXPECT_NE(fileCreate(path.c_str()), nullptr);
        writeDlgFields(table.data(), &r);
        fileClose();
        FILE *f = std::fopen(path.c_str(), "r");
        char line[200] = {};
        if (f) {
            if (!std::fgets(line, sizeof line, f)) line[0] = 0;
            std::fclose(f);
        }
        return line;
    }
    // Parses the text itself, not a file of that name. The copy in the input member keeps the
    // characters alive after this call, while the slot is still open.
    void read(const std::string &text, const std::vector<DlgFieldDesc> &table, Record *r) {
        input = text;
        ASSERT_NE(ffileOpen(input.c_str(), -2, getFileSlot(0)), nullptr);
        readDlgFields(table.data(), r);
    }
    std::string path, input;
};

TEST_F(DialogFieldFileTest, WrittenAndReadBack) {
    std::vector<DlgFieldDesc> table = {row(1, 101, offsetof(Record, gain)),
                                       row(3, 102, offsetof(Record, count)),
                                       row(6, 104, offsetof(Record, flag)),
                                       row(1, 107, offsetof(Record, extra)), kEnd};
    // Doubles are written with six significant digits, so 3.14159265 becomes 3.14159. The
    // read-back check therefore compares with the shortened value, not with this record.
    Record r{3.14159265, -4, 0, 1, "", 0, 2e-7};
    EXPECT_EQ(write(table, r), "3.14159,-4,1,2e-07");
    Record back{};
    read("3.14159,-4,1,2e-07\n", table, &back);
    EXPECT_EQ(back.gain, 3.14159);
    EXPECT_EQ(back.count, -4);
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.extra, 2e-7);
    // A line that ends after two of four fields keeps the last two.
    Record partial{0, 0, 0, 7, "", 0, 9};
    // The text after the line break must not be taken for the third field, so flag stays 7 and
    // extra stays 9.
    read("1.5,2\nnext", table, &partial);
    EXPECT_EQ(partial.gain, 1.5);
    EXPECT_EQ(partial.count, 2);
    EXPECT_EQ(partial.flag, 7);
    EXPECT_EQ(partial.extra, 9);
    // A second row of unknown kind ends writing after its separator.
    std::vector<DlgFieldDesc> unknown = {row(1, 101, offsetof(Record, gain)), row(10, 105, 0, 8),
                                         row(3, 102, offsetof(Record, count)), kEnd};
    // The third row is never reached, so the count of -4 is absent.
    EXPECT_EQ(write(unknown, r), "3.14159,");
}

} // namespace

namespace {

// The neural-net record goes through the file and comes back byte for byte.
TEST(NeuralNetRecordFileTest, FieldsRoundTrip) {
    NeuralNetRecord r{};
    r.readWeightsAtStart = 1;
    r.learn = 0;
    r.saveWeightsAtEnd = 1;
    r.inputs = 4;
    r.outputs = 2;
    r.categories = 7;
    r.hiddenLayers = 3;
    r.neuronsPerLayer = 12;
    r.learnRate = 0.25;
    r.momentum = 0.5;
    r.weightRange = 1.5;
    r.maxEpochs = 100;
    std::string path = (std::filesystem::temp_directory_path() / ("tn_neural_net_" + std::to_string(getpid()) + ".txt")).string();
    ASSERT_NE(fileCreate(path.c_str()), nullptr);
    writeNeuralNetParams(&r);
    filePrint("\n");
    fileClose();
    std::string line;
    {
        FILE *f = std::fopen(path.c_str(), "r");
        char buffer[200] = {};
        ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
        std::fclose(f);
        line = buffer;
    }
    // The file order differs from the assignments above: the three flags, 1,0,1, come after the
    // weight range and before the epoch limit.
    EXPECT_EQ(line, "4,2,7,3,12,0.25,0.5,1.5,1,0,1,100\n");
    std::string text = line;
    ASSERT_NE(ffileOpen(text.c_str(), -2, getFileSlot(0)), nullptr);
    NeuralNetRecord back;
    // The memcmp below covers every byte, including any padding, so the target starts from zeros.
    std::memset(&back, 0, sizeof back);
    // The method is not among the values on the line, so it is copied by hand for the byte
    // comparison to match.
    back.method = r.method;
    readNeuralNetParams(&back);
    ffileClose(getFileSlot(0));
    std::filesystem::remove(path);
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    EXPECT_EQ(neuralNetSetupDiffers(&back, &r), 0);
    // Changing only this field, from 12 to 5, is enough to make the setups differ.
    back.neuronsPerLayer = 5;
    EXPECT_EQ(neuralNetSetupDiffers(&back, &r), 1);
}

} // namespace
