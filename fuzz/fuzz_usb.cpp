// One IN transfer from the control board, decoded message by message as the host decodes it.
#include "FuzzCheck.h"
#include "usb/Messages.h"
#include "usb/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t consumed = 0;
    Usb::decodeTransfer<Usb::InMessage>(Usb::Bytes(data, size), [&](const Usb::InMessage& message) {
        consumed += Usb::kMessageSizes<Usb::InMessage>[message.index()];
        FUZZ_CHECK(consumed <= size);
    });
    return 0;
}
