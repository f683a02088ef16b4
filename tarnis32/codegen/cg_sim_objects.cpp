// A compound generated as a simulation object: a record the calling
// application copies once per instance. The subsystems' records are
// templates copied with it; each instance reaches its copies through the
// handles of its own record, numbered in the order of the template table.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_settings.h"

#include "tarnis32/model/node.h"

#include <string>
#include <vector>

namespace {

// The compounds that get a record, nested ones first.
std::vector<Node *> recordedSubsystems() {
    CodeGenState &cg = cgContext();
    std::vector<Node *> out;
    for (Node *c : cgSubsystems())
        if (c != cg.rootCompound && !cg.emptySubsystems.count(c)) out.push_back(c);
    return out;
}

} // namespace

bool cgSimulationObject() {
    return codeGenSettings().simulationObject && cgContext().rootCompound;
}

bool cgInstanceRecords() {
    return cgSimulationObject() || cgContext().interfaceMode;
}

int cgSimObjectSequence(Node *compound) {
    std::vector<Node *> compounds = recordedSubsystems();
    for (size_t i = 0; i < compounds.size(); ++i)
        if (compounds[i] == compound) return int(i);
    return -1;
}

int cgSimObjectSubsystemCount() {
    return cgInstanceRecords() ? int(recordedSubsystems().size()) : 0;
}

void cgDeclareStatic(const char *type, const std::string &name, const std::string &init) {
    CodeGenState &cg = cgContext();
    if (!cgInstanceRecords()) {
        cg.out.print("static %s %s=%s;\n", type, name.c_str(), init.c_str());
        return;
    }
    // Instances stepped in turn must not share it: it lives in the slots of
    // the running record, which its subsystems' copies share.
    cg.out.print("#define %s (*(%s *)&sim->locals[%d])\n", name.c_str(), type,
                 int(cg.instanceLocals.size()));
    cg.instanceLocals.emplace_back(type, init);
}

void emitInstanceLocals() {
    CodeGenState &cg = cgContext();
    if (!cgInstanceRecords()) return;
    if (!cg.instanceLocals.empty()) {
        cg.out.print("  cgSimObjectLocals(pSim, %d);\n", int(cg.instanceLocals.size()));
        for (size_t i = 0; i < cg.instanceLocals.size(); ++i)
            cg.out.print("  *(%s *)&pSim->locals[%d] = %s;\n",
                         cg.instanceLocals[i].first.c_str(), int(i),
                         cg.instanceLocals[i].second.c_str());
    }
    if (cg.instanceMatrices > 0) cg.out.print("  cgSimObjectMatrices(pSim, %d);\n", cg.instanceMatrices);
    if (!cg.instanceBuffers.empty()) {
        cg.out.print("  cgSimObjectBuffers(pSim, %d);\n", int(cg.instanceBuffers.size()));
        for (size_t i = 0; i < cg.instanceBuffers.size(); ++i)
            cg.out.print("  pSim->bufferInfos[%d].interval = %.17g;\n", int(i),
                         cg.instanceBuffers[i]);
    }
    // Its data-file rows too, after its subsystems' copies that share them
    // (a block's open at its run start, after these).
    if (cgSimulationObject()) emitSimObjectDataFiles();
}

void emitSubsystemTemplates() {
    // A block without subsystems has no copies to make.
    if (!cgInstanceRecords() || (!cgSimulationObject() && cgSimObjectSubsystemCount() == 0))
        return;
    CgWriter &out = cgOut();
    out.put("static SIM_STATE *_subsystemTemplates[] = {\n");
    std::vector<Node *> compounds = recordedSubsystems();
    for (size_t i = 0; i < compounds.size(); ++i)
        out.print("  &tSubsystem%u, // #%d\n", compounds[i]->id, int(i));
    out.put("0};\n");
}
