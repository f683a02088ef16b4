/*
 * Gives a test everything it needs to put a model file through the program's own import path and
 * then simulate it. A filter is loaded through a temporary ini file, a copy of the model is
 * imported and saved, and the saved diagram is read into a fresh state. On that diagram, dump()
 * gives a text form for comparison, probe() attaches recording blocks and run() simulates. Probes
 * have to be placed after the import and before run(), because the import tears the diagram state
 * down. The file-level probes map leads from a probe's block to its sample list in the fixture.
 */
#include "imported_model_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace importtest {

namespace {

// The probe blocks of the running test and the name each records under.
std::map<Node *, std::vector<Sample> *> probes;

// Step function of the probe blocks. It finds its sample list by the block's address and appends
// one Sample; a block that is not in probes records nothing.
void probeStep(Node *block) {
    auto it = probes.find(block);
    if (it == probes.end()) return;
    // A nonzero stage means the method is evaluating the diagram inside a step. Recording then
    // would mix trial values with the values at the sample instants.
    if (simSettings.integStage) return;
    Sample sample{simSettings.currentTime, {}};
    auto *in = block->inSignals.count ? static_cast<SIGNAL *>(block->inSignals.items[0]) : nullptr;
    if (in && isMatrixType(in->type) && in->v.m) {
        const MATRIX *m = in->v.m;
        // A column count of 0 is taken as one column, so 3 rows and 0 columns give 3 elements, and
        // 3 rows by 2 columns give 6.
        int n = m->rows * (m->cols == 0 ? 1 : m->cols);
        sample.values.assign(m->elements, m->elements + n);
    } else if (in && in->type == T_COMPLEX_SCALAR) {
        // A complex scalar is stored as two values, the real part first.
        sample.values = {in->v.d, in->x.im};
    } else {
        sample.values.push_back(getInputValue(block, 1));
    }
    it->second->push_back(sample);
}

// Escapes line breaks so that a name or text stays on one line of the dump or of a failure
// message. A null pointer gives an empty string.
std::string visible(const char *text) {
    std::string out;
    for (const char *c = text ? text : ""; *c; ++c)
        if (*c == '\n')
            out += "\\n";
        else if (*c == '\r')
            out += "\\r";
        else
            out += *c;
    return out;
}

// True for a name starting with '$' at the top level only; a block with such a name inside another
// compound still counts as part of the model.
bool isSystemVariable(const Node *node) {
    return node->name && node->name[0] == '$' &&
           (!node->parent || node->parent == getRootCompound());
}

} // namespace

