// Tutorial files: the old writer's dialect reads into the model, what is
// written reads back equal and is well-formed XML, and damaged files are
// refused with what and where.
#include "mentor/tutorial.h"
#include "mentor/xml_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The macro is joined to "/mentor/" as adjacent literals, so it must expand to a quoted string. A
// file name can be appended directly because the slash is already there.
const std::string kData = TN_TEST_DATA "/mentor/";

// Everything the file keeps of a tutorial, one line per item.
std::string dump(const CTutorial &t) {
    // Turning the whole model into text lets one comparison cover every printed field, and a
    // mismatch shows both versions. A field left out here goes unnoticed by the round-trip checks,
    // so extend this when the file format gains one. The brackets make empty strings visible.
    std::ostringstream out;
    for (const auto &m : t.modules) {
        out << "module [" << m.title << "]\n";
        for (const auto &p : m.parts) {
            out << " part [" << p.title << "]\n";
            for (const auto &b : p.messages) {
                const BalloonShape &s = b->shape;
                out << "  message [" << s.title << "] box " << s.box.left << ',' << s.box.top << ','
                    << s.box.right << ',' << s.box.bottom << " base " << s.base.x << ',' << s.base.y
                    << " tip " << s.tip.x << ',' << s.tip.y << " arrow " << s.orientation << '/'
                    << s.hasArrow << " h " << s.halfWidth << " colour " << b->backgroundColor
                    << " border " << s.borderShown << '/' << b->borderColor << " block "
                    << b->compoundId << " audio [" << s.soundFile << "] rtf [" << s.text << "]\n";
            }
        }
    }
    return out.str();
}

// Binary mode keeps line ends untouched, so two reads can be compared byte for byte.
std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The name depends only on the process id, so two instances alive at once in one process would
// share the directory, and the first to be destroyed would remove it for both.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("mentor_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(TutorialFile, OldDialectReadsIntoTheModelAndRoundTrips) {
    CTutorial t;
    std::string error;
    ASSERT_TRUE(t.load(kData + "old_dialect.xml", nullptr, &error)) << error;
    // Texts are held as UTF-8 in the model: C3 A9 is é and E2 84 A2 is the trade mark sign. The
    // second message and the untitled module show what absent values become: zeros and empty
    // strings.
    EXPECT_EQ(dump(t),
              "module [Intro & more]\n"
              " part [Caf\xC3\xA9 part]\n"
              "  message [First\xE2\x84\xA2] box 100,100,300,200 base 299,150 tip 339,150 arrow 5/1 h 7"
              " colour 16777215 border 1/255 block 0 audio [chimes\xC3\xA9.wav]"
              " rtf [{\\rtf1\\ansi line one\n\\par line two}]\n"
              "  message [Second] box 10,20,110,70 base 0,0 tip 0,0 arrow 0/0 h 0 colour 0"
              " border 0/0 block 3 audio [] rtf []\n"
              "module []\n"
              " part [Empty]\n");
    // Filling the model from a file does not count as an edit.
    EXPECT_FALSE(t.modified);

    TempDir dir;
    fs::path saved = dir.path / "saved.xml";
    // Saving what was just read and loading it into a fresh object compares reader and writer
    // against each other; the literal above has already pinned the reader alone.
    ASSERT_TRUE(t.save(saved.string()));
    CTutorial again;
    ASSERT_TRUE(again.load(saved.string(), nullptr, &error)) << error;
    EXPECT_EQ(dump(again), dump(t));

    // What is written is plain XML for any other tool.
    std::string lint = "xmllint --noout '" + saved.string() + "' 2>&1";
    // The result is 0 only if the shell found xmllint and it accepted the file, so the tool must
    // be installed where the tests run. The quotes keep a path with spaces in one piece.
    EXPECT_EQ(std::system(lint.c_str()), 0);
}

TEST(TutorialFile, WriterKeepsItsForm) {
    CTutorial t;
    // A new module arrives with one part already in it, which is why the message can go into part
    // 1 without an insertPart call. The angle brackets in the title force the writer to escape.
    t.insertModule(1, "M <1>");
    auto b = std::make_unique<CMessageBalloon>();
    b->shape.text = "{\\rtf1 a\n\\par b}";
    ASSERT_TRUE(t.insertMessage(1, 1, 1, std::move(b)));
    std::string xml = t.toXml("12/31/2026");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
    EXPECT_EQ(xml.find('\r'), std::string::npos);
    EXPECT_NE(xml.find("<TARNISTUTORIAL LASTMODIFIED=\"12/31/2026\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<MODULE TITLE=\"M &lt;1&gt;\">"), std::string::npos) << xml;
    // Leaf values as attributes in order; an empty title, AUDIO and RTF as
    // elements.
    EXPECT_NE(xml.find("<MESSAGE LEFT=\"0\" TOP=\"0\" RIGHT=\"0\" BOTTOM=\"0\" XBEGIN=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<TITLE/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<AUDIO/>"), std::string::npos) << xml;
    // The line break inside the RTF must come out as a plain newline, neither escaped nor widened
    // to a CR LF pair.
    EXPECT_NE(xml.find("<RTF>{\\rtf1 a\n\\par b}</RTF>"), std::string::npos) << xml;

    CTutorial back;
    ASSERT_TRUE(back.loadBytes(xml, nullptr));
    EXPECT_EQ(dump(back), dump(t));
}

