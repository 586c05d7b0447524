#include "core/Tavrel.h"

#include "dsp/processor/Frames.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Operations whose machinery is not part of this build yet. Each fails loudly, so that no caller
// ever takes a missing operation for one that worked.
namespace Core
{
  namespace
  {
    [[noreturn]] void unavailable(const char *operation)
    {
      throw std::logic_error(std::string("Core::Tavrel::") + operation + " is not available");
    }
  }

  void Tavrel::load(Address, const nlohmann::json &)
  {
    unavailable("load");
  }

  nlohmann::json Tavrel::save(Address) const
  {
    unavailable("save");
  }

  void Tavrel::load(const std::filesystem::path &)
  {
    unavailable("load");
  }

  void Tavrel::save(const std::filesystem::path &)
  {
    unavailable("save");
  }

  std::unique_ptr<Tools::BackgroundJob> Tavrel::startRecording(const std::filesystem::path &)
  {
    unavailable("startRecording");
  }

  std::tuple<std::unique_ptr<Tools::BackgroundJob>, std::unique_ptr<Dsp::Tavrel>> Tavrel::bounce(const std::filesystem::path &)
  {
    unavailable("bounce");
  }

  bool Tavrel::isSnapshotSlotFilled(SnapshotType, int) const
  {
    unavailable("isSnapshotSlotFilled");
  }

  void Tavrel::saveSnapshot(SnapshotType, int)
  {
    unavailable("saveSnapshot");
  }

  void Tavrel::loadSnapshot(SnapshotType, int)
  {
    unavailable("loadSnapshot");
  }

  void Tavrel::clearSnapshot(SnapshotType, int)
  {
    unavailable("clearSnapshot");
  }

  ParameterValue Tavrel::getSnapshotParameter(int, Address, TileParameterId) const
  {
    unavailable("getSnapshotParameter");
  }

  void Tavrel::addTap()
  {
    unavailable("addTap");
  }

  unsigned char Tavrel::loopPositionToStep(Address, Dsp::SequencerPosition) const
  {
    unavailable("loopPositionToStep");
  }

  unsigned char Tavrel::loopPositionToNearestStep(Address, Dsp::SequencerPosition) const
  {
    unavailable("loopPositionToNearestStep");
  }
}
