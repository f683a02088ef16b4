// Writes the program's HTML help into a folder: the default topic, the
// contents, the index, a page per topic number the program asks for and a
// page per block type of the catalogue. Run by the build; the pages go into
// "help" beside the program.
#include "tarnis32/help/block_texts.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/help_topics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One help page as plain text. The text fields hold [block] and {Title} marks and no HTML: linked
// and escape turn them into markup, so a '<' or '&' is typed here as it is and an entity such as
// &lt; would show up literally.
struct Topic {
    // Gives the page its file name through topicPage, so it must be unique within topics. The rows
    // of keywordTopics carry 0 because their pages are named from the title instead.
    int number;
    // Serves as page heading, index entry and the name a {Title} mark has to match exactly, case
    // included. Changing a title therefore means changing each mark that refers to it.
    const char *title;
    const char *text;    // what it does
    const char *inputs;  // what it works on
    const char *outputs; // what it gives or changes
    // Split at '\n' by paramList. The colon is not parsed, so a line without one, such as "None",
    // simply becomes a list item.
    const char *params;  // its fields, one "Field: meaning" a line
};

// The pages of the dialogs and commands that ask for help by number. In
// the texts [name] links the page of a block type and {Title} the page of
// a dialog or topic; the build fails on a name that has no page.
const Topic topics[] = {
    {1361, "Optimization Setup",
     "Chooses how Simulate > Go optimizes the diagram: it runs the diagram again and again, "
     "changing the values of the [parameterUnknown] blocks until the value of the [cost] block "
     "is as small as it gets.",
     "The diagram's [parameterUnknown] blocks (the values varied, from their initial values) "
     "and its [cost] block (the value minimized); [constraint] blocks limit the search.",
     "The optimized values, left in the [parameterUnknown] blocks after the last run.",
     "Powell, Polak Ribiere, Fletcher Reeves, User Method: the search method (a user method "
     "comes from an outside library)\nPerform Optimization: Go optimizes instead of running "
     "once\nMax Iterations: the most runs of the search\nError Tolerance: the change of the cost "
     "below which the search ends\nAdvanced...: the settings of the chosen method"},
    {1160, "Block parameters",
     "Most blocks open a dialog of their parameters on a right click, or through Edit > Block "
     "Properties. Every number typed there is a C expression: 1/2 is 0.5, and names of "
     "variables may be used. A block without a dialog of its own gets the generic one: a field "
     "per parameter, named as the block's page names it.",
     "The block clicked and its parameter values as they stand.",
     "The new values, checked when OK is pressed; the block is redrawn and the diagram marked "
     "changed. Cancel leaves the block as it was.",
     "Label: the block's label text\nOne field per parameter of the block type (see its page "
     "in the {Block Reference})"},
    {1536, "Compound Properties",
     "Names a compound block, sets its protection, its picture and colour and its own "
     "execution settings. A compound holds a part of the diagram; double click it to enter it.",
     "The compound block and the blocks it holds.",
     "The compound's name, protection and execution settings; a password protects it as the "
     "{Password} page says.",
     "Name: the compound's label (Ctrl+Enter starts a new line)\nUse Bitmap, Select Image...: "
     "a picture in place of the compound's face\nHide in Display Mode, Read Only, Locked, "
     "Password: its protection\nSet Color: the colour of its face\nLocal Time Step: a step of "
     "its own for the blocks inside\nUse Local Bounds, Start, End: a time range of its own\n"
     "Use Implicit Solver, Setup Solver...: solve its [unknown] blocks (see {Implicit "
     "Solver})\nRetain State, Enabled Execution: how an enable input runs it\nCreate Dialog "
     "from contained Dialog Constants: its [dialogConstant] blocks become its dialog"},
    {1593, "Diagram Information",
     "Shows and edits the diagram's title, author and description, with counts of its blocks "
     "and connections.",
     "The open diagram.",
     "The title and author, saved with the diagram and written into the {Create Report} "
     "report.",
     "Title, Author, Description: texts kept with the diagram\nBlocks, Connections: counts, "
     "for reading only"},
    {1042, "Connector Properties",
     "A connector tab carries one signal. Its dialog sets the tab's label and data type; the "
     "data type colours the tab when View > Data Types is on.",
     "The connector tab clicked.",
     "Its label, shown beside it or as a [label] block, and its data type.",
     "Label: the text beside the tab\nData Type: double, integer, Boolean, matrix and the "
     "others a tab may carry"},
    {1108, "Find and Replace",
     "Finds blocks by their label text, and replaces a label text in one block or in all "
     "(see {Replace}).",
     "The blocks of the whole diagram, compounds included.",
     "The next matching block, selected and shown; the search goes on from there.",
     "Find what: the text looked for\nSearch for Block Type: match the blocks' type names "
     "instead\nMatch Whole Word Only, Match Case: how the text matches\nMatch Variables Only, "
     "Match Variables Definitions Only: only [variable] blocks, or only those that define a "
     "name"},
    {1083, "Colors",
     "Chooses the colours of the diagram: background, blocks, wires, labels and text.",
     "The diagram's colours as they stand.",
     "The new colours, saved with the diagram; the diagram is drawn again with them.",
     "Background, Block, Wire, Text: a colour each, chosen from the list"},
    {1150, "Simulating",
     "Simulate > Go runs the diagram from its start time to its end time with the chosen "
     "integration method; Stop ends a run, Continue goes on from where it stopped, Single Step "
     "takes one step. The {Simulation Properties} set the time range, the step size and the "
     "method; the {Simulation Control Panel} does the same from a small window.",
     "The open diagram and its settings.",
     "The blocks' outputs at every step: [plot], [stripChart], [meter] and [display] blocks "
     "show them while the run goes on; [export] blocks write them to files.",
     "Time range and step: see {Range}\nIntegration method: see {Integration Method}"},
    {3960, "Tutorial",
     "Start with File > New. Choose blocks from the Blocks menu or the block tool bars, click "
     "in the diagram to place them, then drag from an output tab to an input tab to wire them "
     "(see {Wiring}). A [const] block feeding a [plot] block through an [integrator] makes a "
     "first model: run it with Simulate > Go (see {Simulating}).",
     "A new diagram.",
     "A diagram that runs and shows its result.",
     "None: the blocks' own dialogs set their values (see {Block parameters})"},
    {1078, "Wiring",
     "Drag from a block's output connector tab to another block's input connector tab to make "
     "a connection. Connections follow the blocks when they move; a [wirePositioner] block "
     "bends a wire where you want it. A [variable] block carries a signal by name without a "
     "wire.",
     "Two blocks' connector tabs.",
     "A connection: the input takes the output's value at every step.",
     "Auto Connect radius: how near a dropped block's tabs connect by themselves (see "
     "{Preferences})"},
    {1594, "Create Report",
     "Writes a text report of the diagram: its title, author and size, and as asked its "
     "aliases, variables, referenced files, comments and connector labels, as flat lists or "
     "level by level through the compounds. View Report opens it in the text viewer.",
     "The open diagram and its {Diagram Information}.",
     "The report file, written each time Create Report is pressed.",
     "Include Comments: the texts of the [comment] blocks\nInclude Connector Labels: the "
     "labels of the compounds' connectors\nInclude Referenced Files: the files blocks such as "
     "[import], [export] and [embed] read\nInclude Variables: the names of the [variable] "
     "blocks\nInclude Aliases: the path aliases (see {Path Aliases})\nSort by Level: one "
     "section per compound\nResult File: where the report goes; ... chooses it, starting in "
     "its folder"},
    {1088, "Simulation Properties",
     "The time range, step size, integration method and run-time options of the diagram, on "
     "five pages: {Range}, {Integration Method}, {Implicit Solver}, {Simulation Preferences} "
     "and {Defaults}.",
     "The open diagram's settings.",
     "The new settings, saved with the diagram; OK marks it changed.",
     "See the page of each tab"},
    {1637, "Add-ons",
     "Add-on libraries add block types and commands; they are named in the {Addons} page of "
     "the {Preferences} and load when the program starts.",
     "The libraries named in the settings.",
     "Their block menus and commands, in the menus and the block tree.",
     "See {Addons}"},
    {1632, "Block Tree",
     "The left pane lists the block menus, the add-on menus and the diagram's compounds. "
     "Select a compound to enter it; drag a block type into the diagram to place it.",
     "The block menus and the open diagram.",
     "A block placed, or the compound shown.",
     "None"},
    {1633, "Printing",
     "File > Print prints the current compound; Page Setup sets the margins and the "
     "orientation; Print Preview shows the pages first.",
     "The compound shown in the diagram's window.",
     "Printed pages, or a picture file through File > Save As Metafile.",
     "Margins, orientation, fit to page: set in Page Setup"},
    {1425, "Variables",
     "A [variable] block gives a signal a name that other variable blocks of the same name "
     "read. Names starting with '$' are constants of the whole diagram. {Set Variable Name} "
     "binds a block to a name.",
     "The signal wired into the defining [variable] block.",
     "The same value at every reading [variable] block of that name.",
     "Variable Name: set in {Set Variable Name}"},
    {1424, "Set Variable Name",
     "Binds a [variable] block to a name: choose one of the names in use or type a new one. "
     "Find Def and Find Ref go to the blocks that define and read the name (see {Variables}).",
     "The [variable] block clicked and the names in use.",
     "The block's name; the block defines or reads that variable.",
     "Variable Name: the name, typed or chosen\nFind Def, Find Ref: select the defining or the "
     "next reading block"},
    {6065, "Customize Toolbar",
     "Each of the 30 buttons of the user tool bar runs a command: a block type, a diagram to "
     "insert, a program or a menu command. Give each its command, its tool tip and its "
     "picture; OK writes them to the settings.",
     "The user buttons as the settings hold them.",
     "The user tool bar, built again from the buttons.",
     "User Buttons: the button edited\nFunction: its command\nParameter: the block type or "
     "the file the command takes\nBitmap: a picture file for the button (... chooses it)\n"
     "Help String: its tool tip"},
    {3646, "The TNL language",
     "TNL statements are matrix expressions: a = [1 2; 3 4]; b = a'; c = inv(a) * b. They "
     "are typed in the {TNL Workspace} or read from a .tnl file at the start of a run (the "
     "start-up script of the {Simulation Preferences}).",
     "Statements, typed or read from a file.",
     "Variables that the diagram's blocks, such as the [expression] block, can read.",
     "None"},
    {4583, "TNL Workspace",
     "A console for TNL statements (see {The TNL language}): type a statement and press "
     "Enter; the result is printed below. Variables defined here are seen by the diagram's "
     "blocks.",
     "The statements typed.",
     "Their results, printed, and the variables they set.",
     "None"},
    {1599, "Password",
     "A protected diagram or compound asks for its password before it opens for editing; "
     "the password is set in {Compound Properties}.",
     "The password typed.",
     "The diagram or compound opened for editing, or left closed.",
     "Password: the text, not shown"},
    {6096, "Simulation Control Panel",
     "The control panel (View > Control Panel) starts, stops and steps a run and shows the "
     "simulated and the real time (see {Simulating}).",
     "The open diagram.",
     "Runs started, stopped, continued or stepped.",
     "Go/Reset, Stop, Continue, Step: as the Simulate menu's commands\nSim Time, Real Time: "
     "the run's clocks"},
    {4014, "Matrix blocks",
     "Matrix signals carry whole arrays. Matrix blocks ([transpose], [vsum], [multiply], "
     "[invert] and others) take and give them; a tab's data type shows what it carries (see "
     "{Connector Properties}).",
     "Matrix signals.",
     "Matrix or scalar signals.",
     "Each block's own (see its page)"},
    {4024, "Data files",
     "The [import], [export] and [map] blocks read and write data files: text tables, MAT "
     "files, WAV files and .vec files.",
     "Data files, for [import] and [map]; signals, for [export].",
     "Signals read from the files, or files written during a run.",
     "Data File Name: the file\nFixed Interval, Start Time, End Time: when the data "
     "apply\nInterpolate, Extrapolate: values between and beyond the points\nUse Comma for "
     "Decimal Point, Digits of Precision: the text form"},
    {1109, "Replace",
     "Replaces a block label text: Find Next selects the next block whose text matches, "
     "Replace changes it, Replace All changes every match and says how many (see {Find and "
     "Replace}).",
     "The blocks of the whole diagram.",
     "The changed label texts; each change can be undone.",
     "Find what, Replace with: the texts\nMatch Whole Word Only, Match Case: how the text "
     "matches"},
    {3864, "Preferences",
     "The program's own settings: autosave, start-up, the {Path Aliases}, the {Addons} and "
     "the {Menu Directories}.",
     "The settings file.",
     "The settings, written to the settings file when OK is pressed.",
     "Color Compound Blocks, Snap to Grid, scroll bars, High Precision Display, Color "
     "Display: how diagrams show\nAuto Connect Radius: see {Wiring}\nReload last diagram at "
     "startup\nShow printable area: the page edge in the diagram\nAuto Save every ... "
     "minutes: saves the open diagrams"},
    {1573, "Path Aliases",
     "An alias is a short name for a folder; a path written as the alias stays valid when "
     "the diagram moves to another machine. Local aliases belong to the diagram.",
     "The aliases of the settings and of the diagram.",
     "The aliases, used whenever a block names a file.",
     "Alias: the short name\nPath: the folder it stands for"},
    {3861, "Addons",
     "The add-on libraries loaded at start-up (see {Add-ons}). A library added here loads "
     "the next time the program starts.",
     "The list of libraries of the settings.",
     "The list, written to the settings.",
     "Library: a library file; Add and Remove change the list"},
    {4562, "Menu Directories",
     "Folders whose diagrams appear as menu items: choosing an item inserts the diagram, or "
     "opens it as a new document when that box is checked. Subfolders become submenus when "
     "their box is checked.",
     "Folders of diagram files.",
     "Menu items, one per diagram, from the next start on.",
     "Directory Path to .tnx Files: the folder\nOpen as new file: open instead of "
     "insert\nInclude .tnx files in subdirectories: submenus for the subfolders\nMenu path: "
     "the menu the items go to, '\\' between levels"},
    {1112, "Range",
     "The start time, the end time and the time step of a run (a page of {Simulation "
     "Properties}).",
     "The diagram's settings.",
     "The time range and step of the next run.",
     "Start Time, End Time: the simulated times a run begins and ends at\nTime Step: the "
     "step, and the first step of the adaptive methods\nRT Scale Factor: how fast a real-time "
     "run goes against the wall clock\nUnits: the unit of frequencies shown"},
    {1113, "Integration Method",
     "Chooses how the states advance: Euler, trapezoidal, Runge-Kutta of order 2, 4 or 5 with "
     "adaptive steps, Bulirsch-Stoer, backward Euler, or the Adams and BDF methods of CVODE "
     "(a page of {Simulation Properties}).",
     "The diagram's settings.",
     "The method and limits of the next run.",
     "Min Step Size, Max Truncation Error: the adaptive methods' limits; for the CVODE "
     "methods the fields read Absolute Tolerance and Relative Tolerance\nMax Iteration Count: "
     "the most internal steps\nNonlinear Solver: functional or Newton iteration (CVODE)"},
    {1342, "Implicit Solver",
     "Solves the [unknown] blocks of the diagram so that the [constraint] blocks reach zero "
     "at every step (a page of {Simulation Properties}).",
     "The [unknown] and [constraint] blocks.",
     "The values of the [unknown] blocks at every step.",
     "None, Newton-Raphson, User Defined: the solver\nError Tolerance: how near zero the "
     "constraints must come\nMax Iterations: the most tries per step\nPerturbation, "
     "Relaxation: the step of the Newton-Raphson solver"},
    {1114, "Simulation Preferences",
     "Run-time options: the frequency unit, checkpoints, the random seed and the start-up "
     "script (a page of {Simulation Properties}).",
     "The diagram's settings.",
     "The options of the next run.",
     "Radians/sec, Hertz: the frequency unit\nCheckpoint During Sim, Checkpoint Interval: "
     "copies of the diagram saved during a run\nRandom Seed: the start of the random "
     "blocks' sequences\nStartup Script: a file run before each run (see {The TNL "
     "language})"},
    {1115, "Defaults",
     "The settings a new diagram starts with (a page of {Simulation Properties}).",
     "The program's defaults.",
     "The defaults, written to the settings file.",
     "Integration Method, Start Time, Time Step, End Time, Units, Max Plotted Points: as on "
     "the other pages, for new diagrams"},
    {5560, "3D Plot Options",
     "The [plot3D] block's kind of plot, its input, its number of samples and its update.",
     "The [plot3D] block.",
     "The block's settings, used from the next sample on.",
     "Plot Type: surface, curve or waterfall\nInput: a data point, a surface matrix or a "
     "vector\nMesh Dimensions, Max Plotted Samples: how much it keeps\nExternal Trigger: "
     "samples only when triggered\nSave Data to File, Save Mesh to File, Reset Matrix\nTitle"},
    {5561, "3D Plot Axes",
     "The bounds, divisions and labels of the three axes of a [plot3D] block (see {3D Plot "
     "Options}).",
     "The [plot3D] block.",
     "Its axes as drawn.",
     "None, Corner, Perimeter: where the axes stand\nShow Box, Grid Lines\nFixed Bounds, "
     "Upper Bound, Lower Bound: the range of each axis"},
    {5562, "3D Plot Lighting",
     "The light and shading of a [plot3D] block (see {3D Plot Options}).",
     "The [plot3D] block.",
     "Its surfaces as lit.",
     "Enable Diffuse Lighting, Light Color\nPoint, Spot, Directional: the light's kind\nLight "
     "Position, Light Direction, Range, Phi, Theta: where it shines from\nInverse Face Normal "
     "Orientation"},
    {5563, "Window Appearance",
     "The colours and the frame of a display block's window.",
     "The display block.",
     "Its window as drawn.",
     "Override default colors, Foreground..., Background..., Image...: its colours and "
     "picture"},
    {5564, "Plot Window Appearance",
     "The colours, fonts and grid of a [plot] block's window (see {Plot Options}).",
     "The [plot] block.",
     "Its window as drawn.",
     "Foreground..., Background...: the colours"},
    {5565, "Trace Appearance",
     "The colours and markers of the traces of a [plot] block (see {Traces}).",
     "The [plot] block.",
     "Its traces as drawn.",
     "Color, Marker: per trace"},
    {1451, "Lookup Table Wizard",
     "Turns a data file into a [map] block: choose the data file, whether values between and "
     "outside the table's points are interpolated and extrapolated, and the table's "
     "dimensions. Finish makes the [map] block; click in the diagram to place it.",
     "A data file of table points (see {Data files}).",
     "A new [map] block.",
     "Data File Name\nInterpolate, Extrapolate\n1-D, 2-D, 3-D Mapping: the table's "
     "dimensions"},
    {5605, "Simulink Import",
     "Adds a Simulink model file to the open diagram in two steps. Step 1 names the result "
     "log, the model and, when the model needs a MATLAB workspace, an .m script whose "
     "assignments are read first; Next reads the model. Step 2 shows the model's version and "
     "how many blocks were created, partially converted and not supported. Back or Cancel "
     "take the read blocks out again; Finish lets you place them with a click.",
     "A Simulink model file (.mdl) and, when asked for, a MATLAB script (.m).",
     "The model's blocks in the open diagram, and a log of the conversion.",
     "Result Log Path, Simulink Model Path, MatLab Script Path: the files written and read\n"
     "View Log File...: the log in the text viewer"},
    {2543, "Plot Options",
     "The [plot] block's time range, its number of inputs and whether it scrolls during a "
     "run; the other pages are {Plot Labels}, {Plot Axis}, {Plot Appearance} and {Traces}.",
     "The [plot] block.",
     "Its settings, and its data saved to a file when asked.",
     "X axis: time or the first input\nLine Type: lines or points\nRead Coordinates...: the "
     "values under the mouse\nClear Overplot\nSave Data to File"},
    {2544, "Plot Labels",
     "The title of the [plot] and the labels of its axes and traces (see {Plot Options}).",
     "The [plot] block.", "Its texts as drawn.", "Title, axis labels, Signal Labels"},
    {2545, "Plot Axis",
     "The bounds and the divisions of the [plot]'s axes, fixed or automatic (see {Plot "
     "Options}).",
     "The [plot] block.", "Its axes as drawn.",
     "Upper and lower bounds, divisions, automatic scaling\nTime Scaling, Retrace: how time "
     "runs across\nSub Plot Count: plots stacked in the window"},
    {2546, "Plot Appearance",
     "The colours, line styles and grid of the [plot] (see {Plot Options}).",
     "The [plot] block.", "Its window as drawn.", "Foreground..., Background..., grid"},
    {2547, "Traces",
     "The colour, style and marker of each trace of the [plot] (see {Plot Options}).",
     "The [plot] block.", "Its traces as drawn.", "Color, Marker: per trace"},
    {2552, "Display Options",
     "The update and the number of inputs of a [stripChart] or [plot] display.",
     "The display block.", "Its settings.", "Inputs, update interval, time range"},
    {2553, "Display Labels",
     "The title and the labels of a display block (see {Display Options}).",
     "The display block.", "Its texts as drawn.", "Title, axis labels, signal labels"},
    {2554, "Display Axis",
     "The bounds and the divisions of a display block's axis (see {Display Options}).",
     "The display block.", "Its axis as drawn.", "Upper and lower bounds, divisions"},
    {2555, "Display Appearance",
     "The colours and the grid of a display block (see {Display Options}).",
     "The display block.", "Its window as drawn.", "Foreground, background, grid"},
};

