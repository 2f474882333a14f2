// socket://HOST[:PORT] devices that never keep PAPPL waiting.
#include "apps/printer-app/socket_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Gives PAPPL a "socket" device whose open succeeds even when the printer does not answer, and
// which connects later, when a job needs it. OpenLink hangs a SocketLink on the device and records
// it in gLinks; the other calls find it again through LinkOf, which turns away the data of other
// schemes. Connect fills in the descriptor, for SocketDeviceReady or for a write, and a failure
// during use goes through Drop, which closes it and keeps the reason. SocketDeviceDrained, called
// after the last write, tells whether the printer took the bytes.
constexpr int DEFAULT_PORT = 9100;
constexpr int CONNECT_TIMEOUT_MS = 10000;
constexpr int WRITE_TIMEOUT_MS = 60000;
constexpr int DRAIN_POLL_MS = 50;

// fd is -1 whenever there is no connection; the functions below test it to decide whether to
// connect, to fail or to report the printer offline.
struct SocketLink {
    std::string host, port;
    int fd = -1;
    long long sent = 0;  // bytes written on this connection
    std::string error;   // why the last connect or write failed
};

// The links this module made, so that a device's data is known to be ours.
std::mutex gLinksMutex;
std::set<const SocketLink*> gLinks;

// Looks the pointer up without reading through it, so a device of another scheme gives null
// although its data is of another type. The lock covers the lookup only: the link stays valid as
// long as the device is not closed meanwhile.
SocketLink* LinkOf(pappl_device_t* device) {
    if (device == nullptr) return nullptr;
    auto* link = static_cast<SocketLink*>(papplDeviceGetData(device));
    std::lock_guard<std::mutex> lock(gLinksMutex);
    return gLinks.count(link) != 0 ? link : nullptr;
}

std::string Where(const SocketLink& link) { return link.host + ":" + link.port; }

// Connects one address with a time limit; the socket or -1 with errno set.
int ConnectOne(const addrinfo* a) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
    // time limit instead of the kernel.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
        // close may change errno, which Connect reads to word the reason.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, CONNECT_TIMEOUT_MS);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (ready <= 0) soError = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError != 0) {
        close(fd);
        errno = soError;
        return -1;
    }
    fcntl(fd, F_SETFL, flags);
    return fd;
}

// Tries the host's addresses in turn until one connects. The time limit holds for each address, so
// two silent ones take 20 s, and the reason kept is that of the last one tried.
bool Connect(SocketLink& link) {
    if (link.fd >= 0) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(link.host.c_str(), link.port.c_str(), &hints, &found);
    if (rc != 0) {
        link.error = "cannot find the printer " + Where(link) + ": " + gai_strerror(rc);
        return false;
    }
    int lastErrno = 0;
    for (const addrinfo* a = found; a != nullptr && link.fd < 0; a = a->ai_next) {
        link.fd = ConnectOne(a);
        if (link.fd < 0) lastErrno = errno;
    }
    freeaddrinfo(found);
    if (link.fd < 0) {
        link.error = lastErrno == ECONNREFUSED ? "connection refused by the printer at " + Where(link)
                     : lastErrno == ETIMEDOUT  ? "the printer at " + Where(link) + " did not answer"
                                               : "cannot connect to the printer at " + Where(link) + ": " +
                                                     std::strerror(lastErrno);
        return false;
    }
    link.error.clear();
    link.sent = 0;
    return true;
}

// The reason stays in the link until a later Connect succeeds or fails with another, so it can
// still be asked for after the write that failed.
void Drop(SocketLink& link, const std::string& why) {
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
    link.error = why;
}

bool OpenLink(pappl_device_t* device, const char* uri, const char* /*name*/) {
    char scheme[32], userpass[256], host[256], resource[256];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        papplDeviceError(device, "Bad socket device URI '%s'.", uri);
        return false;
    }
    auto* link = new SocketLink;
    link->host = host;
    link->port = std::to_string(port > 0 ? port : DEFAULT_PORT);
    {
        std::lock_guard<std::mutex> lock(gLinksMutex);
        // Entered before anything calls LinkOf for this device; a link outside the set is treated
        // as another scheme's.
        gLinks.insert(link);
    }
    papplDeviceSetData(device, link);
    // A refusal is reported at the start of the job (SocketDeviceReady),
    // never by a failed open, which PAPPL would retry with the job waiting.
    if (!Connect(*link)) papplDeviceError(device, "%s", link->error.c_str());
    return true;
}

void CloseLink(pappl_device_t* device) {
    SocketLink* link = LinkOf(device);
    if (link == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(gLinksMutex);
        // Taken out before the delete, so that LinkOf cannot match a freed link's address.
        gLinks.erase(link);
    }
    if (link->fd >= 0) close(link->fd);
    delete link;
    papplDeviceSetData(device, nullptr);
}

