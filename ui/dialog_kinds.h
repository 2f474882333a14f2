// The six dialogs by kind and by resource name. Header only: the dialog
// script parser uses it in programs that do not link the driver.
#pragma once

#include <cstdint>

enum class DialogId : uint8_t {
    None,
    Settings,         // DETAILCFG2_ITA, request 21 (SettingsDialogProc)
    Config,           // DRIVERCFG2_ITA, plot command 46 (ConfigDialogProc)
    SettingsOptions,  // OPTIONCFG1_ITA, the finisher dialog of DETAILCFG2_ITA
    ConfigOptions,    // OPTIONCFG2_ITA, the finisher dialog of DRIVERCFG2_ITA
    Version,          // DRV_VER_ITA
    ImageCorrection,  // IDD_COLOR_ITA
};
constexpr int DIALOG_KINDS = 7;

// The resource names as the driver passes them (lower case); "" for None.
constexpr const char* DIALOG_RESOURCE_NAMES[DIALOG_KINDS] = {
    "", "detailcfg2_ita", "drivercfg2_ita", "optioncfg1_ita", "optioncfg2_ita", "drv_ver_ita", "idd_color_ita",
};

constexpr const char* DialogResourceName(DialogId dialog) {
    return DIALOG_RESOURCE_NAMES[static_cast<int>(dialog) < DIALOG_KINDS ? static_cast<int>(dialog) : 0];
}

// The dialog whose resource name is `name`, compared without regard to
// case; None for an unknown name or nullptr.
inline DialogId DialogByName(const char* name) {
    if (name == nullptr || *name == '\0') return DialogId::None;
    for (int k = 1; k < DIALOG_KINDS; ++k) {
        const char* a = DIALOG_RESOURCE_NAMES[k];
        const char* b = name;
        while (*a != '\0' && (*b == *a || (*b >= 'A' && *b <= 'Z' && *b - 'A' + 'a' == *a))) ++a, ++b;
        if (*a == '\0' && *b == '\0') return static_cast<DialogId>(k);
    }
    return DialogId::None;
}

constexpr bool IsMainDialog(DialogId d) { return d == DialogId::Settings || d == DialogId::Config; }
constexpr bool IsFinisherDialog(DialogId d) { return d == DialogId::SettingsOptions || d == DialogId::ConfigOptions; }

// End codes of the dialogs.
constexpr int DIALOG_END_OK = 0;      // OK (every dialog), and Esc or the close box of the version box
constexpr int DIALOG_END_CANCEL = 5;  // Annulla, Esc or the close box of a main or finisher dialog
