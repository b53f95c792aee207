#include "server/client_intake.h"

#include "server/listener.h"
#include "server/running_connections.h"

namespace bw {

namespace {

// While connections wait for a place, the backlog and the service's room are
// looked at in turns this often.
constexpr unsigned kPlaceCheckMs = 50;

AcceptedClient take_first(ClientIntake& intake) {
    const AcceptedClient first = intake.waiting[0];
    for (int i = 1; i < intake.count; ++i) {
        intake.waiting[static_cast<std::size_t>(i - 1)] = intake.waiting[static_cast<std::size_t>(i)];
    }
    intake.waiting[static_cast<std::size_t>(--intake.count)] = AcceptedClient{};
    return first;
}

// Accepts one connection and keeps it when its address has room; true when
// it was kept.
bool accept_one(ClientIntake& intake) {
    AcceptedClient client;
    client.socket = accept_client(intake.listener, client.peer);
    const bool screened = intake.screen == nullptr || intake.screen(intake.context, client.peer);
    if (!screened || !claim_address_share(intake.service, client.peer)) {
        net_close(client.socket);
        return false;
    }
    intake.waiting[static_cast<std::size_t>(intake.count++)] = client;
    return true;
}

}  // namespace

AcceptedClient next_client(ClientIntake& intake) {
    for (;;) {
        if (intake.count == 0) {
            accept_one(intake);
            continue;
        }
        if (take_service_place(intake.service)) return take_first(intake);
        make_room_for_waiting(intake.service, intake.count);
        // With no room to keep another, the backlog keeps it meanwhile.
        if (intake.count == kWaitingConnectionsMax) {
            wait_for_service_place(intake.service, kPlaceCheckMs);
            continue;
        }
        const int ready = net_wait_readable(intake.listener, kPlaceCheckMs);
        if (ready == 1) {
            accept_one(intake);
        } else if (ready < 0) {
            wait_for_service_place(intake.service, kPlaceCheckMs);
        }
    }
}

}  // namespace bw