void ImportedModelFixture::SetUp() {
    RunFixture::SetUp();
    // The record readers and their clean-up, as the program installs them.
    installDiagramLoader();
    installPluginBlockHooks();
    // The process id and the test name keep the folders of tests running at the same time apart.
    dir = fs::temp_directory_path() /
          ("tn_import_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Needs dir to exist, since the ini file is written there.
    useFilter();
    AppOptions |= AO_NO_END_MESSAGE;
}

void ImportedModelFixture::TearDown() {
    // The keys are blocks of the diagram and the values point into this fixture's recorded, so no
    // entry may outlive the test.
    probes.clear();
    releaseIntegrationMethod();
    RunFixture::TearDown();
    freeAddonDlls();
    diagramLoaderHooks().readByFilter = nullptr;
    diagramReaderHooks().initDllNode = nullptr;
    setIniPath("");
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // break the clean-up.
    fs::remove_all(dir, ec);
}

void ImportedModelFixture::useFilter() {
    fs::path ini = dir / "tarnis.ini";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // ini file is read.
    std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_MDLPORT_DIR
                       << "\ndiagramFilters32=mdlport\n";
    setIniPath(ini.string());
    loadDiagramFilters();
}

// Leaves the diagram that was read back as the current one. Each failing step adds its own failure
// and returns at once, so a caller only has to stop on false.
bool ImportedModelFixture::importSavedAndReadBack(const fs::path &model) {
    fs::path copy = dir / model.filename();
    fs::copy_file(model, copy, fs::copy_options::overwrite_existing);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    // Puts the working folder back on every way out, including the early returns.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{previous};
    if (getFilterCount() != 1) {
        ADD_FAILURE() << "the model filter was not loaded from " << TN_MDLPORT_DIR;
        return false;
    }
    // As in a fresh program: the log is named after the model's folder.
    setFilterLogFile("");
    if (loadDiagramFile(copy.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1) {
        ADD_FAILURE() << "the import of " << model << " failed";
        return false;
    }
    std::ifstream in(getFilterStatus()->logFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    log.clear();
    // Carriage returns are dropped so that the log compares equal whatever line ends the filter
    // wrote.
    for (char c : text.str())
        if (c != '\r') log += c;
    fs::path saved = dir / (model.stem().string() + ".tnx");
    if (saveDiagramFile(saved.c_str()) != 0) {
        ADD_FAILURE() << "the imported diagram was not saved";
        return false;
    }
    // A fresh program state, then the saved diagram as File Open reads it.
    RunFixture::TearDown();
    // The base class versions are called here, not this class's own, so dir, the ini file and the
    // loaded filter stay in place. The hooks and the option that SetUp() adds on top of the base
    // are therefore set again below.
    RunFixture::SetUp();
    installDiagramLoader();
    installPluginBlockHooks();
    AppOptions |= AO_NO_END_MESSAGE;
    if (loadDiagramFile(saved.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1) {
        ADD_FAILURE() << "the saved diagram did not read back";
        return false;
    }
    return true;
}

// Works in two passes: the blocks are numbered first, so that a driver or parent that comes later
// in the list already has its number when a line is written.
std::string ImportedModelFixture::dump() const {
    List *nodes = getGlobalNodes();
    std::map<const Node *, int> number;
    std::vector<Node *> blocks;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        if (!node || isSystemVariable(node)) continue;
        blocks.push_back(node);
        // Taken after the push, so numbers start at 1 and follow the order of the global list
        // without gaps for skipped nodes.
        number[node] = int(blocks.size());
    }
    // One character for each connector, '.' where it has no letter, so the length of the string is
    // also the connector count.
    auto tabs = [](const List &list) {
        std::string letters;
        for (uint32_t i = 0; i < list.count; ++i) {
            char c = static_cast<const Wart *>(list.items[i])->label;
            letters += c ? c : '.';
        }
        return letters;
    };
    // Names the connector a tab is fed from: " 4.o1" is output 1 of block 4, and ".i" marks a
    // source that is itself an input connector. An unconnected tab gives an empty string, and a
    // source on a block left out of the numbering gives "?".
    auto driver = [&](const Wart *w) {
        if (!w || !w->source) return std::string();
        const Wart *s = w->source;
        auto at = number.find(s->owner);
        std::string owner = at == number.end() ? "?" : std::to_string(at->second);
        return " " + owner + ((s->flags & WF_INPUT) ? ".i" : ".o") + std::to_string(s->number);
    };
    std::ostringstream out;
    for (Node *node : blocks) {
        auto parent = number.find(node->parent);
        out << number[node] << " "
            << (node->genInfo && node->genInfo->name ? node->genInfo->name : "?");
        if (node->name) out << " \"" << visible(node->name) << "\"";
        if (node->text && *node->text) out << " text \"" << visible(node->text) << "\"";
        out << " at " << node->rect.left << "," << node->rect.top;
        if (parent != number.end()) out << " in " << parent->second;
        if (node->flags & NF_SIDES_SWAPPED) out << " flipped";
        out << "\n";
        std::string inputs = tabs(node->inputs), outputs = tabs(node->outputs);
        if (!inputs.empty() || !outputs.empty())
            out << "    tabs " << inputs.size() << " [" << inputs << "] " << outputs.size() << " ["
                << outputs << "]\n";
        for (uint32_t i = 0; i < node->inputs.count; ++i)
            if (std::string d = driver(static_cast<Wart *>(node->inputs.items[i])); !d.empty())
                out << "    i" << i + 1 << " <-" << d << "\n";
        if (node->enableWart && node->enableWart->source)
            out << "    enable <-" << driver(node->enableWart) << "\n";
        // Output connectors can have a source as well, so they are listed in the same way as the
        // inputs.
        for (uint32_t i = 0; i < node->outputs.count; ++i)
            if (std::string d = driver(static_cast<Wart *>(node->outputs.items[i])); !d.empty())
                out << "    o" << i + 1 << " <-" << d << "\n";
    }
    return out.str();
}

// Taps the connector that drives the Outport instead of the Outport itself, so the probe sees the
// same signal and the Outport's own connection stays.
bool ImportedModelFixture::probe(const std::string &name) {
    List *nodes = getGlobalNodes();
    std::string wanted = "Out:" + name;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        if (!node || !node->name || wanted != node->name) continue;
        // An Outport of the same name inside a subsystem is passed over.
        if (node->parent && node->parent != getRootCompound()) continue;
        Wart *in = node->inputs.count ? static_cast<Wart *>(node->inputs.items[0]) : nullptr;
        if (!in || !in->source) break;
        Wart *source = in->source;
        // A display takes matrices; its step records instead of showing.
        Node *block = makeCatalogueBlock("display", probeStep);
        if (!block) return false;
        nodeConnect(source->owner, source->number, (source->flags & WF_INPUT) ? 1 : 0, block, 1, 1);
        auto *tab = block->inputs.count ? static_cast<Wart *>(block->inputs.items[0]) : nullptr;
        // Confirms that the new block's input really got the Outport's source, as a probe left
        // unconnected would record values of no signal.
        if (!tab || tab->source != source) {
            ADD_FAILURE() << "the probe on " << name << " was not connected";
            return false;
        }
        // Elements of a std::map keep their address when others are added, so this pointer stays
        // good while further probes are placed.
        probes[block] = &recorded[name];
        return true;
    }
    ADD_FAILURE() << "no top-level Outport " << name << " with a driver";
    return false;
}

void ImportedModelFixture::run(const std::vector<std::string> &allowed) {
    // Messages shown before the run, for example by the import, are not counted against it.
    size_t before = services.boxes.size();
    startSimulation();
    bool excused = false;
    for (size_t i = before; i < services.boxes.size(); ++i) {
        if (std::find(allowed.begin(), allowed.end(), services.boxes[i]) != allowed.end()) {
            excused = true;
            continue;
        }
        ADD_FAILURE() << "the run said: " << services.boxes[i];
    }
    // An allowed message may go with a block left in error, so the check of the error flags is
    // skipped once one has appeared.
    if (excused) return;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        if (node && (node->flags & NF_ERROR))
            ADD_FAILURE() << "in error: " << (node->genInfo ? node->genInfo->name : "?") << " "
                          << visible(node->text) << " in "
                          << visible(node->parent ? node->parent->name : "");
    }
}

// The position tells blocks of one type apart, such as two "*" blocks at (300, 80) and (300, 250).
// Only direct children of the compound are considered, and the first match is returned.
Node *ImportedModelFixture::member(const std::string &compound, const char *type, int x,
                                   int y) const {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        Node *parent = node ? node->parent : nullptr;
        if (!parent || !parent->name || compound != parent->name) continue;
        if (node->genInfo && node->genInfo->name && std::strcmp(node->genInfo->name, type) == 0 &&
            node->rect.left == x && node->rect.top == y)
            return node;
    }
    return nullptr;
}

} // namespace importtest
