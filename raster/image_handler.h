// The raster image command: keeping the host's image request (plot command
// 52) and drawing it at the start of the next plot command.
#pragma once

#include <cstdint>

// Plot command 52: marks the host's record accepted, keeps its first 124
// bytes and sets the pending mark. Writes no result and no output.
void AcceptImage(uint8_t* record);

// Draws the kept image (called on entry to HandlePlotCommand while
// gPlot.imagePending == IMAGE_PENDING_MARK). Afterwards no image is pending
// and the vector state is VS_CLOSED.
void DrawPendingImage();

// Brings the handler back to its load-time state (tests only).
void ResetImageHandlerState();
