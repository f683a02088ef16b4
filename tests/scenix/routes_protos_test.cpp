// Route delivery by field type and prototype interfaces and expansion.
#include "scene_dump.h"

#include "scenix/proto.h"
#include "scenix/route.h"
#include "scenix/vrml_reader.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case builds two fields by type number, fills the source from text and sends one event.
// Pairs of equal type copy the value, apart from types 10 and 11, which leave the target as it was
// even when both ends match. Pairs of different types, such as 2 to 3 with "2.5", copy nothing
// either: there is no conversion.
TEST(Routes, DeliveryByType) {
    struct Case {
        uint32_t from, to;
        const char *source;
        bool copies;
    } cases[] = {
        {5, 5, "1 2 3", true}, {1, 1, "FALSE", true},   {2, 2, "2.5", true},
        {3, 3, "7", true},     {8, 8, "12", true},      {6, 6, "text", true},
        {7, 7, "0 1 0", true}, {9, 9, "1 0 0 1", true}, {4, 4, "1 2", true},
        {2, 3, "2.5", false},  {5, 7, "1 2 3", false},  {11, 11, "", false},
        {10, 10, "", false},
    };
    for (auto &c : cases) {
        std::unique_ptr<Field> src(makeField(c.from)), dst(makeField(c.to));
        src->setValue(c.source);
        // Taken before the delivery, so a refused copy is compared with the target's real starting
        // text and not with an assumed default.
        std::string before = dst->text();
        Route route(nullptr, src.get(), nullptr, dst.get());
        route.deliver();
        // The counter goes up for a refused copy too, so it counts deliveries and not changed
        // values.
        EXPECT_EQ(route.delivered, 1);
        if (c.copies)
            EXPECT_EQ(dst->text(), src->text()) << c.source;
        else
            EXPECT_EQ(dst->text(), before) << c.from << " -> " << c.to;
    }
}

TEST(Routes, EqualSingleValuesCopyNothingListsAlways) {
    SFVec3f a(1, 2, 3), b;
    Route r(nullptr, &a, nullptr, &b);
    r.deliver();
    EXPECT_TRUE(b.isChanged());
    // The flag stays set until it is cleared. Without this line the second delivery could not be
    // told from the first.
    b.clearChanged();
    r.deliver();
    EXPECT_FALSE(b.isChanged()) << "the same value twice";

    MFFloat la, lb;
    la.addValue(1);
    Route lr(nullptr, &la, nullptr, &lb);
    lr.deliver();
    lb.clearChanged();
    lr.deliver();
    EXPECT_TRUE(lb.isChanged()) << "lists never compare equal";
    // The source list grows after the copy was made. The target still reads "1", so it holds its
    // own elements and does not share the source's.
    la.addValue(2);
    EXPECT_EQ(lb.text(), "1") << "the copy keeps its values until the next delivery";
    lr.deliver();
    EXPECT_EQ(lb.text(), "1, 2");
}

TEST(Routes, RoutesByNameAndPropagation) {
    VrmlReader reader;
    // Eight ROUTE statements leave four routes. The first stands before its DEFs, T has no field
    // called nothing, and X.translation to X.center joins a node to itself. The set_translation
    // and translation forms name the same field, so the two routes from P to X become one.
    auto r = readText(reader, R"(
ROUTE T.fraction_changed TO P.set_fraction
DEF T TimeSensor { }
DEF P PositionInterpolator { }
DEF X Transform { }
DEF Y Transform { }
Group { children [
  ROUTE P.value_changed TO X.set_translation
] }
ROUTE P.value_changed TO X.translation
ROUTE X.translation_changed TO Y.set_translation
ROUTE Y.translation TO X.translation
ROUTE X.translation TO X.center
ROUTE T.time TO P.set_fraction
ROUTE T.nothing TO P.set_fraction
)");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(dumpWorld(reader), "TimeSensor DEF T\nPositionInterpolator DEF P\nTransform DEF X\n"
                                 "Transform DEF Y\nGroup\n"
                                 "ROUTE P.value_changed TO X.translation\n"
                                 "ROUTE X.translation TO Y.translation\n"
                                 "ROUTE Y.translation TO X.translation\n"
                                 "ROUTE T.time TO P.set_fraction\n");
    ASSERT_EQ(reader.getWarnings().size(), 2u);
    EXPECT_EQ(reader.getWarnings()[0],
              "test.wrl:2: ROUTE T.fraction_changed TO P.set_fraction names a "
              "node not defined before it");

    // A route its owner deleted can be made again.
    Route *last = reader.firstRoute();
    // Stops at the last route, T.time to P.set_fraction, which is the one deleted and made again
    // below.
    while (reader.nextRoute(last))
        last = reader.nextRoute(last);
    VrmlNode *t = reader.findNodeByDefName("T"), *pi = reader.findNodeByDefName("P");
    Field *time = t->getEventOut("time"), *fraction = pi->getEventIn("set_fraction");
    // Deleting a route has to take it off the reader's list, or addRoute would still find the pair
    // there and refuse the new one.
    delete last;
    EXPECT_TRUE(reader.addRoute(new Route(t, time, pi, fraction)));
    auto *again = new Route(t, time, pi, fraction);
    EXPECT_FALSE(reader.addRoute(again)) << "but only once";
    // A refused route stays with the caller, who must delete it. An accepted one belongs to the
    // reader.
    delete again;

    RecordingSink sink;
    reader.firstRoute()->insertRouteItem(sink.sink(), nullptr);
    EXPECT_EQ(sink.outline(), "ROUTE P.value_changed TO X.translation\n");
    EXPECT_EQ(sink.items()[0].image, 4);

    // A cycle X -> Y -> X ends once every field has had the event.
    VrmlNode *p = reader.findNodeByDefName("P");
    auto *value = static_cast<SFVec3f *>(p->getEventOut("value_changed"));
    value->setValue(4, 5, 6);
    // The event goes from P to X, on to Y and back towards X, so the call returns only if the
    // cycle is cut.
    p->sendEvent(value);
    EXPECT_EQ(reader.findNodeByDefName("Y")->getExposedField("translation")->text(), "4 5 6");
}