// Keyword pages besides the block types.
const Topic keywordTopics[] = {
    {0, "Generate code",
     "Tools > Code Gen writes the diagram, or one compound, as C code for a target: a program "
     "that runs without Tarnis, a callable simulation object or a block library; it can "
     "compile it through the target's batch file.",
     "The open diagram and the code generation settings.",
     "The C file, and the built program when Compile is pressed.",
     "Target: what is generated\nResult File, Result Dir: where it goes\nPeriodic Function "
     "Name, Stack size, Heap size: for board targets\nInclude Block Nesting as Comment, Embed "
     "Maps in Code, Make Callable from User App: the code's form"},
    {0, "Find (Edit)",
     "Edit > Find finds blocks by their label text; Edit > Replace changes it (see {Find and "
     "Replace} and {Replace}).",
     "The blocks of the diagram.", "The matching block, selected.", "See {Find and Replace}"},
};

// Makes plain text fit for HTML, one character at a time: "a<b" becomes "a&lt;b". Apply it exactly
// once to a text; a second pass would turn "&lt;" into "&amp;lt;" and the reader would see the
// entity.
std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Only characters of the input are examined, never what was appended to out, so the '&' of
        // an entity added by another case is not escaped again.
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        // Other bytes pass unchanged, which keeps multi-byte UTF-8 characters whole and agrees
        // with the charset that writePage declares.
        default: out += c;
        }
    }
    return out;
}

