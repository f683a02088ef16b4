// Writes the program's HTML help into a folder: the default topic, the
// contents, the index, a page per topic number the program asks for and a
// page per block type of the catalogue. Run by the build; the pages go into
// "help" beside the program.
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/help_topics.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Topic {
    int number;
    const char *title;
    const char *text;
};

// The topics of the dialogs and commands that ask for help by number.
const Topic topics[] = {
    {1361, "Optimization Setup",
     "Chooses the optimization method (Powell, Polak Ribiere, Fletcher Reeves or a user "
     "method), the number of iterations and the tolerance. The cost block measures what the "
     "optimization minimizes; parameterUnknown blocks hold the values it varies."},
    {1160, "Block parameters",
     "Most blocks open a dialog of their parameters on a right click. Every number typed there "
     "is a C expression: 1/2 is 0.5, and names of variables may be used."},
    {1536, "Compound Properties",
     "Names a compound block, sets its password protection and its own integration settings. "
     "A compound holds a part of the diagram; double click it to enter it."},
    {1593, "Diagram Information",
     "Shows the diagram's author, description and counts of blocks and connections."},
    {1042, "Connector Properties",
     "A connector tab carries one signal. Its label and data type can be set from its menu."},
    {1108, "Find and Replace",
     "Finds blocks by their label text, and replaces a label text in one block or in all. "
     "Block type mode finds blocks by their type name; variables only and definitions only "
     "narrow the search to variable blocks."},
    {1083, "Colors",
     "Chooses the colours of the diagram: background, blocks, wires, labels and text."},
    {1150, "Simulating",
     "Simulate > Go runs the diagram from its start time to its end time with the chosen "
     "integration method; Stop ends a run, Continue goes on from where it stopped, Single Step "
     "takes one step. The Simulation Properties set the time range, the step size and the "
     "method."},
    {3960, "Tutorial",
     "Start with File > New. Choose blocks from the Blocks menu or the block tool bars, click "
     "in the diagram to place them, then drag from an output tab to an input tab to wire "
     "them. A const block feeding a plot block through an integrator makes a first model: "
     "run it with Simulate > Go."},
    {1078, "Wiring",
     "Drag from a block's output connector tab to another block's input connector tab to make "
     "a connection. Connections follow the blocks when they move; a wirePositioner block bends "
     "a wire where you want it."},
    {1594, "Create Report",
     "Writes a text report of the diagram: its blocks with their parameters, its connections "
     "and its settings."},
    {1088, "Simulation Properties",
     "The time range, step size, integration method and run-time options of the diagram."},
    {1637, "Add-ons",
     "Add-on libraries add block types and commands; they are named in the Addons page of the "
     "Preferences and load when the program starts."},
    {1632, "Block Tree",
     "The left pane lists the block menus, the add-on menus and the diagram's compounds. "
     "Select a compound to enter it; drag a block type into the diagram to place it."},
    {1633, "Printing",
     "File > Print prints the current compound; Page Setup sets the margins and the "
     "orientation; Print Preview shows the pages first."},
    {1425, "Variables",
     "A variable block gives a signal a name that other variable blocks of the same name read. "
     "Names starting with '$' are constants of the whole diagram."},
    {1424, "Set Variable Name",
     "Binds a variable block to a name: choose one of the names in use or type a new one. Find "
     "Def and Find Ref go to the blocks that define and read the name."},
    {6065, "Customize Toolbar",
     "Each of the 30 buttons of the user tool bar runs a command: a block type, a diagram to "
     "insert, a program or a menu command. Give each its command, its tool tip and its picture; "
     "OK writes them to the settings."},
    {3646, "The TNL language",
     "TNL statements are matrix expressions: a = [1 2; 3 4]; b = a'; c = inv(a) * b. They are "
     "typed in the TNL Workspace or read from a .tnl file at the start of a run."},
    {4583, "TNL Workspace",
     "A console for TNL statements: type a statement and press Enter; the result is printed "
     "below. Variables defined here are seen by the diagram's blocks."},
    {1599, "Password",
     "A protected diagram or compound asks for its password before it opens for editing."},
    {6096, "Simulation Control Panel",
     "The control panel starts, stops and steps a run and shows the simulated time."},
    {4014, "Matrix blocks",
     "Matrix signals carry whole arrays. Matrix blocks (transpose, vsum, the matrix "
     "expression block and others) take and give them; a tab's data type shows what it "
     "carries."},
    {4024, "Data files",
     "The import, export and map blocks read and write data files: text tables, MAT files, "
     "WAV files and .vec files."},
    {1109, "Replace",
     "Replaces a block label text: Find Next selects the next block whose text matches, "
     "Replace changes it, Replace All changes every match and says how many."},
    {3864, "Preferences",
     "The program's own settings: autosave, start-up, the path aliases, the add-on libraries "
     "and the menu directories."},
    {1573, "Path Aliases",
     "An alias is a short name for a folder; a path written as the alias stays valid when the "
     "diagram moves to another machine. Local aliases belong to the diagram."},
    {3861, "Addons",
     "The add-on libraries loaded at start-up. A library added here loads the next time the "
     "program starts."},
    {4562, "Menu Directories",
     "Folders whose diagrams appear as menu items: choosing an item inserts the diagram, or "
     "opens it as a new document when that box is checked. Subfolders become submenus when "
     "their box is checked."},
    {1112, "Range",
     "The start time, the end time and the time step of a run."},
    {1113, "Integration Method",
     "Chooses how the states advance: Euler, trapezoidal, Runge-Kutta of order 2, 4 or 5 with "
     "adaptive steps, Bulirsch-Stoer, backward Euler, or the Adams and BDF methods of CVODE."},
    {1342, "Implicit Solver",
     "Solves the unknown blocks of the diagram so that the constraint blocks reach zero at "
     "every step: its tolerance and its maximum number of iterations."},
    {1114, "Simulation Preferences",
     "Run-time options: real time pacing, the plot refresh and what a run does at its end."},
    {1115, "Defaults",
     "The settings a new diagram starts with."},
    {5560, "3D Plot Options",
     "The plot3D block's kind of plot, its number of samples and its update."},
    {5561, "3D Plot Axes", "The bounds, divisions and labels of the three axes of a 3D plot."},
    {5562, "3D Plot Lighting", "The light and shading of a 3D plot."},
    {5563, "Window Appearance", "The colours and the frame of the display window."},
    {5564, "Plot Window Appearance", "The colours, fonts and grid of the plot window."},
    {5565, "Trace Appearance", "The colours and markers of the traces of the plot window."},
    {1451, "Lookup Table Wizard",
     "Turns a data file into a map block: choose the data file, whether values between and "
     "outside the table's points are interpolated and extrapolated, and the table's "
     "dimensions. Finish makes the map block; click in the diagram to place it."},
    {5605, "Simulink Import", "Reads a Simulink model file into a new diagram."},
    {2543, "Plot Options",
     "The plot's time range, its number of inputs and whether it scrolls during a run."},
    {2544, "Plot Labels", "The title of the plot and the labels of its axes and traces."},
    {2545, "Plot Axis", "The bounds and the divisions of the plot's axes, fixed or automatic."},
    {2546, "Plot Appearance", "The colours, line styles and grid of the plot."},
    {2547, "Traces", "The colour, style and marker of each trace."},
    {2552, "Display Options", "The display's update and the number of its inputs."},
    {2553, "Display Labels", "The title and the labels of the display."},
    {2554, "Display Axis", "The bounds and the divisions of the display's axis."},
    {2555, "Display Appearance", "The colours and the grid of the display."},
};

