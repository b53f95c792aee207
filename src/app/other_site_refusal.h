#pragma once
// The answer to a request that would change something on the PC but was sent
// by a page of another web site: 403 without a body, one console line naming
// the client, and the request's access-log line. Nothing is stored, opened
// or stopped.

#include <cstdint>
#include <string_view>

#include "http/http_request.h"
#include "transport/client_channel.h"

namespace bw {

// Called once the Host check has passed, with the served address (dotted, or
// in network byte order). 0: the request is not refused and nothing was
// done. 1: refused and answered; on the secure service its body has been
// passed over and the session can read the next request. -1: refused, and
// the connection ends (the plain service's always does; on the secure one the
// body was too long or not framed by a length, or the answer failed).
int refuse_other_site(ClientChannel& channel, const HttpRequest& request, const HeaderTable& headers,
                      std::string_view address);
int refuse_other_site(ClientChannel& channel, const HttpRequest& request, const HeaderTable& headers,
                      std::uint32_t address);

}  // namespace bw