// Both the links and the files of keyword pages take their name from here, so they agree by
// construction. The conversion itself is left to helpKeywordPage; do not build such a name by hand
// elsewhere.
std::string keywordPage(const char *keyword) {
    // The result is read back as a C string, so the call has to leave a terminated name within
    // these 300 bytes.
    char page[300];
    helpKeywordPage(keyword, page, sizeof page);
    return page;
}

// The one place that forms a topic page's name, for example 1150 gives "topic1150.html". main
// relies on this when it looks up a requested number among the names already written.
std::string topicPage(int number) {
    return "topic" + std::to_string(number) + ".html";
}

// The start page. The footer of each page, the contents and two index entries point to it, so the
// name is kept in one constant.
const char *helpFile = "tarnis70.html";

// Names a page may link: block types and the titles of the topic pages.
std::map<std::string, std::string> blockLinks, topicLinks;
// Cleared by linked and blockBody, which return strings and have no other way to report a fault.
// main combines it with its own flag for the exit status.
bool linksOk = true;

// Expects the text unescaped and escapes it here. The target goes into the attribute as it is, so
// it must be a plain page name like those from topicPage and keywordPage.
std::string anchor(const std::string &target, const std::string &text) {
    return "<a href=\"" + target + "\">" + escape(text) + "</a>";
}

