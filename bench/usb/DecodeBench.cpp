/*
 * Times the decoding of one full receive transfer, first with a lambda handed straight to the
 * decoder and then through a std::function, so the gap between the two results is the price of
 * type erasure. Both benches build the same bytes before their loop, which keeps encoding out of
 * the timing. The handlers do no more than count the messages and keep the compiler from dropping
 * them.
 */
#include "usb/Protocol.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

// A full 1024-byte receive transfer of mixed board messages, the largest the board sends at once.
std::vector<std::uint8_t> mixedTransfer() {
    const std::vector<Usb::InMessage> cycle = {
        Usb::ButtonEvent{12, 1}, Usb::EncoderEvent{2, -3},   Usb::EncoderEvent{2, 1},
        Usb::PotiValue{0, 2000}, Usb::PiezoHit{1, 900},      Usb::PedalValue{0, 100, 200},
        Usb::PedalSwitch{1, 0},  Usb::Temperature{1, 41.5f}, Usb::PowerReadout{0, 5.1f, 0.3f},
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0;; ++i) {
        const auto encoded = Usb::encodeMessage(cycle[i % cycle.size()]);
        // Messages go in whole: the first that would pass the limit ends the loop, which has no
        // other exit. The gap it leaves is padded below.
        if (bytes.size() + encoded.size > Usb::kMaxInTransfer)
            break;
        bytes.insert(bytes.end(), encoded.view().begin(), encoded.view().end());
    }
    bytes.resize(Usb::kMaxInTransfer, 0xFF);  // an unknown tag ends the parse, as on the wire
    return bytes;
}

void BM_DecodeMixedTransfer(benchmark::State& state) {
    const auto transfer = mixedTransfer();
    std::size_t messages = 0;
    for (auto _ : state) {
        Usb::decodeTransfer<Usb::InMessage>(transfer, [&](const Usb::InMessage& m) {
            benchmark::DoNotOptimize(&m);
            ++messages;
        });
    }
    state.counters["messages/transfer"] =
        benchmark::Counter(static_cast<double>(messages) / static_cast<double>(state.iterations()));
    // The padding counts as processed bytes too, since the whole transfer is handed over each
    // time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer.size()));
}
BENCHMARK(BM_DecodeMixedTransfer);

// The same through the type-erased handler that the board's host subscribes.
void BM_DecodeMixedTransferThroughHandler(benchmark::State& state) {
    const auto transfer = mixedTransfer();
    std::size_t messages = 0;
    const std::function<void(const Usb::InMessage&)> handler = [&](const Usb::InMessage& m) {
        benchmark::DoNotOptimize(&m);
        ++messages;
    };
    for (auto _ : state) {
        Usb::decodeTransfer<Usb::InMessage>(transfer, handler);
    }
    benchmark::DoNotOptimize(messages);
}
BENCHMARK(BM_DecodeMixedTransferThroughHandler);

}  // namespace
