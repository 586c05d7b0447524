#pragma once

#include <memory>

class Dependencies;

namespace Dsp {
class Processor;

namespace Api {
namespace Control {
class Interface;
class Tavrel;
}  // namespace Control
namespace Display {
class Interface;
class Tavrel;
}  // namespace Display
namespace Realtime {
class Interface;
class Tavrel;
}  // namespace Realtime
}  // namespace Api

// The audio engine as the rest of the program sees it: one processor and three thin interfaces over
// it. The live engine comes from the object graph and dies after the audio back end has stopped its
// thread; every bounce makes a private one that nothing else is attached to. Created and destroyed
// on the main thread.
class Tavrel {
public:
    explicit Tavrel(Dependencies& dependencies);
    ~Tavrel();

    Tavrel(const Tavrel&) = delete;
    Tavrel& operator=(const Tavrel&) = delete;

    Api::Control::Interface* getControlApi() const;
    Api::Display::Interface* getDisplayApi() const;
    Api::Realtime::Interface* getRealtimeApi() const;

    // The engine's processor, for tests and diagnostics.
    Processor& getProcessor() const { return *m_processor; }

private:
    // Declared in the order of construction, so they die in reverse: the interfaces before the
    // processor they point into.
    std::unique_ptr<Processor> m_processor;
    std::unique_ptr<Api::Control::Tavrel> m_control;
    std::unique_ptr<Api::Display::Tavrel> m_display;
    std::unique_ptr<Api::Realtime::Tavrel> m_realtime;
};

}  // namespace Dsp