// Keyword pages besides the block types.
const Topic keywordTopics[] = {
    {0, "Generate code",
     "Tools > Code Gen writes the diagram as a C program that runs without Tarnis: choose the "
     "output folder, the build step and what the program prints."},
    {0, "Find (Edit)",
     "Edit > Find finds blocks by their label text; Edit > Replace changes it."},
};

std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string keywordPage(const char *keyword) {
    char page[300];
    helpKeywordPage(keyword, page, sizeof page);
    return page;
}

std::string topicPage(int number) {
    return "topic" + std::to_string(number) + ".html";
}

const char *helpFile = "tarnis70.html";

bool writePage(const std::filesystem::path &dir, const std::string &name, const std::string &title,
               const std::string &body) {
    std::ofstream out(dir / name, std::ios::binary);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escape(title)
        << "</title></head>\n<body>\n<h1>" << escape(title) << "</h1>\n"
        << body << "\n<hr><p><a href=\"" << helpFile << "\">Tarnis Help</a> | "
        << "<a href=\"contents.html\">Contents</a> | <a href=\"index.html\">Index</a></p>\n"
        << "</body></html>\n";
    return bool(out);
}

struct BlockEntry {
    std::string category;
    const NodeGenInfo *row;
};

std::vector<BlockEntry> blockTypes() {
    std::vector<BlockEntry> out;
    std::string category;
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        const NodeGenInfo *row = &rows[i];
        if (isCategoryRow(row)) category = row->name;
        else if (isBlockTypeRow(row)) out.push_back({category, row});
    }
    return out;
}