// Text with its [block] and {Topic} marks made links. A bracket that names
// no block stays as it is (matrices are written in brackets); a brace that
// names no topic is a fault of the text.
std::string linked(const std::string &text, const std::string &self = {}) {
    // Takes plain text and returns finished HTML, so the result must not go through escape again.
    // Both link maps have to be filled before the first call; otherwise block marks would stay in
    // brackets and each topic mark would count as a fault.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A bracket looks for the nearest closing bracket of its own kind. Ordinary characters,
        // and an opening one that is never closed, give npos and are copied as text below.
        size_t close = c == '[' ? text.find(']', i) : c == '{' ? text.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += escape(std::string(1, c));
            ++i;
            continue;
        }
        // The name lies between the two marks: for "[plot]" at i = 0, close is 5 and the name is
        // the 4 characters from position 1.
        std::string name = text.substr(i + 1, close - i - 1);
        // The kind of bracket alone decides the map, so a block name in braces or a topic title in
        // square brackets is not found. The lookup is exact, with no allowance for case or spaces.
        const auto &links = c == '[' ? blockLinks : topicLinks;
        auto it = links.find(name);
        if (it == links.end()) {
            // Only braces count as a fault, since square brackets are also ordinary notation in
            // the texts. The work goes on after the message, so one run reports all the bad names
            // it meets.
            if (c == '{') {
                std::fprintf(stderr, "help_pages: no page for {%s}\n", name.c_str());
                linksOk = false;
            }
            out += escape(std::string(1, c));
            // Steps over the opening character alone, so what stands inside is still scanned. In
            // "a = [1 2; 3 4]" the lookup of "1 2; 3 4" fails, '[' is copied, and the scan goes on
            // at '1'.
            ++i;
            continue;
        }
        // A page does not link to itself: when the mark names the page being written, given in
        // self, only the name is shown, without its brackets.
        out += name == self ? escape(name) : anchor(it->second, name);
        // Continues behind the closing mark, so neither the name nor the bracket is copied a
        // second time.
        i = close + 1;
    }
    return out;
}

