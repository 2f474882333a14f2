// What a Set-Printer-Attributes request may set. PAPPL 1.3 checks some of
// the printer's defaults against what the printer offers (sides, output bin,
// media type, colour mode, resolution, copies, scaling) and stores the rest
// as they come: a vendor option's default that no job can print with (every
// later job of the printer then fails), a print-quality or orientation
// outside its enum, a media the printer does not have. This check refuses
// those before PAPPL stores anything.
#pragma once

#include <cups/ipp.h>
#include <pappl/pappl.h>

#include <string>

// The first attribute of the printer-attributes group of `request` whose
// values are not all ones the printer offers, with `why` set to a message
// that names it and its value; nullptr (and `why` untouched) when every
// value is offered. Checked: the vendor options' defaults (one value, of the
// option's syntax and among its choices or within its range);
// print-quality-default (3 to 5); orientation-requested-default (3 to 7);
// print-content-optimize-default (PWG 5100.7's keywords); media-default and
// media-ready (a fixed sheet of the printer, or a size of one of its rolls:
// its width and 1 mm to its longest custom length); media-col-default and
// media-col-ready (their media-size likewise, their media-type among the
// paper types, their media-source the roll); and the label, darkness and
// speed settings, which the printer has none of. Attributes not named here
// are left to PAPPL.
ipp_attribute_t* UnofferedPrinterValue(ipp_t* request, std::string& why);

// The same for the defaults PAPPL is about to store from its web interface
// (papplPrinterSetDriverDefaults): "" when the vendor options' values
// (`vendor`, NAME=VALUE, as the form gives them), the print quality, the
// orientation and the default media's size (when it has one) are all ones
// the printer offers; else a message naming the first that is not.
std::string UnofferedDriverDefault(const pappl_pr_driver_data_t& data, int numVendor, const cups_option_t* vendor);
