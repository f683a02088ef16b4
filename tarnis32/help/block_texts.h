// The page text of each built-in block type: what it does, what it takes,
// what it gives and its parameters, one "Field: meaning" a line. [name]
// links a block type's page, {Title} a topic's page; help_pages fails on a
// catalogue type without a text and on a text for no catalogue type.
#pragma once

// Holds the help text of the built-in blocks as constant data: a record of five strings and a
// table with one record per block type, grouped by kind of block. There is no logic here; a reader
// finds a record by its name and lays out the other four strings as the sections of a page. The
// records refer to each other by name inside their texts, so renaming one means changing the texts
// that link to it. The defaults, limits and messages quoted are plain words that nothing here ties
// to the blocks' own code, so a change there has to be repeated by hand.
struct BlockText {
    // The key of the record and also the target of links, so it has to match the text between
    // square brackets in other records exactly, including case: [integrator] in the
    // limitedIntegrator text leads to the record named integrator. Names may be bare operators or
    // contain punctuation, as in "*", "1/X", "-X" or "rt-DataIn", so they can't be treated as
    // identifiers, or used unescaped where such characters have a meaning, for instance as file
    // names: "/", "*", "<" and ">" are all keys here.
    const char *name;
    // Running prose, and the place where links are densest. Square brackets are not always links:
    // the const text shows the syntax [e1 e2 ...; ...] and [start:inc:end], which name no record,
    // so a bracketed word counts as a link only when a record has that name. Some texts quote
    // run-time messages word for word, such as "Divide by zero" or "Case index out of range", and
    // these need editing together with the message itself.
    const char *does;
    // Connectors are numbered from 1 and separated by semicolons within one string, not by line
    // breaks as the parameters are; a connector's own label follows its number in quotes, as in 1
    // "view". A block with any number of inputs is described in words instead, so the string can't
    // be relied on to start with a number. A block without inputs has "None." with a full stop,
    // not an empty or null string.
    const char *inputs;
    // Written like the inputs, numbered from 1. A block that shows or stores its result instead of
    // passing it on may say where it goes after the word None, as in "None: the file." for export,
    // so a test for blocks without outputs that compares with "None." alone would miss those
    // records.
    const char *outputs;
    // The line break inside the string separates one parameter from the next: "Alpha: the
    // location\nGamma: the scale" gives two lines, each split at its first colon. A colon is not
    // certain, though: a block without parameters has "None", here without a full stop, and
    // scalarToVec has a bare phrase. Some lines name several fields before the colon, or point to
    // another record, as unitDelay does with "as for [integrator]", so rewording the integrator's
    // parameters also changes what those lines mean.
    const char *params;
};