// The "Field: meaning" lines of a text as a list.
std::string paramList(const std::string &params, const std::string &self) {
    // Each non-empty line becomes one list item, with its marks made links through linked. A text
    // without any lines still gives an empty but closed list.
    std::string body = "<ul>\n";
    size_t start = 0;
    // With "A: x\nB: y", 9 characters long, the lines are cut at 4 and 9 and start goes 0, 5, 10,
    // which ends the loop. Setting start to one past the end is what stops it after the last line.
    while (start <= params.size()) {
        size_t end = params.find('\n', start);
        // The last line has no '\n' behind it, so it runs to the end of the text.
        if (end == std::string::npos) end = params.size();
        std::string line = params.substr(start, end - start);
        // Skips blank lines, including the empty one that a trailing '\n' would leave at the end
        // of the text.
        if (!line.empty()) body += "<li>" + linked(line, self) + "</li>\n";
        start = end + 1;
    }
    return body + "</ul>\n";
}

// What it does, what it takes, what it gives and its parameters.
std::string sectionedBody(const Topic &t) {
    // The title is handed on as self in all four sections, so a topic that mentions its own name
    // shows it as text. blockBody builds block pages with the same four headings; keep the two
    // alike.
    std::string body = "<h2>What it does</h2>\n<p>" + linked(t.text, t.title) + "</p>\n";
    body += "<h2>Inputs</h2>\n<p>" + linked(t.inputs, t.title) + "</p>\n";
    body += "<h2>Outputs</h2>\n<p>" + linked(t.outputs, t.title) + "</p>\n";
    body += "<h2>Parameters</h2>\n" + paramList(t.params, t.title);
    return body;
}

