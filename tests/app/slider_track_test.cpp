// The slider block's track: value and thumb place, scroll positions, the
// bounds kept, the printed track's thumb and the Slider Parameters values.
#include "engine/run_test_fixture.h"
#include "dialogs/dialog_test_services.h"

#include "platform/ui/dialog_template.h"
#include "tarnis32/app/slider_track.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the slider's arithmetic without a window: value to thumb place and back, scroll
// positions, clamping, the stored parameter text and the drawn track. The tests set the entered
// bounds and value through bounds(), call one of the track functions, then read the live value in
// params[0] and often the entered one in params[3]. The thumb is seven pixels wide, so a track of
// 107 pixels leaves 100 places and a place equals a percentage. The dialog test runs on a scripted
// dialog whose template is registered here.
class SliderTrackTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        setAppServices(&dialogs);
        slider = makeCatalogueBlock("slider", nullptr);
        ASSERT_NE(slider, nullptr);
        // The count is 3 although entries up to 5 are in use: the live value sits in params[0],
        // the three entered parameters in params[3] to params[5].
        ASSERT_EQ(getNodeParamCount(slider), 3);
    }
    // The entered bounds and value, synchronised as the dialog leaves them.
    void bounds(double lower, double upper, double value) {
        slider->params[3] = value;
        slider->params[4] = upper;
        slider->params[5] = lower;
        // Clamps as well as copies: bounds(0, 20, 35) leaves 20 both in params[0] and in
        // params[3].
        syncSliderFromParams(slider);
    }
    std::string text() const { return slider->text ? slider->text : ""; }
    DialogTestServices dialogs;
    Node *slider = nullptr;
};

// Describes the dialog in code under number 1597, which the dialog test expects to see requested
// as "#1597". The control ids matter, because the script reads and types by id; the positions only
// need to keep the controls apart.
void registerSliderTemplate() {
    using tn::ui::ControlClass;
    tn::ui::DlgTemplate t;
    t.number = 1597;
    t.caption = "Slider Parameters";
    t.controls = {{IDC_SLIDER_VALUE, ControlClass::Edit, "", 0, 0, 40, 12},
                  {IDC_SLIDER_UPPER, ControlClass::Edit, "", 0, 14, 40, 12},
                  {IDC_SLIDER_LOWER, ControlClass::Edit, "", 0, 28, 40, 12},
                  {IDC_SLIDER_INCREMENT, ControlClass::Edit, "", 0, 42, 40, 12},
                  {IDC_SLIDER_PERCENT, ControlClass::CheckBox, "Percent", 0, 56, 40, 12},
                  {IDC_SLIDER_NAME, ControlClass::Edit, "", 0, 70, 40, 12},
                  {IDOK, ControlClass::Button, "OK", 50, 0, 40, 14},
                  {IDCANCEL, ControlClass::Button, "Cancel", 50, 16, 40, 14}};
    tn::ui::registerDialogTemplate(t);
}

} // namespace

TEST_F(SliderTrackTest, ValuesMapToThumbPlacesAndBack) {
    bounds(-100, 100, 0);
    struct Case {
        double value;
        int length;
        int position;
    } cases[] = {{0, 107, 50}, {-100, 107, 0}, {100, 107, 100}, {250, 107, 100}, {-999, 57, 0}, {50, 57, 37}};
    for (const Case &c : cases) {
        // Writing the live value directly bypasses clamping, so 250 and -999 reach the mapping and
        // must be held at the ends. On 57 pixels there are 50 places; 50 lies at 75 % of the
        // range, 37.5, which is cut to 37.
        slider->params[0] = c.value;
        EXPECT_EQ(sliderValueToPos(slider, c.length), c.position) << c.value << " on " << c.length;
    }
    // Returns the place after holding it on the track and also sets the value and the block's
    // output: 25 % of the way from -100 to 100 is -50.
    EXPECT_EQ(sliderPosToValue(slider, 107, 25), 25);
    EXPECT_DOUBLE_EQ(slider->params[0], -50);
    EXPECT_DOUBLE_EQ(slider->output.v.d, -50);
    EXPECT_EQ(sliderPosToValue(slider, 107, 400), 100); // held on the track
    EXPECT_DOUBLE_EQ(slider->params[0], 100);
}

// A range of zero width would divide by zero when a value is turned into a place. The value stays
// at the shared bound whatever is asked, yet a place inside the track is still returned as given.
TEST_F(SliderTrackTest, EqualBoundsKeepTheThumbAtZeroAndTheValueAtTheBound) {
    bounds(10, 10, 3);
    EXPECT_DOUBLE_EQ(slider->params[0], 10);
    EXPECT_EQ(sliderValueToPos(slider, 100), 0);
    EXPECT_EQ(getSliderScrollPos(slider), 0);
    setSliderScrollPos(slider, 700, 1, 0);
    EXPECT_DOUBLE_EQ(slider->params[0], 10);
    EXPECT_EQ(sliderPosToValue(slider, 100, 40), 40);
    EXPECT_DOUBLE_EQ(slider->params[0], 10);
}