TEST(Protos, InterfaceDeclarationsAndValues) {
    // Six declarations give five fields: the MFFloat is passed over together with its value, and
    // reading picks up again at the next keyword.
    Proto p("Lamp", "",
            "eventIn SFBool on field SFColor c 1 0 0 exposedField SFFloat f 2 "
            "field MFFloat skipped 3 field SFString s \"x\" field SFVec3f short 1");
    ASSERT_EQ(p.getDeclaredFieldCount(), 5);
    EXPECT_STREQ(p.getDeclaredField(0)->getName(), "on");
    EXPECT_EQ(p.getDeclaredField(0)->text(), "TRUE") << "an event gets the type's default";
    EXPECT_EQ(p.getDeclaredField(1)->text(), "1 0 0");
    EXPECT_EQ(p.getDeclaredField(2)->text(), "2");
    EXPECT_EQ(p.getDeclaredField(3)->text(), "\"x\"");
    EXPECT_EQ(p.getDeclaredField(4)->text(), "1 0 0") << "missing numbers read as 0";
    EXPECT_EQ(p.getDeclaredType("skipped"), 0u);
    EXPECT_EQ(p.getDeclaredType("c"), uint32_t(FieldType::SFColor));
    // The undeclared name and its 5 are skipped without losing f behind them. findField then
    // prefers an instance value and falls back to the declared default, as s shows.
    p.setInstanceValues("c 0 0 1 unknown 5 f 3");
    ASSERT_EQ(p.getInstanceValueCount(), 2);
    EXPECT_EQ(p.findField("c")->text(), "0 0 1");
    EXPECT_EQ(p.findField("f")->text(), "3");
    EXPECT_EQ(p.findField("s")->text(), "\"x\"");
    EXPECT_EQ(p.getInstanceValue(2), nullptr);
}

// An IS with a declared name becomes that field's value. With an undeclared name, the field name
// before it goes too, so "diffuseColor IS missing shininess 1" keeps only the shininess. Tokens
// come out separated by single spaces, whatever the spacing of the body.
TEST(Protos, Expansion) {
    struct Case {
        const char *body;
        const char *expanded;
    } cases[] = {
        {"Material { diffuseColor IS c }", "Material { diffuseColor 1 0 0 } "},
        {"Material { diffuseColor IS missing shininess 1 }", "Material { shininess 1 } "},
        {"diffuseColor IS missing", ""},
        {"IS missing Box{}", "Box { } "},
        {"Group{children[Shape{}]}", "Group { children [ Shape { } ] } "},
        {"Transform {\n  translation IS t\n}", "Transform { \n translation 0 0 0 \n } "},
        {"", ""},
    };
    for (auto &c : cases) {
        Proto p("P", c.body, "field SFColor c 1 0 0 field SFVec3f t 0 0 0");
        // Filled beforehand to show that the call replaces the string and does not append, even
        // for an empty body.
        std::string out = "stale";
        p.getExpandedBody(out);
        EXPECT_EQ(out, c.expanded) << c.body;
    }
}

} // namespace
