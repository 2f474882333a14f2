// Printing open to everyone while changes need a signed-in user, for
// PAPPL 1.3 as Debian 12 ships it.
//
// With an authentication service (auth-service, PAM), PAPPL asks every
// client that is not on the app's own socket to sign in, for printing as
// well as for changing the printers. The application defines libpappl's
// _papplClientIsAuthorizedForGroup, which the dynamic linker hands to
// libpappl in place of its own (libpappl calls it through its PLT): a
// printing request (PAPPL asks with remote clients allowed) for a printer
// without a print group needs no sign-in; everything else is PAPPL's
// (administration asks for the admin group with remote clients not
// allowed; a printer's print group, when one is set, asks for it).
#include <pappl/pappl.h>
#include <sys/types.h>

#include "apps/printer-app/pappl_mend.h"

namespace {
using AuthorizedFn = http_status_t (*)(pappl_client_t*, bool, const char*, gid_t);
}

extern "C" http_status_t _papplClientIsAuthorizedForGroup(pappl_client_t* client, bool allow_remote, const char* group,
                                                          gid_t groupid) {
    static const AuthorizedFn real = LibraryDefinition<AuthorizedFn>("_papplClientIsAuthorizedForGroup");
    if (allow_remote && (group == nullptr || group[0] == '\0')) return HTTP_STATUS_CONTINUE;
    return real != nullptr ? real(client, allow_remote, group, groupid) : HTTP_STATUS_FORBIDDEN;
}
