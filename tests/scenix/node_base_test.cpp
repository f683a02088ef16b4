// Names, event lookups, paths, the tree listing, USE instances and
// deletion of the node base.
#include "scene_dump.h"

#include "scenix/node_types.h"
#include "scenix/tree_listing.h"
#include "scenix/vrml_reader.h"

#include "tnuser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(NodeBase, DefNamesLoseBlanksControlsAndHighBytes) {
    VrmlNode node;
    // The blank and the tab each become one underscore. Replacement works by bytes, so the
    // two-byte UTF-8 letter below turns into two of them.
    node.setName("my node\t1");
    EXPECT_STREQ(node.getName(), "my_node_1");
    node.setName("caf\xc3\xa9");
    EXPECT_STREQ(node.getName(), "caf__");
    // Null removes the name instead of being ignored.
    node.setName(nullptr);
    EXPECT_FALSE(node.hasName());
    EXPECT_FALSE(node.isType(nullptr));
    EXPECT_FALSE(node.isType("")) << "no type set";
}

TEST(NodeBase, EventLookupsTakeThePrefixOrSuffixOffExactly) {
    VrmlNode node;
    node.addEventIn("fraction", new SFFloat);
    // Here to catch lookups that strip too little: set_x ends in t_x but must not find it. The
    // names lacking their first letter, such as alue_changed, check the same for the suffix.
    node.addEventIn("t_x", new SFFloat);
    node.addEventOut("value", new SFFloat);
    node.addExposedField("translation", new SFVec3f);
    // A plain field has no events, so getField() finds it as x and not as set_x.
    node.addField("x", new SFFloat);
    struct Case {
        const char *name;
        // A pointer to member lets one table run the four different lookups.
        Field *(VrmlNode::*lookup)(const char *) const;
        const char *found;
    } cases[] = {
        {"set_fraction", &VrmlNode::getEventIn, "fraction"},
        {"fraction", &VrmlNode::getEventIn, "fraction"},
        {"set_x", &VrmlNode::getEventIn, nullptr},
        {"t_x", &VrmlNode::getEventIn, "t_x"},
        {"value_changed", &VrmlNode::getEventOut, "value"},
        {"alue_changed", &VrmlNode::getEventOut, nullptr},
        {"set_translation", &VrmlNode::getExposedField, "translation"},
        {"translation_changed", &VrmlNode::getExposedField, "translation"},
        {"ranslation_changed", &VrmlNode::getExposedField, nullptr},
        {"set_x", &VrmlNode::getField, nullptr},
        {"x", &VrmlNode::getField, "x"},
    };
    for (auto &c : cases) {
        Field *f = (node.*c.lookup)(c.name);
        if (c.found) {
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_STREQ(f->getName(), c.found) << c.name;
        } else {
            EXPECT_EQ(f, nullptr) << c.name;
        }
    }
}

// The tests depend on this layout: USE Lamp is the third child of the root, an unnamed Group lies
// between Robot and Arm, and an unnamed Transform follows Arm as its sibling.
const char *const kRobot = R"(#VRML V2.0 utf8
DEF Robot Transform {
  children Group {
    children [
      DEF Arm Transform { translation 1 2 3 children Shape { geometry Box { } } }
      Transform { }
    ]
  }
}
DEF S Switch { choice [ Group { } DEF Lamp PointLight { } ] }
USE Lamp
)";

TEST(NodeBase, FieldPathsSkipUnnamedNodes) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, kRobot).ok);
    VrmlNode *arm = reader.findNodeByDefName("Arm");
    ASSERT_NE(arm, nullptr);
    char path[1024];
    FieldBinding *b = arm->getFieldBinding("translation");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_EQ(b->node, arm);
    // The unnamed Group between Robot and Arm leaves no gap or empty part in the path.
    EXPECT_STREQ(arm->getFieldPath(b, path, sizeof path), "Robot.Arm.translation");
    VrmlNode *plain = arm->nextSibling();
    ASSERT_NE(plain, nullptr);
    // A node without a name cannot be addressed, so the path stops at the nearest named node above
    // it and omits the field name too.
    EXPECT_STREQ(plain->getFieldPath(plain->getFieldBinding("scale"), path, sizeof path), "Robot");
    // Six bytes hold just Robot and the terminating zero.
    EXPECT_STREQ(arm->getFieldPath(b, path, 6), "Robot");
    EXPECT_EQ(arm->getFieldBinding("nothing"), nullptr);
}