TEST_F(SliderTrackTest, AShortTrackMapsWithoutDividingByZero) {
    bounds(0, 100, 50);
    // Five pixels are fewer than the thumb's seven. The results are those of a track with a single
    // step: 3 is held at 1, which is the upper bound, and -4 at 0.
    EXPECT_EQ(sliderPosToValue(slider, 5, 3), 1);
    EXPECT_DOUBLE_EQ(slider->params[0], 100);
    EXPECT_EQ(sliderPosToValue(slider, 5, -4), 0);
    EXPECT_DOUBLE_EQ(slider->params[0], 0);
    EXPECT_EQ(sliderValueToPos(slider, 3), 0);
}

TEST_F(SliderTrackTest, ScrollPositionsSetTheValueAndSyncingClamps) {
    bounds(-100, 100, 0);
    // The value is in the middle of the range, so this 0 is not its scroll position.
    EXPECT_EQ(getSliderScrollPos(slider), 0); // no window: nothing kept
    // Scroll positions run from 0 to 1000: 750 is three quarters of the way from -100 to 100, so
    // 50. The entered value in params[3] follows, which keeps a later sync from undoing the
    // scroll.
    setSliderScrollPos(slider, 750, 1, 1);
    EXPECT_DOUBLE_EQ(slider->params[0], 50);
    EXPECT_DOUBLE_EQ(slider->params[3], 50);
    setSliderScrollPos(slider, 5000, 1, 1);
    EXPECT_DOUBLE_EQ(slider->params[0], 100);
    setSliderScrollPos(slider, 500, 1, 1); // the middle is exactly zero
    EXPECT_DOUBLE_EQ(slider->params[0], 0);
    bounds(0, 20, 35);
    EXPECT_DOUBLE_EQ(slider->params[0], 20);
    EXPECT_DOUBLE_EQ(slider->params[3], 20);
    setSliderValue(slider, -3);
    EXPECT_DOUBLE_EQ(slider->params[0], 0);
}

TEST_F(SliderTrackTest, ParametersDialogStoresTheFieldsAndMendsALowerBoundAboveTheUpper) {
    registerSliderTemplate();
    bounds(-100, 100, 5);
    // bounds() doesn't touch the parameter text, so the increment 1 and the ticked percent box are
    // what a fresh catalogue block brings.
    dialogs.script = [](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(IDC_SLIDER_VALUE), "5");
        EXPECT_EQ(d.itemText(IDC_SLIDER_UPPER), "100");
        EXPECT_EQ(d.itemText(IDC_SLIDER_LOWER), "-100");
        EXPECT_EQ(d.itemText(IDC_SLIDER_INCREMENT), "1");
        EXPECT_EQ(d.buttonState(IDC_SLIDER_PERCENT), 1);
        d.type(IDC_SLIDER_VALUE, "30");
        d.type(IDC_SLIDER_UPPER, "20");
        d.type(IDC_SLIDER_LOWER, "50");
        // The field takes an expression; its result, 4, is what ends up in the text.
        d.type(IDC_SLIDER_INCREMENT, "2*2");
        d.type(IDC_SLIDER_NAME, "knob");
        d.pressEnter();
    };
    EXPECT_EQ(editSliderParameters(slider), IDOK);
    EXPECT_EQ(dialogs.templates.back(), "#1597");
    EXPECT_EQ(std::string(slider->name), "knob");
    EXPECT_DOUBLE_EQ(slider->params[5], 19);           // lower: upper - 1
    EXPECT_DOUBLE_EQ(slider->params[4], 20);
    // The lower bound is mended first, 50 to 19, and the value then clamped into 19 to 20, so the
    // entered 30 becomes 20.
    EXPECT_DOUBLE_EQ(slider->params[0], 20);           // clamped to the bounds
    EXPECT_EQ(text(), "20;20;19;4;1");
    // The fields come back from the text the next time.
    dialogs.script = [](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(IDC_SLIDER_LOWER), "19");
        EXPECT_EQ(d.itemText(IDC_SLIDER_INCREMENT), "4");
        d.pressEscape();
    };
    EXPECT_EQ(editSliderParameters(slider), IDCANCEL);
    EXPECT_DOUBLE_EQ(slider->params[0], 20);
}

TEST_F(SliderTrackTest, ThePrintedThumbSitsAtTheValue) {
    bounds(0, 100, 100);
    QImage image(200, 20, QImage::Format_RGB32);
    // A new QImage has undefined contents, and the last check reads a pixel the slider may leave
    // unpainted.
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.attachPainter(&painter);
    RECT track{0, 0, 107, 20};
    drawSlider(&dc, slider, track);
    // The context must let go of the painter before it ends, as it only borrows it.
    dc.attachPainter(nullptr);
    painter.end();
    // The thumb fills 100 to 106 with its white middle line; the rail
    // runs at mid height.
    EXPECT_EQ(QColor(image.pixel(101, 10)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(QColor(image.pixel(103, 10)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(50, 10)), QColor(Qt::black));
    EXPECT_NE(QColor(image.pixel(50, 5)), QColor(0x80, 0x80, 0x80));
}
