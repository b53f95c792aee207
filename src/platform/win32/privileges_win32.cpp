// Windows lets any user bind the services' ports: there is nothing to give up
// and no right to ask for.
#include "platform/privileges.h"

namespace bw {

int drop_to_invoking_user() { return 0; }

void port_right_hint(int, char* out, std::size_t capacity) {
    if (capacity > 0) out[0] = '\0';
}

}  // namespace bw
