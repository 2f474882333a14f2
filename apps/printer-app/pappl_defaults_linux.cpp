// The printer's defaults as Set-Printer-Attributes (and Create-Printer) and
// the web interface set them, for PAPPL 1.3 as Debian 12 ships it: values
// that are not all ones the printer offers (defaults_check.h) are refused
// and nothing of them stored.
//
// The application defines two of libpappl's functions, which the dynamic
// linker hands to libpappl in place of its own (libpappl calls them through
// its PLT); what passes the check goes on to libpappl's:
//  - _papplPrinterSetAttributes(client, printer), IPP's: the request is
//    answered client-error-attributes-or-values-not-supported with the
//    attribute in the unsupported group (PAPPL's caller stops at a false
//    return, the answer made);
//  - papplPrinterSetDriverDefaults(printer, data, num_vendor, vendor), the
//    web interface's (and what IPP's goes on to): false, and an error line
//    in the log (the web page then says that nothing was saved).
#include <pappl/pappl.h>

#include <string>

#include "apps/printer-app/defaults_check.h"
#include "apps/printer-app/pappl_mend.h"

namespace {
using SetAttributesFn = bool (*)(pappl_client_t*, pappl_printer_t*);
using SetDriverDefaultsFn = bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*);
}

extern "C" bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer) {
    static const SetAttributesFn real = LibraryDefinition<SetAttributesFn>("_papplPrinterSetAttributes");
    std::string why;
    if (ipp_attribute_t* attr = UnofferedPrinterValue(papplClientGetRequest(client), why)) {
        papplClientRespondIPPUnsupported(client, attr);
        papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", why.c_str());
        return false;
    }
    return real != nullptr && real(client, printer);
}

extern "C" bool papplPrinterSetDriverDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int num_vendor,
                                              cups_option_t* vendor) {
    static const SetDriverDefaultsFn real =
        LibraryDefinition<SetDriverDefaultsFn>("papplPrinterSetDriverDefaults");
    if (data != nullptr) {
        const std::string why = UnofferedDriverDefault(*data, num_vendor, vendor);
        if (!why.empty()) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Defaults not saved: %s", why.c_str());
            return false;
        }
    }
    return real != nullptr && real(printer, data, num_vendor, vendor);
}