// Puts a body into the common frame of heading and footer. The title is plain text and is escaped
// here, twice over for the head and the heading; the body must already be HTML, because it is
// written as it stands.
bool writePage(const std::filesystem::path &dir, const std::string &name, const std::string &title,
               const std::string &body) {
    // Binary mode keeps '\n' as a single byte on Windows too, so the pages come out the same on
    // each platform. An existing page of that name is overwritten.
    std::ofstream out(dir / name, std::ios::binary);
    // If the file could not be opened the stream is already in a failed state: these writes then
    // do nothing and the function returns false.
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escape(title)
        << "</title></head>\n<body>\n<h1>" << escape(title) << "</h1>\n"
        << body << "\n<hr><p><a href=\"" << helpFile << "\">Tarnis Help</a> | "
        << "<a href=\"contents.html\">Contents</a> | <a href=\"index.html\">Index</a></p>\n"
        << "</body></html>\n";
    return bool(out);
}

// A block type together with the category it was listed under. The row is borrowed from the table
// of getBuiltinNodeTypes, not owned, so that table has to stay in place while entries are in use.
struct BlockEntry {
    std::string category;
    const NodeGenInfo *row;
};

// Flattens the catalogue, where a category row is followed by its block types, into pairs. Rows A,
// x, y, B, z, with A and B categories, give {A, x}, {A, y}, {B, z}. A type listed twice appears
// twice; main sorts that out.
std::vector<BlockEntry> blockTypes() {
    std::vector<BlockEntry> out;
    std::string category;
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        const NodeGenInfo *row = &rows[i];
        // A category row only changes the current category and makes no entry. Rows that are
        // neither a category nor a block type are passed over, and the category stays in force
        // across them.
        if (isCategoryRow(row)) category = row->name;
        else if (isBlockTypeRow(row)) out.push_back({category, row});
    }
    return out;
}

// Finds the text for a link to a topic page. The fallback is the title of topic 1160, the number
// dialogTopicOf gives for types without their own dialog page, so the two defaults must change
// together.
std::string topicTitleOf(int number) {
    for (const Topic &t : topics)
        if (t.number == number) return t.title;
    return "Block parameters";
}

// The dialog page of a block type: its own where it has one, else the
// page of the block parameters dialog.
int dialogTopicOf(const std::string &name) {
    // Built once, on the first call. Each number in it needs a row in topics, since blockBody
    // links to the page without looking whether it exists.
    static const std::map<std::string, int> own = {
        {"plot", 2543},   {"plot3D", 5560}, {"stripChart", 2552}, {"variable", 1424},
        {"import", 4024}, {"export", 4024}, {"map", 4024}};
    auto it = own.find(name);
    // For example "plot" gives 2543, while a name that is not in the map, such as "const", gives
    // 1160.
    return it == own.end() ? 1160 : it->second;
}

// Returns a pointer into the blockTexts table, or null when the type has no text. The comparison
// is by content and case, and the first matching row wins.
const BlockText *blockTextOf(const std::string &name) {
    for (const BlockText &t : blockTexts)
        if (name == t.name) return &t;
    return nullptr;
}

// The reference list's line of a block: the first sentence of its text,
// without its links.
std::string firstSentence(const std::string &name) {
    // A missing text gives an empty line here without a message, because blockBody has already
    // reported it: main builds the block's page before its line in the list.
    const BlockText *text = blockTextOf(name);
    if (!text) return {};
    // Works on a copy, since it is cut below and the table must keep the whole text for the
    // block's own page.
    std::string does = text->does;
    // A period ends the sentence only when a space follows, so a value such as 0.5 does not cut
    // it. Without a match the whole text is used.
    size_t end = does.find(". ");
    // The + 1 keeps the period: in "Adds. More." it is found at 4 and the text is cut to the 5
    // characters "Adds.".
    if (end != std::string::npos) does.resize(end + 1);
    // A marked name stays as its text.
    std::string plain;
    // Finds marks the way linked does, but keeps just the name, as the list already links each
    // line to its block. A name that is in neither map keeps its brackets and is not reported
    // here; linked sees the same text when the block's page is made.
    for (size_t i = 0; i < does.size(); ++i) {
        char c = does[i];
        size_t close = c == '[' ? does.find(']', i) : c == '{' ? does.find('}', i) : std::string::npos;
        if (close != std::string::npos) {
            std::string inner = does.substr(i + 1, close - i - 1);
            // The same two maps decide what counts as a mark, so they must be filled before this
            // is called as well.
            if ((c == '[' ? blockLinks : topicLinks).count(inner)) {
                plain += inner;
                // Stops on the closing bracket, not behind it, because the loop's own ++i takes
                // the last step.
                i = close;
                continue;
            }
        }
        plain += c;
    }
    // Escapes once, at the end, since plain has collected raw characters until here. The caller
    // must not escape the result again.
    return escape(plain);
}

