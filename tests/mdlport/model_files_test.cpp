// Every model file of tests/data/mdl read through the host: the container,
// version, counts, log and boxes against the committed expectation beside
// it (TN_UPDATE_EXPECTATIONS=1 rewrites them).
#include "mdl_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace mdltest;

// Binary mode keeps line ends as they are stored, so the comparison is byte for byte. A file that
// cannot be opened gives an empty text, which then differs from the result.
std::string readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A log line ending in CR LF shows a visible \r before its line break, so a lost or added carriage
// return appears as a readable difference.
std::string visibleLog(const std::string &log) {
    std::string out;
    for (char c : log)
        if (c == '\r') out += "\\r";
        else out += c;
    return out;
}

class ModelFiles : public MdlFixture {};

TEST_F(ModelFiles, EachFileGivesItsExpectedContainerLogAndMessages) {
    fs::path data = fs::path(TN_TEST_DATA) / "mdl";
    std::vector<fs::path> models;
    // All data files and models are copied before the first one is read, because a model may need
    // another file of the folder.
    for (const auto &entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".mat") fs::copy_file(entry.path(), dir / entry.path().filename());
    for (const auto &entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".mdl") {
            models.push_back(entry.path());
            // Library files are looked for beside the model.
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    // Directory iteration has no defined order; sorting makes each run read the models in the same
    // sequence.
    std::sort(models.begin(), models.end());
    // Without a lower bound, a wrong or empty data folder would pass with nothing compared.
    ASSERT_GT(models.size(), 30u);
    bool update = std::getenv("TN_UPDATE_EXPECTATIONS") != nullptr;
    for (const fs::path &model : models) {
        SCOPED_TRACE(model.filename().string());
        ReadResult r = read(dir / model.filename());
        std::ostringstream text;
        text << "returned " << r.returned << "\n";
        text << "status version " << r.status.version << " converted " << r.status.converted
             << " partial " << r.status.partiallyConverted << " placeholders " << r.status.replaced
             << " model \"" << r.status.modelName << "\"\n";
        for (const std::string &box : r.boxes) text << "box: " << visibleLog(box) << "\n";
        text << "--- container\n" << r.dump << "--- log\n" << visibleLog(r.log);
        // The expectation sits in the source data folder, not among the copies: v1_basic.mdl pairs
        // with v1_basic.expected.
        fs::path expected = data / (model.stem().string() + ".expected");
        // In update mode each file is rewritten and the comparison skipped, so a pass then says
        // nothing about the results.
        if (update) {
            std::ofstream(expected, std::ios::binary) << text.str();
            continue;
        }
        EXPECT_EQ(text.str(), readWhole(expected));
    }
}

} // namespace
