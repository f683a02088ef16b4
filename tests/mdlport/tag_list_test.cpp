// Goto and From tags and data stores bound across the systems of a model
// read by the filter: every entry against what its visibility reaches.
#include "mdl_fixture.h"
#include "test_converters.h"

namespace {

using namespace mdltest;

class TagListTest : public MdlFixture {};

TEST_F(TagListTest, EntriesTakeTheVariablesTheirVisibilityReaches) {
    const std::map<std::string, std::string> expected = {
        // Local: the From beside the Goto, not the one in a subsystem.
        {"GL", "1 goto_GL"}, {"FA0", "1 goto_GL"}, {"FA1", "0 "},
        // Global: Froms in every system.
        {"GG", "2 goto_GG"}, {"FB", "2 goto_GG"}, {"FB0", "2 goto_GG"},
        // Scoped, visible two levels up: the visibility and the Froms at or
        // below it; not the one above it.
        {"GS", "3 scoped1"}, {"VC", "3 scoped1"}, {"FC1", "3 scoped1"}, {"FC2", "3 scoped1"},
        {"FC3", "3 scoped1"}, {"FC0", "0 "},
        // Scoped without a visibility block: nothing is bound.
        {"GE", "3 scoped0"}, {"FE", "0 "}, {"VD", "0 "},
        // Stores: the nearest memory above the write, and the reads below that memory.
        {"W", "3 store_W"}, {"M", "3 store_W"}, {"RD0", "0 store_W"}, {"RD1", "0 store_W"},
        {"WT", "3 store_WT"}, {"MT", "3 store_WT"}, {"RT1", "0 store_WT"}, {"RT0", "0 "},
    };
    for (int translation = 0; translation < 2; ++translation) {
        tagResults().clear();
        ReadResult r = read(fs::path(TN_TEST_DATA) / "mdl" / "goto_tags.mdl");
        ASSERT_EQ(r.returned, 1);
        // A second translation numbers its scoped variables from 0 again.
        EXPECT_EQ(tagResults(), expected) << "translation " << translation;
        EXPECT_EQ(mdl::TagList::instance().count(), 0);
    }
}

} // namespace