// Builds a block's page from its row in blockTexts, its dialog topic and its neighbours in the
// catalogue. The full list is needed in all, repeated types included, so that the links to the
// rest of the category are complete.
std::string blockBody(const BlockEntry &entry, const std::vector<BlockEntry> &all) {
    const NodeGenInfo *row = entry.row;
    std::string name = row->name;
    const BlockText *text = blockTextOf(name);
    if (!text) {
        std::fprintf(stderr, "help_pages: no text for the block type %s\n", name.c_str());
        // The page is still written, with a heading and an empty body, so links to it work and the
        // run goes on to find further gaps; the flag makes the exit status 1 in the end.
        linksOk = false;
        return {};
    }
    std::string body = "<h2>What it does</h2>\n<p>" + linked(text->does, name) + "</p>\n";
    // The category comes from the catalogue as plain text, hence the escape. For a type listed
    // under several categories it is the first one, as main calls this for the first entry only.
    body += "<p>Place it from the Blocks menu (" + escape(entry.category) +
            ") or a block tool bar.</p>\n";
    body += "<h2>Inputs</h2>\n<p>" + linked(text->inputs, name) + "</p>\n";
    body += "<h2>Outputs</h2>\n<p>" + linked(text->outputs, name) + "</p>\n";
    body += "<h2>Parameters</h2>\n" + paramList(text->params, name);
    // The dialog's page and its title are both derived from this one number, so the link text
    // cannot drift from the page it opens.
    int dialog = dialogTopicOf(name);
    body += "<h2>Dialog</h2>\n<p>A right click opens its dialog, " +
            anchor(topicPage(dialog), topicTitleOf(dialog)) +
            "; the dialog's Help button and F1 show this page.</p>\n";
    // Also serves as the record of what has been listed: the loop searches it for a name before
    // adding that name.
    std::string related;
    // Leaves out the block's own row and names already present. The search includes the '>' and
    // '<' around the link text, so ">plot<" is not mistaken for part of ">plot3D<". It must use
    // the escaped name, because that is how anchor wrote it.
    for (const BlockEntry &other : all)
        if (other.category == entry.category && other.row != row &&
            related.find(">" + escape(other.row->name) + "<") == std::string::npos)
            related += (related.empty() ? "" : ", ") +
                       anchor(keywordPage(other.row->name), other.row->name);
    body += "<h2>See also</h2>\n<p>";
    // A block that is alone in its category gets only the link to the whole list, not a sentence
    // with nothing after the colon.
    if (!related.empty()) body += "The other " + escape(entry.category) + " blocks: " + related + ". ";
    body += "All blocks: the " + anchor(keywordPage("Block Reference"), "Block Reference") + ".</p>";
    return body;
}

// Finished HTML that main passes straight to the page, not through linked or escape. Special
// characters are therefore typed as entities here, and a [block] or {Title} mark would appear as
// plain text.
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

