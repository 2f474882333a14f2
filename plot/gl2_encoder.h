// HP-GL/2 vector encoding: polyline-encoded moves and draws, pens, line
// types, widths and filled polygons, written into the output buffer.
#pragma once

#include <cstdint>

constexpr int RESUME_TEXT_SIZE = 64;

// The RTL/GL2 encoder's own state.
struct Gl2State {
    char peOpener[4];  // "PE7" or "PE"
    // What an image re-sends afterwards.
    char resumeWindow[RESUME_TEXT_SIZE];    // the "IW" instruction of the prologue
    char resumePeOpener[4];                 // copy of peOpener
    char resumePen[RESUME_TEXT_SIZE];       // last "SP" instruction
    char resumeLineType[RESUME_TEXT_SIZE];  // last "LT" instruction
    char resumeWidth[RESUME_TEXT_SIZE];     // last "PW" instruction
};
extern Gl2State gGl2;
void ResetGl2State();

// Writes the polyline-encoded form of n (seven- or eight-bit mode from
// DEV_PE_EIGHT_BIT) into out; returns the character count (at most 7).
int PeFormatNumber(int32_t n, bool eightBit, char out[8]);
int PeEncodeNumber(int32_t n);  // into the output buffer
int Gl2Point(uint32_t x, uint32_t y);
int Gl2Move(uint32_t x, uint32_t y);
int Gl2Draw(uint32_t x, uint32_t y);
int Gl2PenUp();
int Gl2SelectPen(uint16_t pen);
int Gl2SetLineType(uint16_t type);
int Gl2SetPenWidth(double inches);
// points: count (x, y) pairs of unsigned 16-bit host steps.
int Gl2FillPolygon(int16_t pen, int32_t count, const uint16_t* points);

// The palette lines "PC..." for pens 1..255 (prologue and after an image).
// updateLinePen: the prologue's rule for gVec.linePen.
int Gl2WritePalette(bool updateLinePen, int (*write)(const char*));
