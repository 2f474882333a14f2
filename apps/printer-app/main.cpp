// wfdrv-printer-app: the IPP Everywhere printer application of the Tarvo
// 9150/9130 Wide Format line, on PAPPL.
//
//   wfdrv-printer-app server [-o NAME=VALUE ...]
//   wfdrv-printer-app add -d PRINTER -v DEVICE-URI -m DRIVER
//   wfdrv-printer-app submit [-d PRINTER] [-o NAME=VALUE ...] FILE
//   wfdrv-printer-app status | jobs | drivers | devices | shutdown ...
//
// PAPPL's main loop gives the sub-commands. The server's options (-o):
//   listen-hostname=NAME  listen on NAME only; "localhost" (or 127.0.0.1,
//                         ::1) is loopback only: no other machine reaches
//                         the app, no sign-in is asked for and no TLS is set
//                         up. Default: every address.
//   auth-service=NAME     the PAM service that signs in users for the pages
//                         and requests that change the printers (adding and
//                         deleting printers, changing defaults and media)
//                         from other machines and over TCP; "none" signs in
//                         nobody (other machines are then refused). Default:
//                         "wfdrv-printer-app" when listening on the network,
//                         "none" on loopback only.
//   admin-group=GROUP     only members of GROUP may change the printers
//   server-port=N, server-hostname=NAME, spool-directory=DIR,
//   log-file=FILE|-|syslog, log-level=fatal|error|warn|info|debug,
//   log-max-size=BYTES    the log file's size at which PAPPL starts a new
//                         one (0: never)
//   state-file=FILE       where printers and their defaults are kept
//                         (default: /var/lib/wfdrv-printer-app.state for
//                         root, else ~/.config/wfdrv-printer-app.state)
// Printing itself is open to everyone who reaches the app.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "apps/printer-app/app_strings.h"
#include "apps/printer-app/pappl_strings.h"
#include "apps/printer-app/socket_device.h"
#include "apps/printer-app/wide_format.h"

namespace {

constexpr const char* APP_NAME = "wfdrv-printer-app";
constexpr const char* SYSTEM_NAME = "Tarvo Wide Format";
constexpr const char* VERSION = "3.0.0";
constexpr const char* FOOTER =
    "Tarvo 9150/9130 Wide Format printer application " "3.0.0" ", on PAPPL.";
constexpr const char* DEFAULT_AUTH_SERVICE = "wfdrv-printer-app";

// The sub-command papplMainloop runs (its first argument that is no option).
std::string gSubcommand;

bool IsLoopback(const char* host) {
    return host != nullptr && (strcasecmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0 ||
                               std::strcmp(host, "::1") == 0 || strcasecmp(host, "localhost.localdomain") == 0);
}

pappl_loglevel_t LogLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    static const struct {
        const char* name;
        pappl_loglevel_t level;
    } levels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
                  {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto& l : levels)
        if (std::strcmp(value, l.name) == 0) return l.level;
    return PAPPL_LOGLEVEL_WARN;
}

// The state file: the option's, else PAPPL's usual place.
std::string StateFile(const char* option) {
    if (option != nullptr && *option != '\0') return option;
    if (getuid() == 0) return std::string("/var/lib/") + APP_NAME + ".state";
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) return std::string(config) + "/" + APP_NAME + ".state";
    if (const char* home = std::getenv("HOME")) {
        const std::string dir = std::string(home) + "/.config";
        mkdir(dir.c_str(), 0700);
        return dir + "/" + APP_NAME + ".state";
    }
    return std::string(papplGetTempDir()) + "/" + APP_NAME + std::to_string(getuid()) + ".state";
}

std::string SpoolDirectory(const char* option) {
    if (option != nullptr && *option != '\0') return option;
    if (getuid() == 0) return std::string("/var/spool/") + APP_NAME;
    return std::string(papplGetTempDir()) + "/" + APP_NAME + std::to_string(getuid()) + ".d";
}

std::string gStateFile;
std::vector<std::string> gStrings;  // the strings files, kept for PAPPL

pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void*) {
    const char* listen = cupsGetOption("listen-hostname", num_options, options);
    const bool loopback = IsLoopback(listen);
    const char* auth = cupsGetOption("auth-service", num_options, options);
    std::string authService = auth != nullptr ? auth : (loopback ? "none" : DEFAULT_AUTH_SERVICE);
    const bool signIn = !authService.empty() && authService != "none";

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
    if (!loopback && signIn) soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
    if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;

    int port = 0;
    if (const char* value = cupsGetOption("server-port", num_options, options)) {
        char* end = nullptr;
        port = static_cast<int>(std::strtol(value, &end, 10));
        if (port < 0 || port > 65535 || end == value || *end != '\0') {
            std::fprintf(stderr, "%s: bad server-port '%s'\n", APP_NAME, value);
            return nullptr;
        }
    }
    const std::string spool = SpoolDirectory(cupsGetOption("spool-directory", num_options, options));
    mkdir(spool.c_str(), 0700);
    pappl_system_t* system = papplSystemCreate(soptions, SYSTEM_NAME, port, "_print,_universal", spool.c_str(),
                                               cupsGetOption("log-file", num_options, options),
                                               LogLevel(cupsGetOption("log-level", num_options, options)),
                                               signIn ? authService.c_str() : nullptr, false);
    if (system == nullptr) return nullptr;
    if (const char* group = cupsGetOption("admin-group", num_options, options)) papplSystemSetAdminGroup(system, group);
    if (const char* host = cupsGetOption("server-hostname", num_options, options)) papplSystemSetHostName(system, host);
    if (const char* size = cupsGetOption("log-max-size", num_options, options))
        papplSystemSetMaxLogSize(system, static_cast<size_t>(std::strtoul(size, nullptr, 10)));
    papplSystemSetFooterHTML(system, FOOTER);

    const std::vector<pappl_pr_driver_t>& drivers = WideFormatDrivers();
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), const_cast<pappl_pr_driver_t*>(drivers.data()),
                                 WideFormatAutoAdd, nullptr, WideFormatDriverCallback, nullptr);
    for (const std::string& language : StringsLanguages()) {
        gStrings.push_back(StringsFile(language));
        const std::string path = std::string("/") + APP_NAME + "-" + language + ".strings";
        papplSystemAddStringsData(system, path.c_str(), language.c_str(), gStrings.back().c_str());
    }
    PreferAppStrings(system);

    // Only the server listens and keeps state; the other sub-commands that
    // make a system (drivers) only read its drivers.
    if (gSubcommand == "server") {
        if (!cupsGetOption("private-server", num_options, options) && !papplSystemAddListeners(system, listen)) {
            std::fprintf(stderr, "%s: cannot listen on %s, port %d\n", APP_NAME, listen ? listen : "every address",
                         papplSystemGetHostPort(system));
            papplSystemDelete(system);
            return nullptr;
        }
        gStateFile = StateFile(cupsGetOption("state-file", num_options, options));
        papplSystemLoadState(system, gStateFile.c_str());
        papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                                   const_cast<char*>(gStateFile.c_str()));
        papplLog(system, PAPPL_LOGLEVEL_INFO, "%s %s: %s, sign-in %s, state in %s", APP_NAME, VERSION,
                 loopback ? "loopback only" : (listen ? listen : "every address"),
                 signIn ? authService.c_str() : "off", gStateFile.c_str());
    }
    return system;
}

void Usage(void*) {
    std::printf("Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n", APP_NAME);
    std::printf("Sub-commands: add, cancel, default, delete, devices, drivers, jobs, modify, options, printers,\n"
                "              server, shutdown, status, submit\n");
    std::printf("Server options (-o NAME=VALUE): listen-hostname, server-port, server-hostname, auth-service,\n"
                "  admin-group, spool-directory, state-file, log-file, log-level, log-max-size\n");
    std::printf("Drivers: ");
    for (const pappl_pr_driver_t& d : WideFormatDrivers()) std::printf("%s (%s) ", d.name, d.description);
    std::printf("\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            gSubcommand = argv[i];
            break;
        }
        if (std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "-d") == 0 || std::strcmp(argv[i], "-m") == 0 ||
            std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "-j") == 0)
            ++i;
    }
    RegisterSocketScheme();
    const std::vector<pappl_pr_driver_t>& drivers = WideFormatDrivers();
    return papplMainloop(argc, argv, VERSION, FOOTER, static_cast<int>(drivers.size()),
                         const_cast<pappl_pr_driver_t*>(drivers.data()), WideFormatAutoAdd, WideFormatDriverCallback,
                         nullptr, nullptr, CreateSystem, Usage, nullptr);
}