ssize_t ReadLink(pappl_device_t* device, void* buffer, size_t bytes) {
    SocketLink* link = LinkOf(device);
    if (link == nullptr || link->fd < 0) return -1;
    pollfd p{link->fd, POLLIN, 0};
    // A zero time limit: with nothing to read the answer is 0 at once.
    if (poll(&p, 1, 0) <= 0) return 0;
    const ssize_t n = recv(link->fd, buffer, bytes, 0);
    // recv gives 0 when the printer has closed its side, so the link is dropped and the next job
    // connects anew.
    if (n == 0) Drop(*link, "the printer at " + Where(*link) + " closed the connection");
    return n;
}

// Sends the whole buffer or fails: after a partial send the loop goes on at `done`, and -1 is
// returned even when some bytes have already gone out.
ssize_t WriteLink(pappl_device_t* device, const void* buffer, size_t bytes) {
    SocketLink* link = LinkOf(device);
    if (link == nullptr) return -1;
    if (link->fd < 0 && !Connect(*link)) return -1;
    const char* at = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        pollfd p{link->fd, POLLOUT, 0};
        if (poll(&p, 1, WRITE_TIMEOUT_MS) <= 0) {
            Drop(*link, "the printer at " + Where(*link) + " took no data for " +
                            std::to_string(WRITE_TIMEOUT_MS / 1000) + " s");
            return -1;
        }
        // MSG_NOSIGNAL makes a connection closed by the printer an EPIPE error; without it SIGPIPE
        // would end the whole program.
        const ssize_t n = send(link->fd, at + done, bytes - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept first, because building the message may change errno.
            const int e = errno;
            Drop(*link, "the connection to the printer at " + Where(*link) + " failed after " +
                            std::to_string(link->sent) + " bytes: " + std::strerror(e));
            return -1;
        }
        done += static_cast<size_t>(n);
        link->sent += n;
    }
    return static_cast<ssize_t>(done);
}

pappl_preason_t LinkStatus(pappl_device_t* device) {
    SocketLink* link = LinkOf(device);
    return (link != nullptr && link->fd < 0) ? PAPPL_PREASON_OFFLINE : PAPPL_PREASON_NONE;
}

}  // namespace

// PAPPL 1.3 keeps its device schemes in one list, made with its own schemes
// when the list is first used empty, and finds a scheme by the first entry
// of its name. So this "socket" goes in first, then PAPPL's own schemes
// through the functions that PAPPL's library exports for making the list
// (its "socket" after ours).
extern "C" {
void _papplDeviceAddFileScheme(void);
void _papplDeviceAddNetworkSchemes(void);
void _papplDeviceAddUSBScheme(void);
}

void RegisterSocketScheme() {
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, OpenLink, CloseLink, ReadLink, WriteLink,
                         LinkStatus, nullptr);
    _papplDeviceAddFileScheme();
    _papplDeviceAddNetworkSchemes();
    _papplDeviceAddUSBScheme();
}

bool SocketDeviceReady(pappl_device_t* device, std::string& reason) {
    SocketLink* link = LinkOf(device);
    if (link == nullptr) return true;
    if (Connect(*link)) return true;
    reason = link->error;
    return false;
}

// A link that was already dropped skips the loop and gives its stored reason.
bool SocketDeviceDrained(pappl_device_t* device, std::string& reason) {
    SocketLink* link = LinkOf(device);
    if (link == nullptr) return true;
    for (int waited = 0; link->fd >= 0; waited += DRAIN_POLL_MS) {
        int unsent = 0, soError = 0;
        socklen_t len = sizeof soError;
        // Asked before the queue: a connection that was reset may have an empty queue too, which
        // would otherwise pass for a job fully taken.
        if (getsockopt(link->fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError != 0) {
            Drop(*link, "the connection to the printer at " + Where(*link) + " failed: " + std::strerror(soError));
            break;
        }
        // On Linux SIOCOUTQ counts the bytes the other end has not acknowledged yet, so 0 means
        // that its TCP has them all.
        if (ioctl(link->fd, SIOCOUTQ, &unsent) != 0 || unsent == 0) return true;
        pollfd p{link->fd, POLLIN, 0};
        if (poll(&p, 1, DRAIN_POLL_MS) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            Drop(*link, "the printer at " + Where(*link) + " closed the connection with " + std::to_string(unsent) +
                            " bytes of the job not taken");
            break;
        }
        if (p.revents & POLLIN) {
            char peek;
            // MSG_PEEK leaves a real answer of the printer in place for ReadLink; only a result of
            // 0, the end of the stream, counts here.
            if (recv(link->fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                Drop(*link, "the printer at " + Where(*link) + " closed the connection with " +
                                std::to_string(unsent) + " bytes of the job not taken");
                break;
            }
        }
        if (waited >= WRITE_TIMEOUT_MS) {
            Drop(*link, "the printer at " + Where(*link) + " took no data for " + std::to_string(WRITE_TIMEOUT_MS / 1000) +
                            " s, " + std::to_string(unsent) + " bytes of the job not taken");
            break;
        }
    }
    reason = link->error;
    return false;
}

std::string SocketDeviceError(pappl_device_t* device) {
    SocketLink* link = LinkOf(device);
    return link == nullptr ? std::string() : link->error;
}
