#pragma once

#include "usb/Protocol.h"
#include "usb/UsbSession.h"

#include <functional>

namespace Usb {

// The typed face of the board link: encodes outbound messages for the session and decodes every
// received transfer into inbound ones. Holds no state of its own beyond the session it works on.
template <typename Out, typename In>
class Host {
public:
    template <typename... Args>
    explicit Host(Args&&... sessionArguments) : m_session(std::forward<Args>(sessionArguments)...) {}

    // The handler runs once per decoded message, synchronously, in transfer order.
    sigc::connection receive(const std::function<void(const In&)>& handler) {
        return m_session.receive([handler](Bytes bytes) { decodeTransfer<In>(bytes, handler); });
    }

    // False when there is no board or the link refuses the bytes.
    bool send(const Out& message) { return m_session.send(encodeMessage(message).view()); }

    UsbSession& session() { return m_session; }
    const UsbSession& session() const { return m_session; }

private:
    UsbSession m_session;
};

using BoardHost = Host<OutMessage, InMessage>;

}  // namespace Usb
