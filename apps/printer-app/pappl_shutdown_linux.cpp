// The end of the server, for PAPPL 1.3 as Debian 12 ships it.
//
// When the server stops, PAPPL deletes the system (its printers, its
// localised texts) while the threads of clients whose requests arrived
// last may still be answering them: a page of the web interface then reads
// freed texts and the server dies of a segmentation fault as it stops (seen
// with one request arriving as the server was told to stop, about one stop
// in eight).
//
// The application defines three of libpappl's functions, which the dynamic
// linker hands to libpappl in place of its own (libpappl calls them through
// its PLT), and each goes on to libpappl's:
//  - _papplClientCreate(system, socket) and _papplClientDelete(client): a
//    client is counted from its creation, before its thread starts, to the
//    end of its deletion, the last thing its thread does;
//  - papplSystemDelete(system): waits until no client is left, at most
//    CLIENTS_WAIT (a client that keeps its connection open is left as
//    PAPPL leaves it).
#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "apps/printer-app/pappl_mend.h"

namespace {

using ClientCreateFn = pappl_client_t* (*)(pappl_system_t*, int);
using ClientDeleteFn = void (*)(pappl_client_t*);
using SystemDeleteFn = void (*)(pappl_system_t*);

constexpr auto CLIENTS_WAIT = std::chrono::seconds(5);

std::mutex gClientsLock;
std::condition_variable gClientsDone;
int gClients = 0;

}  // namespace

extern "C" pappl_client_t* _papplClientCreate(pappl_system_t* system, int sock) {
    static const ClientCreateFn real = LibraryDefinition<ClientCreateFn>("_papplClientCreate");
    pappl_client_t* client = real != nullptr ? real(system, sock) : nullptr;
    if (client != nullptr) {
        std::lock_guard<std::mutex> lock(gClientsLock);
        ++gClients;
    }
    return client;
}

extern "C" void _papplClientDelete(pappl_client_t* client) {
    static const ClientDeleteFn real = LibraryDefinition<ClientDeleteFn>("_papplClientDelete");
    if (real != nullptr) real(client);
    if (client == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(gClientsLock);
        --gClients;
    }
    gClientsDone.notify_all();
}

extern "C" void papplSystemDelete(pappl_system_t* system) {
    static const SystemDeleteFn real = LibraryDefinition<SystemDeleteFn>("papplSystemDelete");
    {
        std::unique_lock<std::mutex> lock(gClientsLock);
        gClientsDone.wait_for(lock, CLIENTS_WAIT, [] { return gClients <= 0; });
    }
    if (real != nullptr) real(system);
}
