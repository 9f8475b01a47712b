// What the programs ask of a connected local (Unix-domain) socket beyond reading and writing.
#pragma once

namespace halv::platform {

// True when the process at the other end of the connected local socket `descriptor` runs as
// this process's user (SO_PEERCRED); false when it runs as anyone else or that cannot be
// told. The channels of the programs talk only to their own user.
bool peerIsSameUser(int descriptor);

}  // namespace halv::platform