TEST(TutorialFile, DamagedAndOddFilesGetTheirAnswer) {
    struct Case {
        const char *what;
        std::string bytes;
        bool ok;
        int modules;
        const char *errorHas;
    };
    // Input without any element counts as an empty tutorial and loads. A refused file must leave
    // no modules behind, so the expected count is 0 there too, even where a MODULE was opened
    // before the fault.
    const Case cases[] = {
        {"empty file", "", true, 0, ""},
        {"blank lines only", "\r\r\n\n", true, 0, ""},
        {"declaration only", "<?xml version=\"1.0\"?>\n", true, 0, ""},
        {"empty root", "<?xml version=\"1.0\"?>\n<TARNISTUTORIAL/>\n", true, 0, ""},
        {"wrong root", "<SKIN>\n<MODULE/></SKIN>", false, 0, "line 1: the first element is <SKIN>"},
        {"unclosed element", "<TARNISTUTORIAL>\n<MODULE>\n</TARNISTUTORIAL>\n", false, 0, "line 3"},
        {"garbage", "\x01\x02 not xml", false, 0, "line 1"},
        {"two roots", "<TARNISTUTORIAL/><TARNISTUTORIAL/>", false, 0, "line 1"},
        {"module without title", "<TARNISTUTORIAL><MODULE><PART/></MODULE></TARNISTUTORIAL>", true, 1, ""},
        {"deep nesting", "", false, 0, "nested more than 256 deep"},
    };
    for (const Case &c : cases) {
        std::string bytes = c.bytes;
        // The input is too long for the table, so it is built here. Its 5000 open elements go far
        // past the limit of 256, and the expected text proves that the depth check stops the load
        // rather than the missing end tags.
        if (std::string(c.what) == "deep nesting") {
            bytes = "<TARNISTUTORIAL>";
            for (int i = 0; i < 5000; ++i) bytes += "<a>";
        }
        CTutorial t;
        std::string error;
        EXPECT_EQ(t.loadBytes(bytes, nullptr, &error), c.ok) << c.what << ": " << error;
        EXPECT_EQ(static_cast<int>(t.modules.size()), c.modules) << c.what;
        // The error text is compared only for refused input; for accepted input errorHas is not
        // looked at.
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(TutorialFile, EntitiesAndUnknownEntities) {
    CTutorial t;
    ASSERT_TRUE(t.loadBytes("<TARNISTUTORIAL><MODULE TITLE=\"&copy; &ETH;&#150;&lt;\">"
                            "<PART><TITLE>a &nbsp; b</TITLE></PART></MODULE></TARNISTUTORIAL>",
                            nullptr));
    // This must stop the test on failure, since front() on an empty container is undefined.
    ASSERT_EQ(t.modules.size(), 1u);
    // Character number 150 is read as the Windows-1252 byte 0x96, an en dash (E2 80 93 in UTF-8),
    // not as the control character U+0096. ETH in capitals gives the capital letter, C3 90.
    EXPECT_EQ(t.modules.front().title, "\xC2\xA9 \xC3\x90\xE2\x80\x93<");
    // An entity outside the table stays as written.
    EXPECT_EQ(t.modules.front().parts.front().title, "a &nbsp; b");
}

TEST(TutorialFile, MissingAndUnwritableFilesSaySo) {
    CTutorial t;
    std::string error;
    EXPECT_FALSE(t.load("/nonexistent/dir/t.xml", nullptr, &error));
    EXPECT_NE(error.find("/nonexistent/dir/t.xml"), std::string::npos) << error;
    t.insertModule(1, "M");
    EXPECT_FALSE(t.save("/nonexistent/dir/t.xml"));
    // The edit still counts as unsaved after a failed save.
    EXPECT_TRUE(t.modified);

    // A failed write leaves the old file as it was.
    TempDir dir;
    fs::path file = dir.path / "t.xml";
    ASSERT_TRUE(t.save(file.string()));
    std::string before = readAll(file);
    // Without write permission on the directory no new entry can be created or renamed in it,
    // although the existing file stays readable.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    // The extra module makes the new content differ from the old, so a partial or complete
    // overwrite would show in the comparison.
    t.insertModule(2, "N");
    bool wrote = t.save(file.string());
    // Permissions come back before any check and before TempDir's destructor, which could not
    // empty a read-only directory.
    fs::permissions(dir.path, fs::perms::owner_all);
    // The save may still succeed, for instance when the tests run as root, which ignores
    // permission bits. The promise about failed writes is then not tested.
    if (!wrote) {
        EXPECT_EQ(readAll(file), before);
        EXPECT_TRUE(t.modified);
    }
}
