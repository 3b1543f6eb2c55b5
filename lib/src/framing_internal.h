// The framing's one call that only the library's own layers use. Sits with the framing, above
// the handle; the commands use it for the manager login.
#pragma once

#include "handle_internal.h"

// Sends the request lines as tsc_send does. With secret set, every copy of the request the
// library made on the way (the frame buffer, the transport's send buffer) is wiped after sending.
int framing_send(tsc_session* s, bool secret);
