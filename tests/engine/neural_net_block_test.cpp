// The neural-net weights file without a network engine: the header line
// is written and read back, a different set-up is reported, and every
// layer reports the missing option.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/neural_net_block.h"
#include "tarnis32/model/neural_net_records.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

const NodeGenInfo kNeuralNetType = {"neuralNet", 1, 1, 0, nullptr, nullptr, 73, 0, 0};

class NeuralNetBlockTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        // One file per test process: ctest runs the tests side by side.
        path = (std::filesystem::temp_directory_path() /
                ("tn_weights_" + std::to_string(getpid()) + ".net"))
                   .string();
        net = makeNode(&kNeuralNetType, 0, 0, 1, 1);
        setNodeName(net, path.c_str());
        r = static_cast<NeuralNetRecord *>(net->typeRecord);
        r->inputs = 2;
        r->outputs = 1;
        r->hiddenLayers = 1;
        r->neuronsPerLayer = 3;
        r->method = NN_BP_MOMENTUM;
    }
    void TearDown() override {
        std::filesystem::remove(path);
        EngineBlockTest::TearDown();
    }
    std::string fileText() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int missing() const {
        int n = 0;
        for (const std::string &b : recorder.boxes)
            n += b == kNeuralNetMissing;
        return n;
    }
    std::string path;
    Node *net = nullptr;
    NeuralNetRecord *r = nullptr;
};

TEST_F(NeuralNetBlockTest, HeaderWrittenAndReadBack) {
    neuralNetFileIO(net, 1);
    EXPECT_EQ(fileText(), "#2,1,0,1,3,0.5,0.5,0,0,0,0,0,1\n");
    EXPECT_EQ(missing(), 2); // neither layer's weights can be had
    recorder.boxes.clear();
    neuralNetFileIO(net, 0);
    EXPECT_FALSE(net->flags & NF_ERROR);
    EXPECT_EQ(missing(), 2); // one hidden layer and the output layer
}

TEST_F(NeuralNetBlockTest, DifferentSetUpMarksTheBlock) {
    std::ofstream(path) << "#2,1,0,4,3,0.5,0.5,0,0,0,0,0,1\n1 2 3\n";
    neuralNetFileIO(net, 0);
    EXPECT_TRUE(net->flags & NF_ERROR);
    bool warned = false;
    for (const std::string &b : recorder.boxes)
        warned = warned || b.find("neural net setup differs from block") != std::string::npos;
    EXPECT_TRUE(warned);
    // The block's own set-up stays.
    EXPECT_EQ(r->hiddenLayers, 1);
}

TEST_F(NeuralNetBlockTest, MissingFileIsSaid) {
    setNodeName(net, "/no/such/dir/w.net");
    neuralNetFileIO(net, 0);
    ASSERT_FALSE(recorder.boxes.empty());
    EXPECT_EQ(recorder.boxes.back(), "Can't open file /no/such/dir/w.net");
}

} // namespace
