#include "ui/controller/Bounce.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/Tavrel.h"
#include "dsp/api/RecordingJob.h"
#include "tools/Files.h"
#include "ui/controller/Controller.h"
#include "ui/controller/SourceBrowserController.h"

#include <algorithm>
#include <filesystem>
#include <ranges>

namespace Ui {
namespace {
// The engine may only go once no job renders on it any more, whatever order a tuple's members
// would die in.
std::shared_ptr<Bounce::Entry> makeEntry(std::unique_ptr<Dsp::RecordingJob> job,
                                         std::unique_ptr<Dsp::Tavrel> engine) {
    return std::shared_ptr<Bounce::Entry>(new Bounce::Entry(std::move(job), std::move(engine)),
                                          [](Bounce::Entry* entry) {
                                              std::get<0>(*entry).reset();
                                              std::get<1>(*entry).reset();
                                              delete entry;
                                          });
}
}  // namespace

Bounce::Bounce(Dependencies& dependencies) : m_dependencies(dependencies) {}

Bounce::~Bounce() = default;

void Bounce::bounce() {
    std::vector<std::shared_ptr<Entry>> bounces = m_bounces.get();
    std::erase_if(bounces, [](const std::shared_ptr<Entry>& entry) { return std::get<0>(*entry)->isDone(); });
    const std::filesystem::path folder =
        m_dependencies.getUiController()->getSourceBrowserController().getBouncesPath();
    Tools::createDirectoriesDurably(folder);
    // The durable creation is silent about failures; this one throws the reason, and does nothing
    // more when the folder exists.
    std::filesystem::create_directories(folder);
    // The name stays reserved in this process, so a bounce started before an earlier one has created
    // its file still gets a name of its own.
    const std::filesystem::path path = Tools::findUniqueFilePath(folder, "flac");
    auto [job, engine] = m_dependencies.getCoreApi()->bounce(path);
    bounces.push_back(makeEntry(std::move(job), std::move(engine)));
    m_bounces.set(std::move(bounces));
}

bool Bounce::isBouncing() const {
    const auto& bounces = m_bounces.get();
    return std::any_of(bounces.begin(), bounces.end(),
                       [](const std::shared_ptr<Entry>& entry) { return !std::get<0>(*entry)->isDone(); });
}

TakeMessage Bounce::message() const {
    for (const auto& entry : std::views::reverse(m_bounces.get())) {
        const auto& job = std::get<0>(*entry);
        if (!job->isDone()) {
            continue;
        }
        // Final once the job is done.
        TakeMessage said = takeMessage(TakeJob::Bounce, job->outcome());
        if (!said.empty()) {
            return said;
        }
    }
    return {};
}
}  // namespace Ui
