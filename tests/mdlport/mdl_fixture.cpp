/*
 * Runs model imports for the tests and turns what they produce into text that can be searched.
 * SetUp gives each test its own folder and installs an observer that stores a dump of the
 * translated items in lastDump while the import runs. read() and readText() drive the filter
 * directly, loadText() goes through the diagram loader; all return the dump, the log, the status
 * and the boxes raised. dumpDiagram() prints the finished native blocks instead, and
 * saveAndReadBack() takes that print before and after a round trip through a file.
 */
#include "mdl_fixture.h"

#include "tests/mdlport/test_converters.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_record_types.h"

#include <map>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

namespace mdltest {

namespace {

// The observer is a plain function with no argument to carry a result, so the dump passes through
// this variable. Each read clears it first and copies it afterwards.
std::string lastDump;

void takeDump() {
    lastDump = dumpContainer();
}

// The first cast that succeeds names the item, so a derived class has to be tried before its base.
std::string kindOf(mdl::ModelItem *item) {
    using namespace mdl;
    if (auto *d = dynamic_cast<DummyConverter *>(item)) return "Dummy[" + d->requestedType + "]";
    if (dynamic_cast<SystemItem *>(item)) return "System";
    if (dynamic_cast<AnnotationDefaultsItem *>(item)) return "AnnotationDefaults";
    if (dynamic_cast<BlockDefaultsItem *>(item)) return "BlockDefaults";
    if (dynamic_cast<LineDefaultsItem *>(item)) return "LineDefaults";
    if (auto *b = dynamic_cast<BlockParameterDefaultsItem *>(item))
        return "BlockParameterDefaults[" + b->blockType + "]";
    if (auto *t = dynamic_cast<TestConverter *>(item)) return "Test[" + t->kind + "]";
    // A converter unit's class by its name.
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller, hence std::free; on
    // failure it is null, which free accepts.
    char *plain = abi::__cxa_demangle(typeid(*item).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : "?";
    std::free(plain);
    // First the leading "mdl::" goes, then everything up to the last "::", so a class in a nested
    // or unnamed namespace prints as its bare name.
    if (name.rfind("mdl::", 0) == 0) name = name.substr(5);
    size_t inner = name.find("::");
    if (inner != std::string::npos) name = name.substr(name.rfind("::") + 2);
    return name;
}

std::string dims(const mdl::DimensionArray &a) {
    std::string out;
    for (int i = 0; i < a.size(); ++i)
        out += "(" + std::to_string(a.elementAt(i).rows) + "," + std::to_string(a.elementAt(i).columns) + ")";
    return out;
}

// A line feed becomes a backslash, an n and a real line feed, so long texts stay readable. Other
// control bytes and those from 127 up print as hex, and the unsigned char keeps high bytes from
// turning negative in the comparison.
std::string visible(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n\n";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else out += char(c);
    }
    return out;
}

// Drops a CR that stands before an LF, then removes the real line feeds that visible() adds: "a",
// CR, LF, "b" prints as a\nb. A lone CR still shows as \r.
std::string oneLine(const std::string &text) {
    // Native names read from a diagram file end their lines with CR LF.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    std::string out = visible(plain);
    std::string flat;
    for (char c : out)
        if (c != '\n') flat += c;
    return flat;
}

} // namespace

std::string dumpContainer() {
    using namespace mdl;
    SystemContainer &c = SystemContainer::instance();
    std::ostringstream out;
    out << "version " << c.modelVersion << " items " << c.count() << "\n";
    for (int i = 0; i < c.count(); ++i) {
        ModelItem *item = c.item(i);
        out << "[" << i << "] " << kindOf(item);
        auto *block = dynamic_cast<BlockConverter *>(item);
        if (block) out << " \"" << oneLine(block->name) << "\"";
        out << " depth " << item->depth << " owner " << item->owner << "\n";
        if (block) {
            out << "    ports";
            for (int k = 0; k < P_KINDS; ++k) out << (k ? "," : " ") << block->ports[k];
            out << " at " << block->x << "," << block->y << " h " << block->height << " runs "
                << block->analysisCount << (block->nativeBlock ? " native" : "") << "\n";
            // Defaults are printed as an index into the container, since a pointer would differ
            // from run to run.
            if (block->defaults) out << "    defaults [" << c.indexOf(block->defaults) << "]\n";
            out << "    dims in " << dims(block->dimensions[P_IN]) << " out "
                << dims(block->dimensions[P_OUT]) << "\n";
            for (const ConnectionRecord &r : block->connections)
                out << "    line " << r.sourcePort << " -> [" << r.destinationIndex << "] "
                    << r.destinationPort << "\n";
        }
        if (auto *p = dynamic_cast<ParameterizedItem *>(item))
            for (const auto &[key, value] : p->map) out << "    " << key << " = " << oneLine(value) << "\n";
        if (auto *system = dynamic_cast<SystemItem *>(item)) {
            std::string name, value;
            for (int cursor = 0; system->nextPair(cursor, name, value);) {
                // The name has just come from the same workspace, so the entry is used without a
                // null check. Its size is the evaluated one, while the value is the text.
                const DimensionPair &d = system->findEntry(name)->expression.evaluatedDimensions;
                out << "    workspace " << name << " = " << oneLine(value) << " (" << d.rows << "," << d.columns
                    << ")\n";
            }
        }
    }
    return out.str();
}

std::string dumpDiagram() {
    List *nodes = getGlobalNodes();
    std::map<const Node *, int> index;
    std::vector<Node *> blocks;
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        // Empty slots and blocks whose name starts with $ get no number; a wire that touches such
        // a block shows its end as "top".
        if (!b || (b->name && b->name[0] == '$')) continue;
        // All numbers are given before anything is printed, because a parent or a wire may refer
        // to a block further down the list.
        index[b] = int(blocks.size());
        blocks.push_back(b);
    }
    // Names one end of a wire, such as [3].in1. The enable wart is not in the inputs list, so it
    // is tested separately to count as an input.
    auto where = [&](const Wart *w) {
        if (!w || !w->owner) return std::string("?");
        auto it = index.find(w->owner);
        std::string who = it == index.end() ? std::string("top") : "[" + std::to_string(it->second) + "]";
        bool input = findListIndex(&w->owner->inputs, const_cast<Wart *>(w)) >= 0 || w == w->owner->enableWart;
        return who + (input ? ".in" : ".out") + std::to_string(w->number);
    };
    std::ostringstream out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        Node *b = blocks[i];
        out << "[" << i << "] " << (b->genInfo && b->genInfo->name ? b->genInfo->name : "?");
        // A display shows its value as its name.
        bool display = b->genInfo && b->genInfo->name && std::strcmp(b->genInfo->name, "display") == 0;
        if (b->name && b->name[0] && !display) out << " \"" << oneLine(b->name) << "\"";
        if (b->text && b->text[0]) out << " text \"" << oneLine(b->text) << "\"";
        out << " at " << b->rect.left << "," << b->rect.top;
        auto parent = index.find(b->parent);
        if (parent != index.end()) out << " in [" << parent->second << "]";
        out << " tabs " << b->inputs.count << "/" << b->outputs.count << (b->enableWart ? "+e" : "");
        // One character per tab, a dot where there is no label, with a bar before the first
        // output: two inputs, the second labelled "-", and one output give ".-|.". The text is
        // printed only if some tab has a label.
        std::string chars;
        for (uint32_t k = 0; k < b->inputs.count; ++k) {
            auto *w = static_cast<Wart *>(b->inputs.items[k]);
            chars += w && w->label ? w->label : '.';
        }
        for (uint32_t k = 0; k < b->outputs.count; ++k) {
            auto *w = static_cast<Wart *>(b->outputs.items[k]);
            chars += (k ? "" : "|") + std::string(1, w && w->label ? w->label : '.');
        }
        if (chars.find_first_not_of(".|") != std::string::npos) out << " chars " << chars;
        out << "\n";
        // A comment keeps its text in its type record. The type name is checked first because the
        // cast is valid for that type alone.
        if (b->genInfo && b->genInfo->name && std::strcmp(b->genInfo->name, "comment") == 0 && b->typeRecord) {
            const char *text = static_cast<CommentRecord *>(b->typeRecord)->extraText;
            if (text) out << "    comment \"" << oneLine(text) << "\"\n";
        }
        // A wire is printed at its receiving end, the wart that has a source. Outputs are walked
        // too, as they can have a source as well.
        auto wires = [&](const List &tabs) {
            for (uint32_t k = 0; k < tabs.count; ++k) {
                auto *w = static_cast<Wart *>(tabs.items[k]);
                if (w && w->source) out << "    " << where(w) << " <- " << where(w->source) << "\n";
            }
        };
        wires(b->inputs);
        if (b->enableWart && b->enableWart->source)
            out << "    " << where(b->enableWart) << " <- " << where(b->enableWart->source) << "\n";
        wires(b->outputs);
    }
    return out.str();
}

