// wfshots.exe: opens each of the driver's dialogs through wfdrv_i.dll, as
// the CAD host does (request 21 and plot command 46), and saves a picture
// of each, as it is on the screen, into OUT_DIR/NAME.bmp:
//
//   wfshots.exe OUT_DIR
//
// The dialog robot opens the nested dialogs and takes the pictures (BitBlt
// from the dialog's window DC, so the frame and caption are included).
// Exit status 0 when all six pictures were written.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/dialog_robot.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "ui/dialog_ids.h"

namespace {

// Shared by main and the picture steps: main sets the directory before the robot starts, and each
// saved picture raises the count that decides the exit status.
std::string gOutDir;
int gWritten = 0;

// The window as it is on the screen, as a 24-bit bottom-up BMP file.
bool SaveWindow(HWND window, const std::string& path)
{
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // An empty rectangle can't be made into a bitmap; it is also what a failed GetWindowRect
    // leaves, since r starts as zeros.
    if (width <= 0 || height <= 0)
        return false;
    // Makes the window paint what is still pending, so the copy doesn't catch a half-drawn dialog.
    UpdateWindow(window);
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP picture = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ previous = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back first.
    SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height asks for rows from the bottom up, the order in which they are then written
    // to the file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 pixels takes 15 bytes and is
    // stored in 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height);
    const int rows = GetDIBits(memory, picture, 0, height, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                               DIB_RGB_COLORS);
    // The bitmap and both contexts are released before the row count is tested, so a failed read
    // leaves none of them behind.
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(window, source);
    if (rows != height)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, at byte 14 + 40 = 54, because a 24-bit picture
    // has no colour table.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(bits.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
              std::fwrite(bits.data(), 1, bits.size(), out) == bits.size();
    // fclose stands first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may be written only here.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

// The step keeps the pointer and not a copy of the name, and runs after this function has
// returned, so `name` must live as long as the steps do; the callers pass literals.
RobotStep Shot(const char* name)
{
    RobotStep step{RobotAction::Check};
    step.check = [name](HWND dialog) {
        const std::string path = gOutDir + "/" + name + ".bmp";
        if (SaveWindow(dialog, path)) {
            ++gWritten;
            std::printf("wfshots: %s\n", path.c_str());
        } else {
            std::fprintf(stderr, "wfshots: could not save %s\n", path.c_str());
        }
    };
    return step;
}

RobotStep Step(RobotAction action, int id = 0, int value = 0)
{
    RobotStep step{action, id};
    step.value = value;
    return step;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wfshots.exe OUT_DIR\n");
        return 2;
    }
    gOutDir = argv[1];
    HostEmulator host;
    HostInit(host);
    if (!HostLoadDriver(host, LoadDriverEntry(nullptr))) {
        std::fprintf(stderr, "wfshots: wfdrv_i.dll could not be loaded\n");
        return 1;
    }
    // The steps depend on their order. A click opens a nested dialog, the shot is taken there, and
    // Ok or Cancel closes it, so that the following step meets the outer dialog again; the last
    // Cancel of a section closes the outer one.
    std::vector<RobotSection> sections = {
        {"detailcfg2_ita",
         {Shot("detailcfg2_ita"), Step(RobotAction::Click, IDC_OPTIONS), Step(RobotAction::Select,
          IDC_FINISHER_PROGRAM_LIST, 1), Shot("optioncfg1_ita"), Step(RobotAction::Cancel),
          Step(RobotAction::Click, IDC_VERSION), Shot("drv_ver_ita"), Step(RobotAction::Ok),
          Step(RobotAction::Click, IDC_IMAGE_CORRECTION), Step(RobotAction::Scroll, IDC_GAMMA_SCROLL, +1),
          Step(RobotAction::Scroll, IDC_GAMMA_SCROLL, +1), Shot("idd_color_ita"), Step(RobotAction::Ok),
          Step(RobotAction::Cancel)}},
        {"drivercfg2_ita",
         {Step(RobotAction::Type, IDC_LABEL_FIELD), Shot("drivercfg2_ita"), Step(RobotAction::Click, IDC_OPTIONS),
          Shot("optioncfg2_ita"), Step(RobotAction::Cancel), Step(RobotAction::Cancel)}},
    };
    // The text for the Type step that opens the second section; it must be set before the sections
    // are moved into the robot.
    sections[1].steps[0].text = "ROLL 7/A";
    // The robot has to be running before the calls below, which open the dialogs it works through.
    RobotStart(std::move(sections), 60000);
    HostConfigure(host, true);
    auto init = MakePlotCommand(49);
    PutI16(init.data(), 4, 1);
    init[7] = 2;
    CallPlot(host, init);
    auto load = MakePlotCommand(29);
    PutI16(load.data(), 4, 3);
    CallPlot(host, load);
    auto dialog = MakePlotCommand(46);
    CallPlot(host, dialog);
    const RobotLog log = RobotStop();
    for (const std::string& error : log.errors)
        std::fprintf(stderr, "wfshots: %s\n", error.c_str());
    // Six is the number of Shot steps above, four in the first section and two in the second;
    // adding or removing one means changing this number too.
    return gWritten == 6 && log.errors.empty() ? 0 : 1;
}