// Fills the link maps, writes the topic pages, the block pages with their reference list and the
// keyword pages, and last the contents and index, which are collected on the way. Returns 2 on
// wrong use, 1 when a check or a write failed and 0 otherwise.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: help_pages folder\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code error;
    // With the error argument this does not throw, and an existing folder is no error. If the
    // folder cannot be made, the pages fail to open and the run ends with 1.
    std::filesystem::create_directories(dir, error);
    // Holds the faults found in main itself; those found while making links go to linksOk.
    bool ok = true;
    // Index entries: title -> page.
    std::multimap<std::string, std::string> index;
    // The file names handed out so far. It guards against two pages with one name and later
    // answers whether a number or keyword the program uses has its page.
    std::set<std::string> written;
    // Each page goes through here, so that the duplicate check and the record in written cover
    // them all.
    auto page = [&](const std::string &name, const std::string &title, const std::string &body) {
        // The first page of a name stays and the second is refused with a message. Two rows of
        // topics with the same number would end here, as would a keyword page that took the name
        // of the contents or the index.
        if (!written.insert(name).second) {
            std::fprintf(stderr, "help_pages: two pages named %s\n", name.c_str());
            ok = false;
            return;
        }
        // The call stands on the left on purpose: with ok first, the && would skip writing all
        // further pages after one failure.
        ok = writePage(dir, name, title, body) && ok;
    };

    // Can be written before the link maps are filled only because its body contains no marks.
    page(helpFile, "Tarnis Help", defaultBody);
    // Both headings of the start page get an index entry, and both lead to the top of that page.
    index.insert({"First steps", helpFile});
    index.insert({"Batch runs", helpFile});

    std::vector<BlockEntry> blocks = blockTypes();
    // From here to the "Block Reference" entry the link maps are filled, before any text goes
    // through linked: pages refer to each other in both directions, so the first one may already
    // name the last. A repeated type is no problem, as insert keeps the existing entry.
    for (const BlockEntry &entry : blocks) blockLinks.insert({entry.row->name, keywordPage(entry.row->name)});
    for (const Topic &t : topics) topicLinks.insert({t.title, topicPage(t.number)});
    // These go into the same map as the numbered topics, so a {Title} mark reaches them alike,
    // though their page is named from the title.
    for (const Topic &t : keywordTopics) topicLinks.insert({t.title, keywordPage(t.title)});
    // Added by hand because this page is generated further down and has no row in either table,
    // while texts such as that of "Block parameters" link to it.
    topicLinks.insert({"Block Reference", keywordPage("Block Reference")});

    // Collected while the topic pages are written and put into the contents at the end, so that
    // list follows the order of the rows in topics.
    std::string topicList;
    for (const Topic &t : topics) {
        page(topicPage(t.number), t.title, sectionedBody(t));
        index.insert({t.title, topicPage(t.number)});
        topicList += "<li><a href=\"" + topicPage(t.number) + "\">" + escape(t.title) + "</a></li>\n";
    }
    // Every number the program asks for has its page.
    std::vector<int> asked(helpDialogTopics().begin(), helpDialogTopics().end());
    // Joins the numbers of the context map to those of the dialogs. A number found in both is
    // merely checked twice.
    for (const HelpContextEntry &e : helpContextMap()) asked.push_back(e.topic);
    // Has to run after the topic pages, since it looks in written. It catches a number added to
    // the program without a row in topics.
    for (int number : asked)
        if (!written.count(topicPage(number))) {
            std::fprintf(stderr, "help_pages: no topic %d\n", number);
            ok = false;
        }

    // The reference list grows along with the block pages; lastCategory tells which list is open,
    // and is empty while none is.
    std::string reference, lastCategory;
    // The types that have had their page. It also serves the check of blockTexts after the loop.
    std::set<std::string> blockNames;
    for (const BlockEntry &entry : blocks) {
        std::string name = entry.row->name;
        // A type listed under two categories has one page, named by the first.
        if (!blockNames.insert(name).second) continue;
        std::string title = name + " block";
        // The noise block's topic is the one of uniform noise.
        if (name == "noise") {
            title = "noise block (uniform noise)";
            // A second entry for the same page, so a reader finds it under "uniform noise" as well
            // as under "noise", which is added below like any other block.
            index.insert({"uniform noise", keywordPage(name.c_str())});
        }
        // Receives the whole blocks list, not just the types done so far, so "See also" can name
        // blocks whose pages come later in this loop.
        page(keywordPage(name.c_str()), title, blockBody(entry, blocks));
        index.insert({name, keywordPage(name.c_str())});
        // The heading is written with the first block that really gets a line, so a category whose
        // types all appeared earlier leaves no empty section. The previous list is closed first to
        // keep the tags balanced.
        if (entry.category != lastCategory) {
            if (!lastCategory.empty()) reference += "</ul>\n";
            reference += "<h2>" + escape(entry.category) + "</h2>\n<ul>\n";
            lastCategory = entry.category;
        }
        // The name needs escaping here, whereas firstSentence returns text that is escaped
        // already.
        reference += "<li><a href=\"" + keywordPage(name.c_str()) + "\">" + escape(name) +
                     "</a> - " + firstSentence(name) + "</li>\n";
    }
    // Closes the last list, which no later category has closed; with no blocks at all nothing was
    // opened.
    if (!lastCategory.empty()) reference += "</ul>\n";
    // The reverse of the check in blockBody: there a type without a text is reported, here a text
    // without a type, such as one left behind when a block is renamed. The names in both tables
    // have to agree exactly.
    for (const BlockText &t : blockTexts)
        if (!blockNames.count(t.name)) {
            std::fprintf(stderr, "help_pages: a text for %s, which is no block type\n", t.name);
            ok = false;
        }
    // Written after the loop because its body is complete only then; the block pages could link to
    // it earlier since its name was known.
    page(keywordPage("Block Reference"), "Block Reference", reference);
    index.insert({"Block Reference", keywordPage("Block Reference")});
    // Same layout as the numbered topics, but file name and links come from the title through
    // keywordPage. They are not added to topicList, as the contents list them separately.
    for (const Topic &t : keywordTopics) {
        page(keywordPage(t.title), t.title, sectionedBody(t));
        index.insert({t.title, keywordPage(t.title)});
    }
    // Must follow the block, reference and keyword pages, because each of them may be the one a
    // keyword leads to. A keyword is compared by the page name it yields, not by its spelling.
    for (const char *keyword : helpExtraKeywords())
        if (!written.count(keywordPage(keyword))) {
            std::fprintf(stderr, "help_pages: no page for the keyword %s\n", keyword);
            ok = false;
        }

    // helpFile is a plain pointer and cannot be added to a literal with +, hence the std::string.
    // The topics linked here by number also appear in the full list below; their rows must remain
    // in topics for these links to work.
    std::string contents = "<ul>\n<li><a href=\"" + std::string(helpFile) +
                           "\">First steps and batch runs</a></li>\n<li><a href=\"" +
                           keywordPage("Block Reference") + "\">Block Reference</a></li>\n<li><a href=\"" +
                           topicPage(3960) + "\">Tutorial</a></li>\n<li><a href=\"" +
                           topicPage(1150) + "\">Simulating</a></li>\n<li><a href=\"" +
                           topicPage(1078) + "\">Wiring</a></li>\n";
    for (const Topic &t : keywordTopics)
        contents += "<li><a href=\"" + keywordPage(t.title) + "\">" + escape(t.title) + "</a></li>\n";
    // Closes the short list of starting points and adds the full list of topics gathered while
    // their pages were written.
    contents += "</ul>\n<h2>Dialogs and commands</h2>\n<ul>\n" + topicList + "</ul>\n";
    page("contents.html", "Contents", contents);

    // The index in alphabetical order regardless of case.
    std::vector<std::pair<std::string, std::string>> entries(index.begin(), index.end());
    // The multimap is ordered by character code, which puts capitals first: "Tutorial" comes
    // before "const" there, and after it once both are in lower case. Being stable, the sort keeps
    // entries that differ only in case in their former order, so the page comes out the same on
    // each run.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // Copies are lowered for the comparison, so the titles shown in the index keep their
        // capitals.
        std::string x = a.first, y = b.first;
        // std::tolower is defined only for values of unsigned char and EOF; without the cast a
        // byte above 127 could reach it as a negative number.
        for (char &c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (char &c : y) c = char(std::tolower(static_cast<unsigned char>(c)));
        return x < y;
    });
    std::string indexBody = "<ul>\n";
    // Entries are not merged: a page with several entries, such as the start page, is listed under
    // each of them.
    for (const auto &[title, target] : entries)
        indexBody += "<li><a href=\"" + target + "\">" + escape(title) + "</a></li>\n";
    indexBody += "</ul>\n";
    // Comes last because the pages before it add entries. The contents and the index have none of
    // their own; they are reached through the footer.
    page("index.html", "Index", indexBody);
    // Faults do not stop the run, so one run can report many of them. The status of 1 is what
    // tells the build that something was wrong even though pages were written.
    return ok && linksOk ? 0 : 1;
}
