// wfplot.exe's side of the dialogs: the dialog robot runs from the
// program's start, so a dialog that opens before a script is installed (or
// without one) is answered Annulla and wfplot.exe never waits for a user;
// and a real, hidden window stands for the host's.

#include "apps/wfplot/dialog_answers.h"

#include "host/dialog_robot.h"

namespace {

// Started with the program, on its main thread.
struct RobotAtStart {
    RobotAtStart() { RobotStart({}, INFINITE); }
};
const RobotAtStart gRobotAtStart;

}  // namespace

uint32_t HostWindowHandle()
{
    static HWND window = CreateWindowExA(0, "STATIC", "wfplot", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
