#pragma once

#include "core/Address.h"

#include <compose/widgets/Label.h>
#include <compose/widgets/Widget.h>

#include <filesystem>
#include <string>

class Dependencies;

namespace Ui {

// The middle of a tile, top to bottom: the sample's name, the waveform thumbnail with the tile's
// level meter, then the status indicators and the length of the sound. Display only.
void SampleNameLabel(Compose::Widget& parent, Dependencies* dependencies, Core::Address address);
// The thumbnail of a drag image keeps showing every column as played: it has no playback tick.
void WaveformAndLevel(Compose::Widget& parent, Dependencies* dependencies, Core::Address address,
                      bool isDragImage);
void BottomInfoRow(Compose::Widget& parent, Dependencies* dependencies, Core::Address address);

namespace Detail {
// The length in milliseconds between the tile's fade-in start and its faded-out end, of the
// frames decoded so far; never below 0. Reactive reads.
float trimmedDurationMs(Dependencies* dependencies, Core::Address address,
                        const std::filesystem::path& sample);
// How a sample name too long for its tile is shortened: a name that starts with a date (the
// program's recordings) keeps its end, any other its start and its end.
Compose::TextOverflow sampleNameOverflow(const std::string& name);
}  // namespace Detail

}  // namespace Ui