std::string descriptionOf(const NodeGenInfo *row) {
    for (const TypeDescription &d : getTypeDescriptions())
        if (d.id == row->description && d.typeName && std::string(d.typeName) == row->name)
            return d.toolTip ? d.toolTip : "";
    for (const TypeDescription &d : getTypeDescriptions())
        if (d.id == row->description) return d.toolTip ? d.toolTip : "";
    return "";
}

std::string blockBody(const BlockEntry &entry) {
    const NodeGenInfo *row = entry.row;
    std::string body;
    std::string description = descriptionOf(row);
    if (!description.empty()) body += "<p>" + escape(description) + ".</p>\n";
    body += "<p>Category: " + escape(entry.category) + ". Inputs: " +
            std::to_string(row->inputs) + ". Outputs: " + std::to_string(row->outputs) + ".</p>\n";
    if (row->paramCount > 0 && row->params) {
        body += "<p>Parameters:</p>\n<ul>\n";
        for (int i = 0; i < row->paramCount; ++i) {
            const NodeGenParam &p = row->params[i];
            char value[64];
            std::snprintf(value, sizeof value, "%g", p.value);
            body += "<li>" + escape(p.label ? p.label : "parameter") + " (default " + value +
                    ")</li>\n";
        }
        body += "</ul>\n";
    }
    body += "<p>Place it from the Blocks menu (" + escape(entry.category) +
            ") or a block tool bar; a right click opens its dialog, whose Help button and F1 "
            "show this page. See the <a href=\"" + keywordPage("Block Reference") +
            "\">Block Reference</a>.</p>";
    return body;
}

