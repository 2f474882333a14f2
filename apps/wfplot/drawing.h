// wfplot's drawing scripts: parsing into commands, and turning coordinates
// into host steps once the driver has said how many steps make an inch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Unit { Steps, Mm, In };

enum class DrawOp { Move, Draw, PenUp, Pen, LineType, Width, Polygon, Legend, Summary, Abort, Image };

// A coordinate as written, with where it was written.
struct Coordinate {
    double value;  // in `unit`
    Unit unit;
    int column;    // of the word, for messages
};

struct DrawingCommand {
    DrawOp op;
    int line;                      // 1-based line of the script
    int column;                    // column of the command word
    std::vector<Coordinate> xy;    // move, draw, polygon: x, y pairs; image: x0 y0 x1 y1
    std::vector<uint16_t> steps;   // xy in host steps, filled by ResolveDrawing
    int number = 0;                // pen, line type, polygon pen, image colour
    double width = 0;              // width as written, in widthUnit
    Unit widthUnit = Unit::Steps;
    double widthInches = 0;        // filled by ResolveDrawing
    std::string file;              // image: the picture, relative to the script's folder
    bool transparent = false;      // image
    bool colourGiven = false;      // image: colour N was written
    int endAfterLines = -1;        // image: the host ends the image after this many lines (-1 never)
    int failLine = -1;             // image: the host has no data for this line (-1 none)
};

struct Drawing {
    std::string name;  // the script's name as given, for messages
    std::vector<DrawingCommand> commands;
};

// Parses the script's lines. False with "NAME:LINE:COLUMN: what" in error at
// the first line that does not parse.
bool ParseDrawing(const std::string& name, const std::vector<std::string>& lines, Drawing& drawing,
                  std::string& error);

// Converts every coordinate to host steps (rounded to nearest; mm and in
// with stepsPerInch) and every width to inches. False with
// "NAME:LINE:COLUMN: what" at the first coordinate outside 0..65535.
bool ResolveDrawing(Drawing& drawing, double stepsPerInch, std::string& error);