TEST(NodeBase, ListingIntoATreeSink) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, kRobot).ok);
    VrmlNode *sw = reader.findNodeByDefName("S");
    // The listing settings are one object shared by all listings, so the test puts a fresh one
    // back at its end. Paths in the filter text each end with a semicolon.
    treeListing().filterText = "S.whichChoice;Other.x;";
    treeListing().records = {{"S.whichChoice", nullptr}};
    // Item numbers run on from one listing to the next; without the reset the numbers checked
    // below would depend on earlier tests.
    resetItemNumbers();
    RecordingSink sink;
    sw->listNode(sink.sink(), nullptr);
    // Fields that hold nodes, such as choice, are listed without a type and have their nodes
    // indented below them.
    EXPECT_EQ(sink.outline(), "S (Switch)\n"
                              "  whichChoice (SFInt32)\n"
                              "  choice\n"
                              "    (Group)\n"
                              "    Lamp (PointLight)\n"
                              "      ambientIntensity (SFFloat)\n"
                              "      attenuation (SFVec3f)\n"
                              "      color (SFColor)\n"
                              "      intensity (SFFloat)\n"
                              "      location (SFVec3f)\n"
                              "      on (SFBool)\n"
                              "      radius (SFFloat)\n");
    auto &items = sink.items();
    // Image 3 stands for a node, 2 for a field named in the filter, 0 for another bindable field
    // and, further down, 1 for one that cannot be bound.
    EXPECT_EQ(items[0].image, 3);
    EXPECT_EQ(items[1].image, 2) << "named in the filter";
    EXPECT_EQ(items[5].image, 0);
    auto *binding = static_cast<FieldBinding *>(items[1].data);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->itemNumber, 1u);
    // Only bindable fields are numbered: whichChoice is 1, ambientIntensity 2 and attenuation 3,
    // while nodes and the choice field in between take no number.
    EXPECT_EQ(static_cast<FieldBinding *>(items[6].data)->itemNumber, 3u);
    // The listing fills in the tree item of a record whose path it meets. The handle 2 belongs to
    // the second item, whichChoice.
    EXPECT_EQ(treeListing().records[0].item, reinterpret_cast<TreeItem>(intptr_t(2)));

    RecordingSink useSink;
    // A USE node is listed as a single line, without repeating the fields of its referent.
    reader.getRoot()->childAt(2)->listNode(useSink.sink(), nullptr);
    EXPECT_EQ(useSink.outline(), "USE Lamp\n");

    RecordingSink shapeSink;
    reader.findNodeByType("Shape")->listNode(shapeSink.sink(), nullptr);
    // The appearance of this Shape is empty and therefore not listed.
    EXPECT_EQ(shapeSink.outline(), "(Shape)\n  geometry\n    (Box)\n      size (SFVec3f)\n");

    VrmlReader shared;
    ASSERT_TRUE(
        readText(shared,
                 "Shape { appearance DEF Look Appearance { } } Shape { appearance USE Look }")
            .ok);
    RecordingSink useField;
    shared.getRoot()->childAt(1)->listNode(useField.sink(), nullptr);
    EXPECT_EQ(useField.outline(), "(Shape)\n  appearance USE Look\n");

    RecordingSink unnamed;
    reader.findNodeByDefName("Arm")->nextSibling()->listNode(unnamed.sink(), nullptr);
    EXPECT_EQ(unnamed.items()[1].image, 1)
        << "a field of a node without a name cannot be bound by path";
    treeListing() = TreeListing{};
}

TEST(NodeBase, UseInstancesShareTheirReferentsFields) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, kRobot).ok);
    VrmlNode *lamp = reader.findNodeByDefName("Lamp");
    VrmlNode *use = reader.getRoot()->childAt(2);
    ASSERT_TRUE(use->isInstance());
    EXPECT_EQ(use->getReferent(), lamp);
    EXPECT_STREQ(use->getName(), "Lamp");
    // Written through the USE node and read from the DEF node, which works because both return the
    // same field object.
    static_cast<SFFloat *>(use->getExposedField("intensity"))->setValue(0.5f);
    EXPECT_EQ(static_cast<SFFloat *>(lamp->getExposedField("intensity"))->getValue(), 0.5f);

    // A full instance copies the children, shares the fields.
    VrmlNode *arm = reader.findNodeByDefName("Arm");
    // Unlike a USE reference, the copy has the type and children of the original, but it works on
    // the original's field objects, so a change in one shows in the other.
    VrmlNode *copy = VrmlNode::createInstance(arm);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isType("Transform"));
    EXPECT_EQ(copy->childCount(), 1);
    EXPECT_EQ(copy->getExposedField("translation"), arm->getExposedField("translation"));
    EXPECT_EQ(copy->getFieldBinding("translation")->field, arm->getExposedField("translation"));
    // Made from the copy rather than from Arm, to show that a reference to an instance is resolved
    // to the defining node. It joins no scene, so the test deletes it.
    std::unique_ptr<VrmlNode> reference(VrmlNode::createReference(copy));
    EXPECT_EQ(reference->getReferent(), arm) << "chains end at the DEF node";
    // With the copy in the scene too, a lookup by DEF name must still return the original.
    reader.addNode(copy, false);
    EXPECT_EQ(reader.findNodeByDefName("Arm"), arm);
}

