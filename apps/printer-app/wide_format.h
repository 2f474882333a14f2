// The printer family's driver: the Tarvo 9150/9130 Wide Format line, one
// PAPPL driver per row of the driver's model table. Its capabilities come
// from the driver's own tables, as the CUPS PPD's do: every paper row as its
// PWG media (the fixed sheets by name, the custom-length rows as rolls: any
// length of the roll's width from 1 mm to the row's longest), the
// resolutions, media types, output bins, and as vendor options the output
// language, the fill, the folder program and margins, manual output, the
// margin and the five tone-curve levels; the defaults are the driver's
// default record. PAPPL states the rolls as one range of sizes, from the
// narrowest roll's width to the widest's: a page of a width between two
// rolls is refused when its job starts printing.
//
// A job's pages go through the page path (page_feed.h), one host session a
// page, every raster line handed on as it arrives; a page's job reaches the
// device only when its session ended well.
#pragma once

#include <vector>

#include <pappl/pappl.h>

// The drivers, one per model row ("tarvo-9150-9130-wide-format").
const std::vector<pappl_pr_driver_t>& WideFormatDrivers();

// PAPPL's driver callback: fills the driver data and the vendor options'
// "-supported" and "-default" attributes of `driver_name`.
bool WideFormatDriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                              const char* device_id, pappl_pr_driver_data_t* data, ipp_t** driver_attrs,
                              void* cbdata);

// PAPPL's auto-add callback: the driver of a device whose IEEE-1284 ID names
// the maker and one of the models; nullptr for any other device.
const char* WideFormatAutoAdd(const char* device_info, const char* device_uri, const char* device_id,
                              void* cbdata);
