// tarnis-blockgen: writes a block library project for Tarnis. Given a
// folder (and options or an answers file) it writes the project without a
// window; without arguments it shows the wizard and asks for the folder.
#include "blockgen/block_project.h"
#include "blockgen/block_wizard.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace tn::blockgen;

namespace {

const char kUsage[] =
    "usage: tarnis-blockgen [--name NAME] [--answers FILE] [-D MACRO=VALUE]... [--include-dir DIR] FOLDER\n"
    "       tarnis-blockgen            (the wizard)\n"
    "Writes a block library project into FOLDER (new or empty). The wizard's defaults\n"
    "stand where no macro is given; an answers file holds MACRO=VALUE lines ('#' starts\n"
    "a comment; a macro on several lines is joined with line breaks; root=NAME names\n"
    "the project). NAME defaults to FOLDER's last part.\n";

// Entries collect in a local map and reach m only after the whole file has been read, so a bad
// line leaves m as it was. They replace values of the same name already there.
bool readAnswers(const std::string &path, Macros &m, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "Cannot read the answers file " + path;
        return false;
    }
    Macros read;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Files with CR LF line ends keep the CR after getline; without this step it would become
        // part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        // Only the first '=' splits, so "A=b=c" gives A the value "b=c". A line without one gets
        // an empty name and is refused below, before eq + 1 is used.
        std::string name = eq == std::string::npos ? "" : line.substr(0, eq);
        if (!isCIdentifier(name)) {
            *error = path + ", line " + std::to_string(number) + ": not a MACRO=VALUE line";
            return false;
        }
        auto [it, fresh] = read.emplace(name, line.substr(eq + 1));
        // Repeated names add up within one file: "X=a" followed by "X=b" gives "a", a line break
        // and "b".
        if (!fresh) it->second += "\n" + line.substr(eq + 1);
    }
    // The closing line break is added after joining, so a descriptor list gets just one at its
    // end; the value "0" stays bare.
    for (auto &[name, value] : read) {
        // Descriptor lists end in a line break, as the wizard makes them.
        if ((name == "IN_ARG_DESCR" || name == "OUT_ARG_DESCR") && value != "0") value += "\n";
        m[name] = value;
    }
    return true;
}

// The check here only decides whether the confirmation text is printed, and no answer is awaited.
// The exit code depends on generateProject alone.
int writeProject(const std::string &folder, Macros m, const std::string &includeDir) {
    std::string error;
    std::vector<std::string> written;
    if (checkMacros(m, &error)) std::fputs(confirmationText(m).c_str(), stdout);
    if (!generateProject(folder, m, includeDir, &written, &error)) {
        std::fprintf(stderr, "tarnis-blockgen: %s\n", error.c_str());
        return 1;
    }
    for (const auto &file : written) std::printf("wrote %s/%s\n", folder.c_str(), file.c_str());
    return 0;
}

int runWizard(int argc, char **argv) {
    QApplication app(argc, argv);
    BlockWizardRules rules;
    Macros m;
    // The 1 compared here is IDOK; the 1 returned is the exit code for a cancelled wizard.
    if (runBlockWizard(nullptr, rules, m) != 1) return 1;
    // A refused name or a failed write starts again at the name question, with the wizard's macros
    // kept. Cancelling any of the questions ends the program with 1.
    for (;;) {
        bool ok = false;
        QString name = QInputDialog::getText(nullptr, "Tarnis Block Project", "Project name:", QLineEdit::Normal,
                                             "myblock", &ok);
        if (!ok) return 1;
        std::string error;
        if (!checkProjectName(name.toStdString(), &error)) {
            QMessageBox::warning(nullptr, "Tarnis Block Project", QString::fromStdString(error));
            continue;
        }
        QString parent = QFileDialog::getExistingDirectory(nullptr, "Folder for the project");
        if (parent.isEmpty()) return 1;
        // Has to come before the confirmation text and the generator, which both work from m. On a
        // repeated round it replaces the names of the previous try.
        setProjectNameMacros(m, name.toStdString());
        std::string folder = (parent + "/" + name).toStdString();
        if (QMessageBox::question(nullptr, "Tarnis Block Project", QString::fromStdString(confirmationText(m))) !=
            QMessageBox::Yes)
            return 1;
        std::vector<std::string> written;
        if (generateProject(folder, m, TN_BLOCKGEN_INCLUDE_DIR, &written, &error)) {
            QMessageBox::information(nullptr, "Tarnis Block Project",
                                     QString::fromStdString("The project is in " + folder + "."));
            return 0;
        }
        QMessageBox::warning(nullptr, "Tarnis Block Project", QString::fromStdString(error));
    }
}

} // namespace

// Exit codes: 2 for bad arguments, a bad answers file or a bad project name, 1 when the project
// could not be written, 0 for success or help.
int main(int argc, char **argv) {
    if (argc == 1) return runWizard(argc, argv);
    std::string name, folder, includeDir = TN_BLOCKGEN_INCLUDE_DIR, error;
    Macros given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that lacks its value matches none of the branches below and, as it starts with
        // '-', ends in the usage text.
        bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--name" && hasValue) {
            name = argv[++i];
        } else if (arg == "--include-dir" && hasValue) {
            includeDir = argv[++i];
        } else if (arg == "--answers" && hasValue) {
            if (!readAnswers(argv[++i], given, &error)) {
                std::fprintf(stderr, "tarnis-blockgen: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "-D" && hasValue) {
            std::string def = argv[++i];
            size_t eq = def.find('=');
            if (eq == std::string::npos || !isCIdentifier(def.substr(0, eq))) {
                std::fprintf(stderr, "tarnis-blockgen: -D wants MACRO=VALUE, not %s\n", def.c_str());
                return 2;
            }
            // A repeated -D replaces the earlier value instead of joining it. Arguments apply in
            // order, so a -D overrides an answers file only if it comes after it.
            given[def.substr(0, eq)] = def.substr(eq + 1);
        } else if (arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    BlockWizardRules rules;
    Macros m;
    // The wizard's defaults fill the dictionary first and the given macros then overwrite them, so
    // the user need only name what differs.
    if (!rules.allMacros(m, &error)) return 1;
    for (auto &[macro, value] : given) m[macro] = value;
    // --name wins over a given root macro, which wins over the folder: "out/demo" alone gives
    // "demo".
    if (name.empty()) name = m.count("root") ? m["root"] : std::filesystem::path(folder).filename().string();
    if (!checkProjectName(name, &error)) {
        std::fprintf(stderr, "tarnis-blockgen: %s\n", error.c_str());
        return 2;
    }
    // Runs after the given macros are merged, so all the project-name macros come from the one
    // chosen name, even if root was given as well.
    setProjectNameMacros(m, name);
    return writeProject(folder, m, includeDir);
}
