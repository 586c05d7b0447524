/*
 * Hands values from a test to the code that reads the engine's display. The setters store them in
 * plain members and in maps keyed by cell or tile, and the interface's queries look them up there.
 * Positions and prelisten values stay until they are set again, while levels and triggers are used
 * up by the read that returns them, so a test sets them anew before each read it wants to see
 * them. A query counts itself in m_reads before it fetches its value. A map entry nobody has set
 * is created at its default by the first read.
 */
#pragma once

#include "dsp/api/DisplayInterface.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace TestSupport {
// The engine's display as a test scripts it: positions and prelisten state are set by the test,
// levels are peaks the test sets and a read resets (like the engine's cells), and every query
// counts its reads. Main thread only.
class ScriptedDisplay : public Dsp::Api::Display::Interface {
public:
    // The level cells a test can set.
    enum class Cell {
        // Read by getMainLevel and also by getLevel for an address without a tile.
        Main,
        Headphone,
        LineIn,
        Guitar,
        Microphone,
        RecordingSource,
        ReverbInput,
        ReverbOutput,
        DelayInput,
        DelayOutput,
    };

    void setSequencerPosition(Dsp::SequencerPosition position) { m_sequencerPosition = position; }
    // Sets the three prelisten values together; each is read by a query of its own with a count of
    // its own.
    void setPrelisten(std::uint64_t position, bool playing, std::chrono::system_clock::time_point startedAt) {
        m_prelistenPosition = position;
        m_prelistenPlaying = playing;
        m_prelistenStartedAt = startedAt;
    }
    // Replaces the cell instead of keeping the higher peak: 0.8 followed by 0.2 before a read
    // returns 0.2.
    void setLevel(Cell cell, Samples::StereoFrame peak) { m_levels[cell] = peak; }
    // The tile number must equal address.index() of the address that is queried later, here and in
    // the other setters that take a tile.
    void setTileLevel(std::uint32_t tile, Samples::StereoFrame peak) { m_tileLevels[tile] = peak; }
    // Writes both ends at once, so a call meant to change one must pass the other's peak again.
    void setDistortionLevels(std::uint32_t tile, Samples::StereoFrame input, Samples::StereoFrame output) {
        m_distortionInputLevels[tile] = input;
        m_distortionOutputLevels[tile] = output;
    }
    void setPosition(std::uint32_t tile, std::int64_t position) { m_positions[tile] = position; }
    // A flag, not a counter: two triggers before a read are reported once.
    void trigger(std::uint32_t tile) { m_triggered[tile] = true; }

    // How often a query was made, by its name ("getSequencerPosition", "getLevel", ...).
    int reads(const std::string& query) const {
        // Looks the name up without adding it. A misspelled name therefore gives 0, the same as a
        // query never made.
        const auto it = m_reads.find(query);
        return it == m_reads.end() ? 0 : it->second;
    }

    Dsp::SequencerPosition getSequencerPosition() const override {
        count("getSequencerPosition");
        return m_sequencerPosition;
    }
    // Tile levels and the main level live in different maps. Without a tile the main cell is
    // taken, so this and getMainLevel compete for the same peak: the first to read gets it, the
    // second gets a default frame.
    Samples::StereoFrame getLevel(Core::Address address) override {
        count("getLevel");
        return address.hasTile() ? take(m_tileLevels[address.index()]) : take(m_levels[Cell::Main]);
    }
    std::int64_t getPosition(Core::Address address) override {
        count("getPosition");
        // Not reset by the read, and 0 for a tile whose position was never set.
        return m_positions[address.index()];
    }
    bool wasTriggered(Core::Address address) override {
        count("wasTriggered");
        // Returns the flag and clears it in one step, so a second call is false until the next
        // trigger.
        return std::exchange(m_triggered[address.index()], false);
    }
    std::uint64_t getPrelistenPosition() const override {
        count("getPrelistenPosition");
        return m_prelistenPosition;
    }
    bool isPrelistenPlaying() const override {
        count("isPrelistenPlaying");
        return m_prelistenPlaying;
    }
    std::chrono::system_clock::time_point getPrelistenStartedAt() const override {
        count("getPrelistenStartedAt");
        return m_prelistenStartedAt;
    }
    Samples::StereoFrame getMainLevel() override { return read("getMainLevel", Cell::Main); }
    Samples::StereoFrame getHeadphoneLevel() override { return read("getHeadphoneLevel", Cell::Headphone); }
    Samples::StereoFrame getLineInLevel() override { return read("getLineInLevel", Cell::LineIn); }
    // The interface wants a single value here: the left side of the frame is returned, and the
    // right side is discarded as the cell is reset.
    float getGuitarLevel() override { return read("getGuitarLevel", Cell::Guitar).left; }
    float getMicrophoneLevel() override { return read("getMicrophoneLevel", Cell::Microphone).left; }
    Samples::StereoFrame getRecordingSourceLevel() override {
        return read("getRecordingSourceLevel", Cell::RecordingSource);
    }
    Samples::StereoFrame getDistortionInputLevel(Core::Address address) override {
        count("getDistortionInputLevel");
        return take(m_distortionInputLevels[address.index()]);
    }
    Samples::StereoFrame getDistortionOutputLevel(Core::Address address) override {
        count("getDistortionOutputLevel");
        return take(m_distortionOutputLevels[address.index()]);
    }
    Samples::StereoFrame getReverbInputLevel() override {
        return read("getReverbInputLevel", Cell::ReverbInput);
    }
    Samples::StereoFrame getReverbOutputLevel() override {
        return read("getReverbOutputLevel", Cell::ReverbOutput);
    }
    Samples::StereoFrame getDelayInputLevel() override {
        return read("getDelayInputLevel", Cell::DelayInput);
    }
    Samples::StereoFrame getDelayOutputLevel() override {
        return read("getDelayOutputLevel", Cell::DelayOutput);
    }

private:
    // Takes the cell by reference so that the exchange empties the stored peak, not a copy of it.
    static Samples::StereoFrame take(Samples::StereoFrame& cell) { return std::exchange(cell, {}); }
    // Const, so that the const queries can count as well; m_reads is mutable for this.
    void count(const char* query) const { ++m_reads[query]; }
    // Shared by the queries with a fixed cell; `query` must be the caller's own name, because
    // reads() finds the count by it.
    Samples::StereoFrame read(const char* query, Cell cell) {
        count(query);
        return take(m_levels[cell]);
    }

    Dsp::SequencerPosition m_sequencerPosition;
    std::uint64_t m_prelistenPosition = 0;
    bool m_prelistenPlaying = false;
    std::chrono::system_clock::time_point m_prelistenStartedAt{};
    std::map<Cell, Samples::StereoFrame> m_levels;
    std::map<std::uint32_t, Samples::StereoFrame> m_tileLevels;
    std::map<std::uint32_t, Samples::StereoFrame> m_distortionInputLevels;
    std::map<std::uint32_t, Samples::StereoFrame> m_distortionOutputLevels;
    std::map<std::uint32_t, std::int64_t> m_positions;
    std::map<std::uint32_t, bool> m_triggered;
    mutable std::map<std::string, int> m_reads;
};
}  // namespace TestSupport
