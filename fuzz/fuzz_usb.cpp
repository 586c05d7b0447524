// One IN transfer from the control board, decoded message by message as the host decodes it, then
// queued as the event queue does: runs of one encoder merge into one turn.
#include "FuzzCheck.h"
#include "ui/hw-ui/EventQueue.h"
#include "usb/Messages.h"
#include "usb/Protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t consumed = 0;
    std::vector<Ui::Hw::Event> events;
    Usb::decodeTransfer<Usb::InMessage>(Usb::Bytes(data, size), [&](const Usb::InMessage& message) {
        consumed += Usb::kMessageSizes<Usb::InMessage>[message.index()];
        FUZZ_CHECK(consumed <= size);
        events.push_back(message);
    });

    const std::vector<Ui::Hw::Event> merged = Ui::Hw::mergeEncoderRuns(events);
    // The same messages in the same order, each run of one encoder summed (within 16 bits).
    std::size_t next = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        FUZZ_CHECK(next < events.size());
        const auto* turn = std::get_if<Usb::EncoderEvent>(&merged[i]);
        if (!turn) {
            FUZZ_CHECK(merged[i].index() == events[next].index());
            ++next;
            continue;
        }
        int sum = 0;
        while (next < events.size()) {
            const auto* part = std::get_if<Usb::EncoderEvent>(&events[next]);
            if (!part || part->id != turn->id)
                break;
            sum = std::clamp(sum + int{part->delta}, int{std::numeric_limits<std::int16_t>::min()},
                             int{std::numeric_limits<std::int16_t>::max()});
            ++next;
        }
        FUZZ_CHECK(turn->delta == sum);
        if (i > 0) {
            const auto* before = std::get_if<Usb::EncoderEvent>(&merged[i - 1]);
            FUZZ_CHECK(!before || before->id != turn->id);
        }
    }
    FUZZ_CHECK(next == events.size());
    return 0;
}
