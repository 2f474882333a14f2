// wfplot's text readers on arbitrary bytes: the drawing-script reader (then
// the conversion to host steps, at 1016 and at 400 steps per inch) and the
// raw-call reader, each on the input's lines.

#include <string>
#include <vector>

#include "apps/wfplot/drawing.h"
#include "apps/wfplot/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    std::string error;
    Drawing drawing;
    if (ParseDrawing("fuzz.plot", lines, drawing, error)) {
        for (double stepsPerInch : {1016.0, 400.0}) {
            Drawing resolved = drawing;
            ResolveDrawing(resolved, stepsPerInch, error);
        }
    }
    std::vector<RawCall> calls;
    ParseRawCalls("fuzz.raw", lines, calls, error);
    return 0;
}