TEST(NodeBase, TraversalAndCompositeTransform) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, "DEF A Transform { translation 1 2 3 children DEF B Transform {"
                                 " scale 2 2 2 children DEF C Group { } } }")
                    .ok);
    VrmlNode *c = reader.findNodeByDefName("C");
    SFMatrix m;
    // The innermost transform applies first: B scales 1 1 1 to 2 2 2, then A moves it by 1 2 3 to
    // 3 4 5.
    c->getCompositeTransform(m);
    float p[3] = {1, 1, 1}, q[3];
    m.transform(p, q);
    EXPECT_FLOAT_EQ(q[0], 3);
    EXPECT_FLOAT_EQ(q[2], 5);
    // C is the last node in depth-first order, so the walk ends with null.
    EXPECT_EQ(VrmlNode::nextDepthFirst(c), nullptr);
    EXPECT_EQ(VrmlNode::nextDepthFirst(reader.getRoot()), reader.findNodeByDefName("A"));
    // The question is whether A may hold a node of this type, not whether it does: C is a child of
    // B.
    EXPECT_TRUE(reader.findNodeByDefName("A")->isChildNodeType(c));
    EXPECT_FALSE(reader.findNodeByDefName("A")->isChildNodeType(nullptr));
    EXPECT_TRUE(reader.getRoot()->isChildNodeType(c));
    EXPECT_EQ(c->childAt(-1), nullptr);
}

TEST(NodeBase, DeletionTakesInstancesRoutesAndReferences) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, R"(
DEF T TimeSensor { }
DEF P PositionInterpolator { }
DEF X Transform { children [ USE P ] }
USE P
DEF S Script { field SFNode target USE P }
ROUTE T.fraction_changed TO P.set_fraction
ROUTE P.value_changed TO X.set_translation
ROUTE T.isActive TO S.nothing
)")
                    .ok);
    // Two routes exist, both touching P. The third line names an event that S does not have, so it
    // makes no route and does not fail the reading either.
    VrmlNode *p = reader.findNodeByDefName("P");
    ASSERT_NE(reader.firstRoute(), nullptr);
    EXPECT_NE(reader.nextRoute(reader.firstRoute()), nullptr);
    // Deleting the DEF node must also take its USE nodes under X and the root, empty the SFNode
    // field of S and remove both routes, since each of them would otherwise point at freed memory.
    delete p;
    EXPECT_EQ(reader.firstRoute(), nullptr);
    EXPECT_EQ(dumpWorld(reader), "TimeSensor DEF T\nTransform DEF X\nScript DEF S\n"
                                 "  field SFNode target = \n");
}

// Stands in for the built-in Fog node. The constructor sets the type and adds the color field so
// that the reader can find it by name when it meets a value.
class CountingNode : public VrmlNode {
  public:
    CountingNode() {
        setType("Fog");
        addExposedField("color", new SFColor);
    }
    void initialize() override { ++initialized; }
    // Static, so the count can be read without a node; the test sets it to 0 before reading.
    static int initialized;
};
int CountingNode::initialized = 0;

TEST(NodeBase, RegisteredClassesAreMadeByTheReader) {
    // The cast gives the lambda the return type VrmlNode *, which it would otherwise deduce as
    // CountingNode *.
    registerNodeClass("Fog", [] { return static_cast<VrmlNode *>(new CountingNode); });
    VrmlReader reader;
    CountingNode::initialized = 0;
    // The class declares no fogType, yet the entry does not make the reading fail.
    ASSERT_TRUE(readText(reader, "Fog { color 1 0 0 fogType \"EXPONENTIAL\" }").ok);
    auto *fog = dynamic_cast<CountingNode *>(reader.getRoot()->firstChild());
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(CountingNode::initialized, 1) << "at the closing brace";
    EXPECT_EQ(fog->getExposedField("color")->text(), "1 0 0");
    // The registry is shared by all readers, so the class has to be taken out again. Null does
    // that, and Fog is then read as an ordinary node.
    registerNodeClass("Fog", nullptr);
    VrmlReader again;
    ASSERT_TRUE(readText(again, "Fog { }").ok);
    EXPECT_EQ(dynamic_cast<CountingNode *>(again.getRoot()->firstChild()), nullptr);
}

} // namespace
