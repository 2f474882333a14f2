// NTRX command encoding: big-endian binary records for vectors, pens, line
// types, widths, polygons and the job's set-up blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <array>

#include "base/bytes.h"  // PackBE32, PackBE16, PackBE8

constexpr int RESUME_RECORD_SIZE = 4;

// The NTRX records re-sent after an image, each 4 bytes once written.
struct NtrxResumeRecords {
    std::array<uint8_t, RESUME_RECORD_SIZE> pen, fillPen, width, lineType;
    uint8_t penLen, fillPenLen, widthLen, lineTypeLen;  // 0 or 4
};
extern NtrxResumeRecords gNtrxResume;
void ResetNtrxResumeRecords();

// Row r of fill pattern k (16 bits, column 0 in the most significant bit).
uint16_t FillPatternRow(int k, int r);

int NtrxPoint(uint32_t x, uint32_t y);
// A zero-length vector record at the device position (x, y), in 1/400 inch
// as they are (not host steps: no coordScale applies), short or long form by
// shortVectors. The device and host positions do not change. Returns -1
// when output is refused (OutRefused) or the write fails, else 0.
int NtrxMarker(int32_t x, int32_t y);
int NtrxPolygonStart(uint32_t x, uint32_t y, int32_t count);
int NtrxPolygonPoint(uint32_t x, uint32_t y);
int NtrxMove(uint32_t x, uint32_t y);
int NtrxDraw(uint32_t x, uint32_t y);
int NtrxPenUp();
int NtrxSelectPen(uint16_t pen);
int NtrxSetLineType(uint16_t type);
int NtrxSetPenWidth(double inches);
int NtrxFillPolygon(int16_t pen, int32_t count, const uint16_t* points);
int NtrxWriteDeviceSetup();
int NtrxDefinePatterns();
int NtrxDefinePens();
int NtrxWriteDrawingDefaults();
int NtrxWriteJobTrailer();
int NtrxWriteLabel(const char* label);
// 9B 5E 00 02 00 v into the output buffer, or formatted into out[6].
int NtrxModeRecord(int value);
void NtrxModeRecordBytes(int value, uint8_t out[6]);