const char *defaultBody =
    "<h2>First steps</h2>\n"
    "<p>Tarnis models dynamic systems as block diagrams. File &gt; New opens an empty diagram. "
    "Choose a block from the Blocks menu or one of the block tool bars and click in the diagram "
    "to place it. Drag from an output connector tab to an input connector tab to connect two "
    "blocks. A right click on a block opens its parameters.</p>\n"
    "<p>Simulate &gt; Go runs the diagram; plots and meters show the signals while it runs. "
    "The Simulation Properties set the time range, the step size and the integration "
    "method.</p>\n"
    "<h2>Batch runs</h2>\n"
    "<p>A diagram runs without a window from the command line:</p>\n"
    "<pre>tarnis32 -b -re diagram.tnx</pre>\n"
    "<ul><li>-b: messages go to sim.log instead of message boxes</li>\n"
    "<li>-r: run the diagram; -re: run it without the end-of-run message and exit</li>\n"
    "<li>-ne: no end-of-run message; -nb: no splash window</li>\n"
    "<li>-h, -i: start hidden or minimised; -I<i>digit</i>: integration method 170 + digit</li></ul>\n"
    "<p>With -b and -r, or without a display, the diagram runs from start to end and the final "
    "values of its blocks' outputs are printed.</p>\n";

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: help_pages folder\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = true;
    // Index entries: title -> page.
    std::multimap<std::string, std::string> index;
    std::set<std::string> written;
    auto page = [&](const std::string &name, const std::string &title, const std::string &body) {
        if (!written.insert(name).second) {
            std::fprintf(stderr, "help_pages: two pages named %s\n", name.c_str());
            ok = false;
            return;
        }
        ok = writePage(dir, name, title, body) && ok;
    };

    page(helpFile, "Tarnis Help", defaultBody);
    index.insert({"First steps", helpFile});
    index.insert({"Batch runs", helpFile});

    std::string topicList;
    for (const Topic &t : topics) {
        page(topicPage(t.number), t.title, std::string("<p>") + escape(t.text) + "</p>");
        index.insert({t.title, topicPage(t.number)});
        topicList += "<li><a href=\"" + topicPage(t.number) + "\">" + escape(t.title) + "</a></li>\n";
    }
    // Every number the program asks for has its page.
    std::vector<int> asked(helpDialogTopics().begin(), helpDialogTopics().end());
    for (const HelpContextEntry &e : helpContextMap()) asked.push_back(e.topic);
    for (int number : asked)
        if (!written.count(topicPage(number))) {
            std::fprintf(stderr, "help_pages: no topic %d\n", number);
            ok = false;
        }

    std::vector<BlockEntry> blocks = blockTypes();
    std::string reference, lastCategory;
    std::set<std::string> blockNames;
    for (const BlockEntry &entry : blocks) {
        std::string name = entry.row->name;
        // A type listed under two categories has one page, named by the first.
        if (!blockNames.insert(name).second) continue;
        std::string title = name + " block";
        // The noise block's topic is the one of uniform noise.
        if (name == "noise") {
            title = "noise block (uniform noise)";
            index.insert({"uniform noise", keywordPage(name.c_str())});
        }
        page(keywordPage(name.c_str()), title, blockBody(entry));
        index.insert({name, keywordPage(name.c_str())});
        if (entry.category != lastCategory) {
            if (!lastCategory.empty()) reference += "</ul>\n";
            reference += "<h2>" + escape(entry.category) + "</h2>\n<ul>\n";
            lastCategory = entry.category;
        }
        reference += "<li><a href=\"" + keywordPage(name.c_str()) + "\">" + escape(name) +
                     "</a> - " + escape(descriptionOf(entry.row)) + "</li>\n";
    }
    if (!lastCategory.empty()) reference += "</ul>\n";
    page(keywordPage("Block Reference"), "Block Reference", reference);
    index.insert({"Block Reference", keywordPage("Block Reference")});
    for (const Topic &t : keywordTopics) {
        page(keywordPage(t.title), t.title, std::string("<p>") + escape(t.text) + "</p>");
        index.insert({t.title, keywordPage(t.title)});
    }
    for (const char *keyword : helpExtraKeywords())
        if (!written.count(keywordPage(keyword))) {
            std::fprintf(stderr, "help_pages: no page for the keyword %s\n", keyword);
            ok = false;
        }

    std::string contents = "<ul>\n<li><a href=\"" + std::string(helpFile) +
                           "\">First steps and batch runs</a></li>\n<li><a href=\"" +
                           keywordPage("Block Reference") + "\">Block Reference</a></li>\n<li><a href=\"" +
                           topicPage(3960) + "\">Tutorial</a></li>\n<li><a href=\"" +
                           topicPage(1150) + "\">Simulating</a></li>\n<li><a href=\"" +
                           topicPage(1078) + "\">Wiring</a></li>\n";
    for (const Topic &t : keywordTopics)
        contents += "<li><a href=\"" + keywordPage(t.title) + "\">" + escape(t.title) + "</a></li>\n";
    contents += "</ul>\n<h2>Dialogs and commands</h2>\n<ul>\n" + topicList + "</ul>\n";
    page("contents.html", "Contents", contents);

    // The index in alphabetical order regardless of case.
    std::vector<std::pair<std::string, std::string>> entries(index.begin(), index.end());
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        std::string x = a.first, y = b.first;
        for (char &c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (char &c : y) c = char(std::tolower(static_cast<unsigned char>(c)));
        return x < y;
    });
    std::string indexBody = "<ul>\n";
    for (const auto &[title, target] : entries)
        indexBody += "<li><a href=\"" + target + "\">" + escape(title) + "</a></li>\n";
    indexBody += "</ul>\n";
    page("index.html", "Index", indexBody);
    return ok ? 0 : 1;
}
