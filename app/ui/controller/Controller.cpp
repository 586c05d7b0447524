#include "ui/controller/Controller.h"

namespace Ui {
Controller::Controller(Dependencies& dependencies) : m_dependencies(dependencies) {}

Controller::~Controller() = default;

void Controller::init() {}
}  // namespace Ui
