// The blocks' properties dialog and run-start binding in the host, on the
// fake dialog with a script for the user; the pool is this process's.
#include "dialogs/dialog_test_services.h"

#include "blocksets/varlink/varlink.h"
#include "varpool/varpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tn::ui::FakeDlgHandle;

namespace {

class VarlinkDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VarlinkInitialize(), 1);
        setAppServices(&dialogs);
        tnxInit();
        ASSERT_EQ(VarlinkSetVal(VarlinkAddVar("beta"), 2.5), 1);
        ASSERT_EQ(VarlinkSetVal(VarlinkAddVar("alpha"), 1.5), 1);
        record.name = gstrdup("beta");
        record.value = 0;
        record.index = 0;
    }
    void TearDown() override {
        gfreeIfSet(record.name);
        for (int i = 0; i < 4096; ++i)
            VarlinkDeleteEntry(i);
        setAppServices(nullptr);
    }
    DialogTestServices dialogs;
    VarlinkRecord record{};
};

} // namespace

// Opening lists the pool's names sorted and shows the named variable's
// value; picking another shows its value; OK stores name, value and slot.
TEST_F(VarlinkDialog, PickingANameShowsItsValueAndOkStoresIt) {
    std::string caption;
    dialogs.script = [&](FakeDlgHandle &d) {
        caption = d.caption();
        ASSERT_EQ(d.comboCount(varlink::kNameCombo), 2);
        EXPECT_EQ(d.comboItemText(varlink::kNameCombo, 0), "alpha");
        EXPECT_EQ(d.comboItemText(varlink::kNameCombo, 1), "beta");
        EXPECT_EQ(d.itemText(varlink::kNameCombo), "beta");
        EXPECT_EQ(d.itemText(varlink::kValueEdit), "2.5");
        d.choose(varlink::kNameCombo, 0);
        EXPECT_EQ(d.itemText(varlink::kValueEdit), "1.5");
        d.click(IDOK);
    };
    EXPECT_EQ(VarlinkWPC(&record, 0), 0);
    EXPECT_EQ(caption, "Tarnis ActiveX Write Block Properties");
    ASSERT_NE(record.name, nullptr);
    EXPECT_STREQ(record.name, "alpha");
    EXPECT_EQ(record.value, 1.5);
    EXPECT_EQ(record.index, VarlinkGetVarEntry("alpha"));
}

// A typed name the pool does not hold gets index -1 until a run start
// creates it; Cancel changes nothing.
TEST_F(VarlinkDialog, UnknownNameWaitsForRunStartAndCancelKeepsTheRecord) {
    dialogs.script = [](FakeDlgHandle &d) {
        d.type(varlink::kNameCombo, "speed");
        d.click(IDOK);
    };
    VarlinkPC(&record, 0);
    EXPECT_STREQ(record.name, "speed");
    EXPECT_EQ(record.index, -1);
    EXPECT_EQ(record.value, 2.5);

    int32_t runs = 1;
    VarlinkSS(&record, &runs);
    EXPECT_EQ(record.index, VarlinkGetVarEntry("speed"));
    EXPECT_GE(record.index, 0);

    VarlinkRecord before = record;
    dialogs.script = [](FakeDlgHandle &d) {
        d.type(varlink::kNameCombo, "other");
        d.click(IDCANCEL);
    };
    VarlinkPC(&record, 0);
    EXPECT_EQ(record.name, before.name);
    EXPECT_EQ(record.index, before.index);
}

// Steps by slot: a write stores its input, a read outputs it; a refused
// index leaves the read's last value and drops the write.
TEST_F(VarlinkDialog, StepsExchangeBySlotAndRefusedSlotsChangeNothing) {
    VarlinkRecord writer{gstrdup("speed"), 0, 0};
    VarlinkRecord reader{gstrdup("speed"), 0, 0};
    int32_t runs = 1;
    VarlinkWSS(&writer, &runs);
    VarlinkSS(&reader, &runs);
    EXPECT_EQ(writer.index, reader.index);
    double in = 4.25, out = 0;
    VarlinkW(&writer, &in, nullptr);
    Varlink(&reader, nullptr, &out);
    EXPECT_EQ(out, 4.25);

    reader.index = 4000;
    writer.index = -1;
    in = 9;
    VarlinkW(&writer, &in, nullptr);
    Varlink(&reader, nullptr, &out);
    EXPECT_EQ(out, 4.25);
    double stored = 0;
    VarlinkGetVal(VarlinkGetVarEntry("speed"), &stored);
    EXPECT_EQ(stored, 4.25);
    EXPECT_STREQ(reinterpret_cast<const char *>(VarlinkEvent(nullptr, WM_TNX_GET_PARAM_DESC, 0, 0)), "sFI");
    gfree(writer.name);
    gfree(reader.name);
}
