// The app's socket:// devices (a printer's raw port, socket://HOST:9100),
// in place of PAPPL's own: opening never waits. PAPPL retries a device that
// cannot be opened every few seconds with the queue paused and the job
// waiting; here the open always succeeds, the connection is made (and made
// again after a failure) by SocketDeviceReady at the start of each job,
// and a printer that refuses or drops the connection stops that job with
// the reason, while the next job tries again.
#pragma once

#include <string>

#include <pappl/pappl.h>

// Registers the scheme with PAPPL, in place of its own "socket", and PAPPL's
// other schemes (file, usb, snmp, dnssd). Call once, first thing, before
// anything of PAPPL's asks for a device.
void RegisterSocketScheme();

// For a device of this scheme: connects when not connected. False with the
// reason ("connection refused by 192.0.2.1:9100") when the printer cannot be
// reached. Devices of other schemes: true.
bool SocketDeviceReady(pappl_device_t* device, std::string& reason);

// For a device of this scheme: waits until the printer has taken every
// byte written (the connection's send queue is empty). False with the
// reason when it closes the connection, fails or takes nothing for a minute
// first. Devices of other schemes: true.
bool SocketDeviceDrained(pappl_device_t* device, std::string& reason);

// For a device of this scheme whose write failed: the reason; "" otherwise.
std::string SocketDeviceError(pappl_device_t* device);