void MdlFixture::saveAndReadBack(std::string &before, std::string &after) {
    before = dumpDiagram();
    fs::path file = dir / "saved.tnx";
    ASSERT_EQ(saveDiagramFile(file.c_str()), 0);
    // Only the base fixture is restarted. MdlFixture::TearDown would delete the folder with the
    // file just saved, so the type records and the observer are set up again by hand.
    RunFixture::TearDown();
    RunFixture::SetUp();
    installTypeRecords();
    mdl::setTranslationObserver(takeDump);
    ASSERT_EQ(loadDiagramFile(file.c_str(), 0, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes.front());
    after = dumpDiagram();
}

void MdlFixture::SetUp() {
    RunFixture::SetUp();
    // The per-type records, comments' texts among them, as the program reads them.
    installTypeRecords();
    registerTestConverters();
    // The process number and the test name make the folder unique; remove_all then clears what an
    // earlier run with the same number may have left.
    dir = fs::temp_directory_path() /
          ("tn_mdl_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    mdl::setTranslationObserver(takeDump);
}

void MdlFixture::TearDown() {
    mdl::setTranslationObserver(nullptr);
    filterEvent(nullptr, 0, nullptr, nullptr);
    RunFixture::TearDown();
    std::error_code ec;
    // The error_code form reports failure without throwing, so a folder that cannot be removed
    // does not fail the test.
    fs::remove_all(dir, ec);
}

ReadResult MdlFixture::read(const fs::path &path, bool withoutStatus) {
    ReadResult result;
    fs::path copy = dir / path.filename();
    // The model is read from the test's folder, leaving the source tree untouched. readText() has
    // already written its file there, and copying a file onto itself would be an error.
    if (fs::absolute(path) != fs::absolute(copy)) fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    FilterStatus status{};
    filterEvent(nullptr, WM_TNX_FILTER_BEGIN, withoutStatus ? nullptr : &status, copy.c_str());
    // Boxes add up over a test, so the count before the read marks where this read's own begin.
    size_t boxes = services.boxes.size();
    // A read that never gets as far as the observer must show an empty dump, not that of the read
    // before.
    lastDump.clear();
    if (!fileOpen(copy.c_str(), FS_TEXT)) {
        ADD_FAILURE() << "cannot open " << copy;
        return result;
    }
    result.returned = readFile(copy.c_str());
    fileClose();
    filterEvent(nullptr, 0, nullptr, nullptr);
    result.dump = lastDump;
    result.status = status;
    std::ifstream log(mdl::ConversionLog::path(), std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    result.log = text.str();
    result.boxes.assign(services.boxes.begin() + long(boxes), services.boxes.end());
    return result;
}

ReadResult MdlFixture::readText(const std::string &text, const std::string &name) {
    fs::path file = dir / name;
    // Binary mode writes the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(file, std::ios::binary) << text;
    return read(file);
}

namespace {
// The loader's hook passes only a path, so loadText() leaves the address of its status here for
// readByThisFilter().
FilterStatus *loaderStatus = nullptr;
int readByThisFilter(const char *path) {
    filterEvent(nullptr, WM_TNX_FILTER_BEGIN, loaderStatus, path);
    return readFile(path);
}
} // namespace

ReadResult MdlFixture::loadText(const std::string &text, const std::string &name) {
    ReadResult result;
    fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << text;
    FilterStatus status{};
    loaderStatus = &status;
    // The hooks are shared by the whole program; the copy is put back right after the load, so
    // later loads do not come through this filter.
    DiagramLoaderHooks saved = diagramLoaderHooks();
    diagramLoaderHooks().readByFilter = readByThisFilter;
    size_t boxes = services.boxes.size();
    lastDump.clear();
    result.returned = loadDiagramFile(file.c_str(), 0, nullptr, nullptr);
    diagramLoaderHooks() = saved;
    // The status is a local of this function, so its address must not stay behind.
    loaderStatus = nullptr;
    filterEvent(nullptr, 0, nullptr, nullptr);
    result.dump = lastDump;
    result.status = status;
    std::ifstream log(mdl::ConversionLog::path(), std::ios::binary);
    std::stringstream logText;
    logText << log.rdbuf();
    result.log = logText.str();
    result.boxes.assign(services.boxes.begin() + long(boxes), services.boxes.end());
    return result;
}

// Returns the first block of that name in list order, at whatever depth it lies, or null; callers
// check for null before they use it.
Node *MdlFixture::named(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        Node *b = static_cast<Node *>(nodes->items[i]);
        if (b && b->name && std::strcmp(b->name, name) == 0) return b;
    }
    return nullptr;
}

} // namespace mdltest