// Adjacent string literals join into one, so only the commas separate the five fields. A comma
// lost between two fields still compiles: the two texts merge, the later ones move up a field and
// params is left null. The joins add no space, so a piece that ends between words needs its own
// trailing space; a link may even span two pieces, as "{Optimization " and "Setup}" do. The array
// has no end marker and takes its length from the initialisers, so loop over the array itself.
// Being inline, it is one object shared by all sources that include it.
inline const BlockText blockTexts[] = {
    // ---- Animation
    {"animate",
     "Moves and changes a picture on the diagram while a run goes on. Its image slots hold up "
     "to 16 pictures; input 1 chooses the picture shown and, in View > Display Mode, inputs 2 "
     "to 5 move and size the block on the canvas.",
     "1: the number of the picture shown (truncated and kept within 0 and the image count - "
     "1); 2, 3: the x and y of its top left corner; 4, 5: its width and height. Each is "
     "optional: an unconnected input keeps the block's current value.",
     "None.",
     "Images: the pictures of the slots, chosen in its dialog\nLeave trail: the block leaves "
     "its old places drawn"},
    {"animation3D",
     "Draws a 3D scene in its own window and redraws it after every simulation step. The "
     "scene is built from the objects of the [camera3D], [light3D], [mesh3D] and [world3D] "
     "blocks wired to its inputs, drawn in input order, so a camera or light on an earlier "
     "input is in place before the meshes after it. Ctrl and a left drag turn the scene, "
     "Ctrl and a right drag move it, the wheel or Ctrl+Shift and a right drag zoom.",
     "One or more 3D objects (data type 13), each from a [camera3D], [light3D], [mesh3D] or "
     "[world3D] block. Without a light the scene is drawn unlit.",
     "None: the scene in the block's window.",
     "Caption: the window's title\nColor: the background of the scene\nReset: puts the "
     "turned and moved scene back"},
    {"camera3D",
     "Places the camera of a 3D scene drawn by an [animation3D] block: where it stands, "
     "where it looks and how it projects.",
     "1 \"view\": a 4x4 view matrix; an identity matrix looks down +Z from the origin.",
     "1: the camera object (data type 13), for an input of an [animation3D] block.",
     "Projection type: how the scene is projected, with its width and height, X and Y "
     "bounds, or field of view and aspect ratio\nNear and far planes: the depth range "
     "drawn (default 0.1 to 1000)"},
    {"light3D",
     "Lights the 3D scene of an [animation3D] block with one light: directional, point or "
     "spot. Each step the light takes the values on its inputs; only changes reach the "
     "scene. Several light blocks on one scene add their lights.",
     "1 \"diffuse\", 2 \"specular\", 3 \"ambient\": colours as 4x1 vectors (red, green, blue, "
     "alpha); 4 \"position\", 5 \"direction\": vectors of at least 3 rows; 6 \"range\", 7 "
     "\"falloff\": numbers; 8 \"attenuation\": a 3x1 vector; 9 \"theta\", 10 \"phi\": the "
     "inner and outer cone angles of a spot light. An unconnected input gives zeros (a "
     "light without its diffuse colour lights nothing); a vector of the wrong size stops the "
     "run with a message naming it.",
     "1: the light object (data type 13), for an input of an [animation3D] block.",
     "Light type: Directional, Point or Spot"},
    {"lineDraw",
     "Draws a line on the diagram between two points that its inputs move, in View > Display "
     "Mode while a run goes on.",
     "1, 2: x and y of the first end; 3, 4: x and y of the second end, in canvas pixels. An "
     "unconnected input keeps its end where it is.",
     "None.",
     "None"},
    {"mesh3D",
     "Puts a mesh read from a DirectX mesh file (.x) into the 3D scene of an [animation3D] "
     "block, placed by a transformation matrix. A mesh with animation sets plays the chosen "
     "set in simulated time.",
     "1: a 4x4 transformation matrix that places the mesh; 2: the number of the animation "
     "set played.",
     "1: the mesh object (data type 13), for an input of an [animation3D] block.",
     "Mesh file: the .x file (... chooses it)\nMesh Properties: the mesh's centre, radius and "
     "number of animation sets, for reading"},
    {"world3D",
     "Puts a VRML97 world (a .wrl file) into the 3D scene of an [animation3D] block and "
     "drives fields of that world from the diagram's signals: each input sets the field its "
     "mapping names.",
     "One input per mapped field, in the order of the field mapping.",
     "1: the world object (data type 13), for an input of an [animation3D] block.",
     "World file: the .wrl file\nField mapping: the field paths driven by the inputs, a node's "
     "DEF name and its field joined by '.', chosen from the world's tree"},
    // ---- Annotation
    {"bezel",
     "A coloured or pictured background panel drawn behind other blocks, to group them on "
     "the canvas. It takes part in no run.",
     "None.", "None.",
     "Color or picture: the panel's face\nMove To Front, Move To Back: its place among the "
     "blocks (right click)"},
    {"comment",
     "A scrollable text on the diagram. A right click switches it between reading and "
     "editing; it takes part in no run. Its text goes into the {Create Report} report when "
     "comments are included.",
     "None.", "None.", "Text: typed into the block while it is in its edit state"},
    {"date",
     "Shows the current date and time on the diagram.", "None.", "None.",
     "None"},
    {"index",
     "Takes one element of a vector or matrix by its one-based index. With two inputs the "
     "first is the row of a column vector; with three, input 1 is the column and input 2 the "
     "row. An index of 0 or beyond the matrix reports \"index 1 too small\" or \"index 1 too "
     "big\" (or index 2) once and keeps the output.",
     "The index or indices, then the matrix on the last input.",
     "1: the element, a number (0 while no matrix is there).",
     "None"},
    {"label",
     "A multi-line text caption on the diagram; a connector's label shown as a block is a "
     "label too. It takes part in no run.",
     "None.", "None.", "Text: the caption, Ctrl+Enter starting a new line"},
    {"scalarToVec",
     "Bundles scalar signals into one matrix: the inputs fill the output row by row.",
     "Scalar signals, one per input; add inputs with Edit > Add Connector.",
     "1: a matrix, filled from input 1 on.",
     "The output's rows and columns"},
    {"variable",
     "Carries a signal by name instead of by wire: the variable block whose input is wired "
     "defines the name, and every variable block of that name reads its value. A name "
     "beginning with ':' is local to its compound, with '::' global from its compound down, "
     "with '$' one of the system variables ($firstPass, $lastPass, $runCount, $randomSeed, "
     "$timeStep, $timeStart, $timeEnd); any other name is shared by the whole diagram. See "
     "{Variables}.",
     "1: on the defining block, the value given to the name; reading blocks have no wired "
     "input.",
     "1: the variable's value.",
     "Variable Name: set in {Set Variable Name}"},
    {"vecToScalar",
     "Unbundles a matrix into scalar signals: a column vector gives one element per output, "
     "a wider matrix is read row by row. At run start the block shows the input's size; "
     "more outputs than elements report \"Too many outputs for input vector size\".",
     "1: a matrix.", "One scalar per output; add outputs with Edit > Add Connector.",
     "None: the input's rows and columns are taken at run start"},
    {"wirePositioner",
     "A small block that routes a wire along a chosen path: wire into it and out of it, and "
     "place it where the wire should bend. Its output is its input.",
     "1: any signal.", "1: the same signal.", "None"},
    // ---- Arithmetic
    {"1/X",
     "Gives the reciprocal of its input: 1/x for numbers, element by element for matrices, "
     "1/z for complex values. An input of 0 reports \"Divide by zero\" once (not on the first "
     "pass of a run) and keeps the output.",
     "1: a number, matrix or complex value.", "1: its reciprocal.", "None"},
    {"-X",
     "Gives its input negated: numbers, integers, matrices (every element), scaled integers "
     "and complex values.",
     "1: any numeric signal.", "1: the negated value, of the input's type.", "None"},
    {"*",
     "Multiplies all its inputs. Matrix inputs multiply element by element, scalar inputs "
     "scale them; complex inputs multiply as complex numbers. For the matrix product use "
     "[multiply].",
     "Two or more signals; add inputs with Edit > Add Connector.",
     "1: the product, of the block's data type.", "None"},
    {"/",
     "Divides the upper input by the lower one. Matrices divide element by element or by a "
     "scalar; complex values as complex numbers; integer data types keep the whole part. A "
     "divisor of 0 reports \"Divide by zero\" once and keeps the output.",
     "1: the dividend; 2: the divisor.", "1: the quotient.", "None"},
    {"abs",
     "Gives the absolute value of its input: of a number, of every element of a matrix, or "
     "of both parts of a complex value.",
     "1: any numeric signal.", "1: its absolute value.", "None"},
    {"complexToReIm",
     "Splits a complex value into its real and imaginary parts.",
     "1: a complex value.", "1: the real part; 2: the imaginary part.", "None"},
    {"convert",
     "Converts its input to the block's data type (float, the integer types, scaled fixed "
     "point, string or complex), truncating as C does. With the overflow check of the "
     "{Simulation Preferences} on, a value outside the type's range warns once, naming the "
     "type and \"overflow\" or \"underflow\".",
     "1: the value converted; 2: for a complex result, the imaginary part.",
     "1: the value in the block's data type.",
     "Data type: chosen from the block's right-click menu\nRadix point, word length: the "
     "format of a scaled fixed-point result"},
    {"gain",
     "Multiplies its input by the Gain parameter: numbers, integers, every element of a "
     "matrix, or both parts of a complex value.",
     "1: any numeric signal.", "1: Gain times the input.", "Gain: the factor (default 1)"},
    {"magPhase",
     "Gives the magnitude and the phase angle of a complex input.",
     "1: a complex value.",
     "1: the magnitude |z|; 2: the phase in radians, atan2 of the imaginary and real parts "
     "(pi/2 or -pi/2 when the real part is 0).",
     "None"},
    {"pow",
     "Raises its input to a power. With one input the exponent is the parameter; with two "
     "the exponent is input 2. Matrices are raised element by element, complex values in "
     "polar form; 0 to the power 0 gives 1 and -1 to an integer power gives exactly 1 or -1.",
     "1: the base; 2 (optional): the exponent.", "1: the power.",
     "Exponent: used with one input (default 2)"},
    {"sign",
     "Gives the sign of its input: 1 for a positive value, 0 for 0 and -1 otherwise; a "
     "matrix element by element.",
     "1: any numeric signal.", "1: the sign.", "None"},
    {"summingJunction",
     "Adds its inputs. An input whose tab is labelled '-' is subtracted; Ctrl and a right "
     "click on an input toggles its sign. Unconnected inputs add nothing; string inputs are "
     "joined in input order; matrices add element by element.",
     "Two or more signals; add inputs with Edit > Add Connector.",
     "1: the sum, of the block's data type.", "Input signs: set on the input tabs"},
    {"unitConversion",
     "Converts a value from one unit of measurement to another of the same class: (x + from offset) / from factor x to factor - to "
     "offset. The block shows the two units.",
     "1: the value in the first unit.", "1: the value in the second unit.",
     "Unit class, From, To: chosen in its set-up dialog"},
    // ---- Boolean
    {">",
     "Gives 1 when its left (upper) input is greater than its right (lower) input, else 0. "
     "Two strings are compared as texts; a NaN makes the relation false.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {"<",
     "Gives 1 when its upper input is less than its lower input, else 0. Two strings are "
     "compared as texts; a NaN makes the relation false.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {">=",
     "Gives 1 when its upper input is greater than or equal to its lower input, else 0.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {"<=",
     "Gives 1 when its upper input is less than or equal to its lower input, else 0.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {"==",
     "Gives 1 when its inputs are equal, else 0; two strings are equal when their texts "
     "are.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {"!=",
     "Gives 1 when its inputs differ, else 0; a NaN makes them differ.",
     "1, 2: the two values compared.", "1: 1 or 0, an integer.", "None"},
    {"and",
     "Combines the integers of its inputs bit by bit with AND: and of 3 and 5 gives 1, of 1 "
     "and 2 gives 0. Use 0 and 1 for logical values.",
     "Two or more integer signals; add inputs with Edit > Add Connector.",
     "1: the bitwise AND, an integer.", "None"},
    {"not",
     "Gives 1 when its input's integer is 0, else 0.", "1: an integer signal.",
     "1: 1 or 0, an integer.", "None"},
    {"or",
     "Combines the integers of its inputs bit by bit with OR.",
     "Two or more integer signals; add inputs with Edit > Add Connector.",
     "1: the bitwise OR, an integer.", "None"},
    {"xor",
     "Combines the integers of its inputs bit by bit with exclusive OR: xor of 3 and 5 gives "
     "6.",
     "Two or more integer signals; add inputs with Edit > Add Connector.",
     "1: the bitwise exclusive OR, an integer.", "None"},
    // ---- Integration
    {"derivative",
     "Gives the numerical derivative of its input: the change since the previous time step "
     "over the step. It keeps its initial condition on the first step and updates once per "
     "time step, not in the intermediate stages of multi-stage methods.",
     "1: the signal differentiated.", "1: its derivative.",
     "Initial Condition: the output on the first step\nID: a number naming the block's state "
     "for the solvers\nCheckpoint State: the value kept by Snap States"},
    {"integrator",
     "Integrates its input over simulated time with the integration method of the diagram "
     "(see {Integration Method}); its output is the state, starting at the initial "
     "condition.",
     "1: the rate of change of the state.", "1: the state.",
     "Initial Condition: the state at the start of a run\nID: a number naming the state for "
     "the solvers\nCheckpoint State: the state kept by Simulate > Snap States, used when a "
     "run starts from the checkpoint"},
    {"limitedIntegrator",
     "Integrates its input like [integrator] but keeps the state between an upper and a "
     "lower limit: at a limit the state stays until the rate turns back.",
     "1: the rate; 2: the upper limit; 3: the lower limit.", "1: the limited state.",
     "Initial Condition, ID, Checkpoint State: as for [integrator]"},
    {"resetIntegrator",
     "Integrates its input like [integrator] and sets the state to input 3 whenever input 2 "
     "is 1 or more.",
     "1: the rate; 2: the reset control; 3: the value the state is reset to.",
     "1: the state.", "Initial Condition, ID, Checkpoint State: as for [integrator]"},
    // ---- Linear System
    {"stateSpace",
     "A linear multi-input multi-output system x' = Ax + Bu, y = Cx + Du, its four matrices "
     "typed or read from a file. A continuous system is discretised exactly at the start of "
     "a run; a discrete one runs at its own sample time.",
     "1: the input vector u (one element per column of B).",
     "1: the output vector y.",
     "A, B, C, D: the matrices, or the file that holds them\nContinuous, Discrete, sample "
     "time: how the system advances\nInitial states: the state at run start"},
    {"transferFunction",
     "A linear system given as a ratio of polynomials in s (continuous) or z (discrete), or "
     "as lists of poles and zeros, with a gain. Coefficients are written highest power "
     "first, as numbers or expressions. A continuous system is discretised exactly at the "
     "start of a run; a discrete one runs at its own sample time; it can also run as a "
     "tapped delay line in double, single or scaled fixed-point precision. The dialog "
     "converts between continuous and discrete forms and takes the coefficients of the IIR "
     "and FIR filter designs.",
     "1: the input signal.", "1: the system's output.",
     "Numerator, Denominator: the polynomials' coefficients\nGain: the factor of the "
     "polynomial ratio\nPoles, Zeros: the pole-zero form\nContinuous, Discrete, sample time "
     "dT: how the system advances\nInitial states: the state at run start"},
    // ---- Matrix Operation
    {"buffer",
     "Keeps the most recent samples of its input as a vector: at every sample interval the "
     "first row moves one place to the right and the new sample goes first.",
     "1: a scalar signal.", "1: a row of the last samples, the newest first.",
     "Length: the number of samples kept\nSample interval: the time between samples"},
    {"diag",
     "Makes a square diagonal matrix from a vector, the vector placed on the chosen "
     "diagonal; from a matrix it takes that diagonal as a vector.",
     "1: a vector or a matrix.", "1: the diagonal matrix, or the diagonal's vector.",
     "diagonal offset: 0 the main diagonal, positive above it, negative below (default 0)"},
    {"dotProduct",
     "Gives the sum of the products of the corresponding elements of two matrices of the "
     "same size.",
     "1, 2: two matrices.", "1: the dot product, a number.", "None"},
    {"fft",
     "Gives the fast Fourier transform of a real vector.", "1: a vector.",
     "1: its transform, a vector.", "None"},
    {"ifft",
     "Gives the inverse fast Fourier transform of a vector as [fft] gives it.",
     "1: a transform vector.", "1: the real signal vector.", "None"},
    {"invert",
     "Inverts a matrix, through its singular value decomposition, so that a singular matrix "
     "gives its pseudo-inverse.",
     "1: a matrix.", "1: its inverse.", "None"},
    {"indexedAssign",
     "Gives a copy of a matrix with one element set to a value. Input 1 is the column and "
     "input 2 the row, both from 1; an index outside the matrix reports \"index 1 too "
     "small\", \"index 1 too big\" (or index 2) and keeps the output.",
     "1: the column; 2: the row; 3: the matrix; 4: the value.",
     "1: the matrix with the element set.", "None"},
    {"maxElement",
     "Finds the largest element of a matrix and where it is; equal elements keep the first "
     "found, row by row.",
     "1: a matrix.", "1: the largest element; 2: its column; 3: its row (from 1).",
     "None"},
    {"minElement",
     "Finds the smallest element of a matrix and where it is; equal elements keep the first "
     "found, row by row.",
     "1: a matrix.", "1: the smallest element; 2: its column; 3: its row (from 1).",
     "None"},
    {"multiply",
     "Gives the matrix product of its two inputs. For element-by-element products use "
     "[*].",
     "1: the left matrix; 2: the right matrix (its rows as many as the left one's columns).",
     "1: the product matrix.", "None"},
    {"psd",
     "Gives the power spectral density of a vector.", "1: a vector.",
     "1: its power spectral density, a vector.", "None"},
    {"reshape",
     "Gives its input matrix in another shape: the elements are copied in column order into "
     "an output of dim1 rows and dim2 columns.",
     "1: a matrix.", "1: the reshaped matrix.",
     "dim1: the output's rows (default 1)\ndim2: the output's columns (default 1)"},
    {"transpose",
     "Interchanges the rows and columns of a matrix.", "1: a matrix.",
     "1: its transpose.", "None"},
    {"vsum",
     "Gives the sum of all the elements of a matrix.", "1: a matrix.",
     "1: the sum, a number.", "None"},
    // ---- Nonlinear
    {"case",
     "Chooses one of its inputs by an index: an index n on input 1 gives input n + 2, so 0 "
     "chooses input 2. An index out of range reports \"Case index out of range\" and chooses "
     "input 3; an unconnected choice reports \"Missing case input\".",
     "1: the index; 2 and on: the cases; add inputs with Edit > Add Connector.",
     "1: the chosen input's value.", "None"},
    {"crossDetect",
     "Detects crossings of a level: 1 at the step its input crosses the Cross Point going "
     "up, -1 going down, 0 otherwise. It compares once per time step.",
     "1: the signal watched.", "1: 1, -1 or 0, an integer.",
     "Cross Point: the level crossed (default 0)"},
    {"deadband",
     "Takes a zone of lost motion out of its input: inside half the Dead Band either side of "
     "0 the output is 0; outside it the input moves the output less the half band.",
     "1: the signal.", "1: the signal less the dead band.",
     "Dead Band: the width of the zone (default 0.2)"},
    {"delayedSwitch",
     "A switch with delays: its output turns to 1 once its control has been positive for "
     "the On Delay, and back to 0 once it has been 0 or less for the Off Delay.",
     "1: the control.", "1: 0 or 1, an integer.",
     "On Delay: the time before it turns on (default 1)\nOff Delay: the time before it "
     "turns off (default 1)"},
    {"int",
     "Truncates its input toward zero to its integer value.", "1: a number.",
     "1: the whole part.", "None"},
    {"limit",
     "Keeps its input within bounds: above the upper bound it gives the upper bound, below "
     "the lower one the lower; a matrix element by element. Bounds the wrong way round are "
     "reported at run start.",
     "1: the signal.", "1: the limited signal.",
     "Lower Bound: the smallest output (default -100)\nUpper Bound: the largest output "
     "(default 100)"},
    {"map",
     "Looks its input up in a one-, two- or three-dimensional table read from a data file, "
     "interpolating between its points and extrapolating beyond them unless told not to "
     "(see {Data files}; the {Lookup Table Wizard} makes one).",
     "1: the value looked up; more inputs for the further dimensions of the table.",
     "1: the table's value.",
     "Data File Name: the table's file\nInterpolate, Extrapolate: between and beyond the "
     "points\n1-D, 2-D, 3-D Mapping: the table's dimensions"},
    {"max",
     "Gives the largest of its inputs; the first of equal values stays. With no inputs it "
     "gives the most negative number.",
     "Two or more numbers; add inputs with Edit > Add Connector.", "1: the largest.",
     "None"},
    {"merge",
     "Chooses between two inputs: input 2 when input 1 is not 0, input 3 when it is. A "
     "missing chosen input reports \"Missing input on merge\".",
     "1: the control; 2: the true case; 3: the false case.",
     "1: the chosen input's value.", "None"},
    {"min",
     "Gives the smallest of its inputs; the first of equal values stays.",
     "Two or more numbers; add inputs with Edit > Add Connector.", "1: the smallest.",
     "None"},
    {"quantize",
     "Rounds its input down to a whole multiple of the resolution.", "1: the signal.",
     "1: the quantized signal.",
     "Resolution: the step of the output (default 0.05; 0 passes the input)"},
    {"relay",
     "A two-state relay with a dead band: 1 above half the dead band, -1 below minus half "
     "of it, 0 between.",
     "1: the signal.", "1: 1, 0 or -1.", "Dead Band: the width of the middle zone (default 0)"},
    {"sampleHold",
     "Latches its signal input while its control is not 0 and holds the last value "
     "otherwise.",
     "1: the hold control; 2: the signal.", "1: the held value.",
     "Initial Condition: the output until the first sample (default 0)"},
    // ---- Optimization
    {"constraint",
     "With an [unknown] block, works with the implicit solver: the solver changes the "
     "unknowns at every step until the inputs of the constraint blocks are near zero (see "
     "{Implicit Solver}).",
     "1: the residual that must become zero.", "None.",
     "ID: a number that pairs it with an [unknown] block"},
    {"cost",
     "Measures the cost that Simulate > Go minimizes when it optimizes: the sum of the "
     "absolute values of its input over the run (see {Optimization Setup}).",
     "1: the value to be made small.", "None.", "None"},
    {"globalConstraint",
     "Works with [parameterUnknown] blocks in an optimization: the optimizer looks for the "
     "values of the unknowns that make its input as small as it gets (see {Optimization "
     "Setup}).",
     "1: the value constrained.", "None.",
     "ID: a number naming the constraint\nUpper Bound, Lower Bound: the range of the "
     "search (default 1e30 and -1e30)"},
    {"parameterUnknown",
     "A value that the optimizer changes from run to run so that the input of the [cost] "
     "block becomes as small as it gets (see {Optimization Setup}). Its input gives the "
     "starting value.",
     "1: the starting value.", "1: the value being optimized.",
     "ID: a number naming the unknown\nUpper Bound, Lower Bound: the range searched (default "
     "1e30 and -1e30)"},
    {"unknown",
     "A value that the implicit solver finds at every step so that the [constraint] blocks "
     "reach zero (see {Implicit Solver}). Its input gives the first guess.",
     "1: the starting guess.", "1: the solved value.",
     "ID: a number that pairs it with a [constraint] block"},
    // ---- Random Generator
    {"beta",
     "Draws a new beta-distributed random value at every step.", "None.",
     "1: the random value.",
     "Alpha, Beta: the shape parameters (a negative value is taken as 1)"},
    {"cauchy",
     "Draws a new Cauchy-distributed random value at every step: tan((U - 0.5) pi) x Gamma "
     "+ Alpha for a uniform U.",
     "None.", "1: the random value.", "Alpha: the location\nGamma: the scale"},
    {"erlang",
     "Draws a new Erlang-distributed random value at every step: the sum of Alpha "
     "exponential values of rate Lambda.",
     "None.", "1: the random value.",
     "Alpha: the number of stages k (less than 1 is taken as 1; default 5)\nLambda: the rate "
     "(0 or less is taken as 0.5; default 1)"},
    {"gamma",
     "Draws a new gamma-distributed random value at every step.", "None.",
     "1: the random value.",
     "Alpha: the shape\nBeta: the scale (a negative value is taken as 1)"},
    {"gaussian",
     "Draws a new normally distributed random value once per time step.", "None.",
     "1: the random value.",
     "Mean: the mean (default 0)\nStandard Deviation: the spread (default 1)"},
    {"noise",
     "Draws a new uniform random value between 0 and 1 once per time step, from the time "
     "delay on.",
     "None.", "1: the random value.",
     "Time Delay(sec): the time before the first value (default 0)"},
    {"pareto",
     "Draws a new Pareto-distributed random value at every step: Alpha / (1 - U)^(1 / "
     "Beta).",
     "None.", "1: the random value.",
     "Alpha: the scale (0 or less is taken as 0.5)\nBeta: the shape (0 or less is taken as "
     "0.5)"},
    {"PRBS",
     "Gives a pseudo-random binary sequence from a shift register: +Amplitude or -Amplitude, "
     "changing at each sampling interval. All PRBS blocks of a diagram share one register.",
     "None.", "1: the sequence.",
     "Register Length: 3 to 16 (default 6)\nAmplitude: the output's size (default "
     "1)\nSampling Interval: the time between shifts (default 0.05)"},
    {"rayleigh",
     "Draws a new Rayleigh-distributed random value at every step.", "None.",
     "1: the random value.", "Mode: the distribution's mode (default 1)"},
    {"triangular",
     "Draws a new random value of a triangular distribution at every step.", "None.",
     "1: the random value.",
     "Start: the lowest value (default 0)\nPeak: the most likely value (default 0.5)\nEnd: "
     "the highest value (default 1)"},
    {"weibull",
     "Draws a new Weibull-distributed random value at every step: Lambda x (-ln(1 - "
     "U))^(1 / Alpha).",
     "None.", "1: the random value.", "Alpha: the shape (default 1)\nLambda: the scale (default 1)"},
    // ---- Real Time
    {"rt-DataIn",
     "Reads a channel of a data-acquisition board at every step of a real-time run; a "
     "failing channel marks the block in error and prints the driver's error once.",
     "None.", "1: the value read.", "Channel: the board and channel, set in its dialog"},
    {"rt-DataOut",
     "Writes its input to a channel of a data-acquisition board at every step of a "
     "real-time run.",
     "1: the value written.", "None.", "Channel: the board and channel, set in its dialog"},
    // ---- Signal Consumer
    {"display",
     "Shows the value of its input on its face while a run goes on: numbers, strings, "
     "complex values and whole matrices. Without an input it shows its stored Value.",
     "1: any signal.", "None.",
     "Value: the number shown without an input\nDigits, format: how numbers are shown, set "
     "in its dialog"},
    {"error",
     "Ends the run when its input is not 0 and marks itself in error.",
     "1: the error flag.", "None.", "None"},
    {"export",
     "Collects its inputs at every sample and writes them to a data file (by its extension "
     "a .mat, .wav or .m file, else a text table) at the end of the run or at every periodic "
     "flush (see {Data files}).",
     "One column per input; add inputs with Edit > Add Connector.", "None: the file.",
     "Data File Name: the file written\nTime column, header, comment, time stamps: what the "
     "file holds\nDecimation: steps skipped between samples\nAppend, Periodic flush, "
     "External trigger: when it writes\nUse Comma for Decimal Point, Digits of Precision: "
     "the text form"},
    {"eventLog",
     "Posts an event to the program's event log at every step whose severity is positive: "
     "1 a message, 2 a warning, 3 or more an error, each only when its Log box is checked. "
     "The event carries the time, the block's name and the text; [eventDisplay] blocks show "
     "the log.",
     "1 \"type\": the severity, an integer; 2 \"event\": the event's text, a string.",
     "None.", "Log Messages, Log Warnings, Log Errors: the severities posted"},
    {"eventDisplay",
     "Shows the events of the diagram's event log in a list in its window, filtered by "
     "severity; it can clear the events at the start of a run and save them to a text file "
     "at its end.",
     "None.", "None.",
     "Show messages, warnings, errors: the filter\nClear at start, Save at end, log file: "
     "what happens at a run's start and end"},
    {"histogram",
     "Counts the values of its input into equal bins between its bounds and draws the "
     "counts as bars; values outside the range go into an underflow and an overflow bin. "
     "A matrix input is drawn as ready-made bin heights.",
     "1: a number or a matrix of bin heights.", "None.",
     "Lower Bound, Upper Bound: the range counted (default -100 and 100)\nBins, underflow "
     "and overflow bars: set in Histogram Properties"},
    {"light",
     "A lamp of three states by its input: below the Lower Bound, up to the Upper Bound, and "
     "above it. Each state has its picture and may play its sound (.wav); the highest state "
     "can beep.",
     "1: the value watched.", "None.",
     "Value: the last value shown\nLower Bound (default 0), Upper Bound (default 0.5): the "
     "state limits\nPictures, sounds, beep: set in its dialog"},
    {"meter",
     "Shows up to eight scalar inputs side by side as needle gauges or vertical bars "
     "between its bounds.",
     "Up to eight numbers; add inputs with Edit > Add Connector.", "None.",
     "Lower Bound, Upper Bound: the scale (default -100 and 100)\nGauge or bar: the style, "
     "set in its dialog"},
    {"plot",
     "Draws up to eight inputs as colour-coded traces against time, or against its first "
     "input, while a run goes on. Ctrl and a left drag on the plot zoom in; Ctrl and a right "
     "click zoom out. Its dialog pages are {Plot Options}, {Plot Labels}, {Plot Axis}, "
     "{Plot Appearance} and {Traces}.",
     "Up to eight signals, one trace each.", "None.",
     "Time range, axes, labels, colours, over-plot: see {Plot Options}"},
    {"plot3D",
     "Shows its input in three dimensions as a surface, a set of space curves or a "
     "waterfall, lit by one light. Ctrl and a left drag turn it, Ctrl and a right drag move "
     "it, Ctrl+Shift and a right drag zoom. The light starts as a directional light shining "
     "into the view; a point or spot light starts at the centre of the scene, so it lights "
     "what faces that centre until Setup Light moves it. See {3D Plot Options}, {3D Plot "
     "Axes} and {3D Plot Lighting}.",
     "1: a data point, a surface matrix or a vector, by the plot type.", "None.",
     "Plot type, input, mesh size, samples kept: see {3D Plot Options}"},
    {"spectrumDisplay",
     "Draws the elements of its input vector as a row of bars, like the level display of an "
     "audio analyser, each stacked from colour sections (green, yellow, red by default), "
     "with an optional grid and peak marks. An External Trigger input freezes it while 0.",
     "1: a vector of magnitudes.", "None.",
     "Upper End, sections and their colours, grid, peaks, External Trigger: set in Spectrum "
     "Display Properties"},
    {"stop",
     "Ends the run from a signal: an input of 1 restarts a multi-simulation run, 2 or more "
     "halts the simulation.",
     "1: the stop level.", "None.", "None"},
    {"stripChart",
     "Shows up to eight inputs against time in a window that scrolls like a chart recorder: "
     "the newest samples at the right, jumping on when the time reaches the right edge. "
     "Its scroll bar goes back through the kept time. See {Display Options}.",
     "Up to eight signals, one trace each.", "None.",
     "Visible interval, time kept, bounds, labels: see {Display Options}"},
    {"video",
     "Shows a matrix input as an image of 8-bit palette colours stretched over its window.",
     "1: a matrix of colour indices.", "None.", "None"},
    // ---- Signal Producer
    {"button",
     "A push button on the diagram whose state is its output. A right click changes the "
     "state; Ctrl and a right click edit it. With pictures, a click chooses the state by "
     "where it falls: cycling, pie, vertical or horizontal sections, or held only while "
     "pressed.",
     "None.", "1: the current state, from 0.",
     "Max States: 2 to 16\nState names: the text of each state\nHit test: how a click "
     "chooses the state\nPictures: one per state"},
    {"const",
     "Gives a constant: a number, a complex value (real,imag), a matrix [e1 e2 ...; ...], a "
     "range [start:inc:end], ones(d), eye(d) or a \"string\". Names of variables may be "
     "used.",
     "None.", "1: the constant, of the block's data type.",
     "Value: the constant's text (default 1)"},
    {"dialogConstant",
     "A value set from its compound's dialog: with the compound option \"Create dialog from "
     "contained Dialog Constants\" (see {Compound Properties}) each dialog constant becomes "
     "a field of the compound's dialog.",
     "None.", "1: the value set in the dialog.", "Label: the field's name in the compound's dialog\nValue: its value"},
    {"dialogTable",
     "Reads rows of item data from a table file and lets the user choose a row; its outputs "
     "are the chosen row's number and items. Ctrl and a right click choose another table.",
     "None.", "1: the chosen row; 2 and on: that row's items.",
     "Table file, selected row, title: set in its dialog"},
    {"import",
     "Plays the columns of a data file back as signals over simulated time, interpolating "
     "between its points (see {Data files}).",
     "None.",
     "One output per column, or one vector of the current row, or one matrix of the whole "
     "table.",
     "Data File Name: the file read (text, MAT, WAV, .m or .bmp)\nTime column, Fixed "
     "Interval, Start Time, End Time: when the data apply\nInterpolate, Extrapolate: values "
     "between and beyond the points"},
    {"parabola",
     "Gives a parabola in time: (t - Time Delay)^2 x Slope Rate.", "None.",
     "1: the parabola.",
     "Time Delay(sec): where it starts (default 0)\nSlope Rate: the factor (default 1)"},
    {"pulseTrain",
     "Gives unit pulses, one step long, at every Time Between Pulses from the time delay on. "
     "An interval shorter than the step pulses every step and says so; with an adaptive "
     "method the step is steered onto the pulse times.",
     "Optional: 1 the time delay, 2 the interval, in place of the parameters.",
     "1: 1 at a pulse, else 0.",
     "Time Delay(sec): the first pulse (default 0)\nTime Between Pulses: the interval "
     "(default 0.01)"},
    {"ramp",
     "Gives a ramp: (t - Time Delay) x Slope; with the defaults it is the simulation time.",
     "None.", "1: the ramp.",
     "Time Delay(sec): where it crosses 0 (default 0)\nSlope: its rise per second (default "
     "1)"},
    {"realTime",
     "Gives the wall-clock time in milliseconds since the run started.", "None.",
     "1: the milliseconds elapsed.", "None"},
    {"sawtooth",
     "Gives a periodic sawtooth wave rising from 0 to its amplitude in each period.", "None.",
     "1: the wave.",
     "Time Delay(sec): where it starts (default 0)\nFrequency: periods per second (default "
     "1)\nAmplitude: its peak (default 1)"},
    {"sinusoid",
     "Gives a sine wave: sin((t - Time Delay) x Frequency) x Amplitude, the frequency in "
     "radians per second or, when chosen, in Hertz.",
     "None.", "1: the wave.",
     "Time Delay(sec): its shift (default 0)\nFrequency: radians per second or Hertz "
     "(default 1)\nAmplitude: its peak (default 1)"},
    {"slider",
     "A slider on the diagram whose value is its output: drag the thumb, or click beside it "
     "to step by the increment, also while a run goes on.",
     "None.", "1: the slider's value.",
     "Current Value: the value (default 0)\nUpper Bound, Lower Bound: its range (default "
     "100 and -100)\nIncrement: the step of a click, set in Slider Parameters"},
    {"squareWave",
     "Gives a periodic square wave of 0 and 1: 0 in the first half of each period, 1 in the "
     "second. A frequency of 0, or one too high for the time step, stops the run with a "
     "message.",
     "None.", "1: the wave.",
     "Time Delay(sec): where it starts (default 0)\nFrequency: periods per second (default "
     "1)"},
    {"step",
     "Gives a step: 0 before the time delay, the amplitude from then on.", "None.",
     "1: the step.",
     "Time Delay(sec): when it steps (default 0)\nAmplitude: its height (default 1)"},
    {"timeOfDay",
     "Gives the parts of the current local date and time as numbers.", "None.",
     "1: year; 2: month; 3: day of the month; 4: hour; 5: minute; 6: second; 7: day of the "
     "week (0 Sunday).",
     "None"},
    {"timeStamp",
     "Gives a text of the current date and time, in its pattern, at every step or only on "
     "the first pass.",
     "None.", "1: the time-stamp string.",
     "Pattern: the format of the stamp (empty: the usual date text)\nFirst pass only, every "
     "run: when it stamps"},
    {"triangleWave",
     "Gives a periodic triangle wave rising from 0 to its amplitude and back in each "
     "period.",
     "None.", "1: the wave.",
     "Time Delay(sec): where it starts (default 0)\nFrequency: periods per second (default "
     "1)\nAmplitude: its peak (default 1)"},
    // ---- Time Delay
    {"timeDelay",
     "Gives its signal input delayed by the time on input 1, kept in a ring buffer; a long "
     "delay is kept at a coarser interval so the buffer never holds more than Max Buffer "
     "Size samples.",
     "1: the delay time in seconds; 2: the signal delayed.", "1: the delayed signal.",
     "Initial Condition: the output until the delay has passed (default 0)\nMax Buffer "
     "Size: the most samples kept (default 4000)"},
    {"unitDelay",
     "A clocked delay of one sample: whenever its clock is not 0 it gives the signal it "
     "latched at the previous clock and latches the signal anew. With a clock of 1 at every "
     "step it is z^-1.",
     "1: the clock; 2: the signal.", "1: the delayed signal.",
     "Initial Condition: the output before the first latch (default 0)\nID, Checkpoint "
     "State: as for [integrator]"},
    // ---- Transcendental
    {"acos",
     "Gives the arc cosine of its input, in radians; an input outside -1 to 1 reports "
     "\"Domain error in arc cos\" once.",
     "1: a number.", "1: the angle.", "None"},
    {"asin",
     "Gives the arc sine of its input, in radians; an input outside -1 to 1 reports "
     "\"Domain error in arc sin\" once.",
     "1: a number.", "1: the angle.", "None"},
    {"atan2",
     "Gives the four-quadrant arc tangent of input 1 (y) over input 2 (x), in radians; 0 "
     "when both are 0.",
     "1: y; 2: x.", "1: the angle.", "None"},
    {"bessel",
     "Gives the Bessel function of the first kind J_n of its input, of order n.",
     "1: a number.", "1: J_n(x).", "Order: n, truncated to an integer (default 0)"},
    {"cos",
     "Gives the cosine of its input (radians); a matrix element by element.", "1: an angle.",
     "1: the cosine.", "None"},
    {"cosh", "Gives the hyperbolic cosine of its input.", "1: a number.",
     "1: the hyperbolic cosine.", "None"},
    {"exp", "Gives e to the power of its input.", "1: a number.", "1: e^x.", "None"},
    {"ln",
     "Gives the natural logarithm of its input; a negative input reports \"Domain error in "
     "natural log\" once.",
     "1: a number.", "1: ln x.", "None"},
    {"log10",
     "Gives the base-10 logarithm of its input; a matrix element by element. A negative "
     "input reports \"Negative arg to log10\" once.",
     "1: a number or matrix.", "1: log10 x.", "None"},
    {"sin",
     "Gives the sine of its input (radians); a matrix element by element.", "1: an angle.",
     "1: the sine.", "None"},
    {"sinh", "Gives the hyperbolic sine of its input.", "1: a number.",
     "1: the hyperbolic sine.", "None"},
    {"sqrt",
     "Gives the square root of its input; a matrix element by element. A negative input "
     "reports \"Negative arg to sqrt\" once.",
     "1: a number, matrix or scaled integer.", "1: the square root.", "None"},
    {"tan", "Gives the tangent of its input (radians).", "1: an angle.", "1: the tangent.",
     "None"},
    {"tanh", "Gives the hyperbolic tangent of its input.", "1: a number.",
     "1: the hyperbolic tangent.", "None"},
    // ---- DDE and outside
    {"DDE",
     "A two-way link with another program: sends its inputs to a server's item and gives "
     "what it receives from another item, as text. Copy Link and Paste Link in its dialog "
     "move a link through the clipboard.",
     "The values sent.", "The values received.",
     "Server|Topic: the program and topic\nSend Item, Receive Item: the items\nData Timeout, "
     "Synchronous Operation, Custom Update Interval: when it waits and exchanges"},
    {"DDEreceive",
     "Receives data from another program's item at every step, as text turned into "
     "numbers.",
     "None.", "The values received.",
     "Server|Topic, Receive Item, Data Timeout, Synchronous Operation: as for [DDE]"},
    {"DDEsend",
     "Sends its inputs to another program's item, as text.", "The values sent.", "None.",
     "Server|Topic, Send Item, Poke Data: as for [DDE]"},
    {"embed",
     "Brings in another diagram file (.tnx) as a compound: its blocks run as part of this "
     "diagram and are read from its own file, looked up beside this diagram when named "
     "without a folder. In Display Mode a right click shows the inner compound's panel.",
     "The inputs of the embedded compound.", "Its outputs.",
     "File: the embedded diagram, set in Embed Properties"},
    {"userFunction",
     "Calls a function of a user library at every step: its name is the library and the "
     "function joined by a '.'; companion functions of the same name with a suffix set it "
     "up, start and end it.",
     "The function's inputs.", "The function's outputs.",
     "Library.function: the block's name\nParameters: as the library lays them out"},
    {"expression",
     "Evaluates a C expression, its own text, at every step: $1, $2 and so on name its "
     "inputs, and variables of the diagram may be used.",
     "The values named $1, $2 and so on; add inputs with Edit > Add Connector.",
     "1: the expression's value.", "Expression: the C text, set in its dialog"},
    {"OLEobject",
     "Holds an embedded object of another program, shown on the diagram. This system keeps "
     "its record and shows a placeholder naming the object's type.",
     "As the object offers.", "As the object offers.", "None"},
};
