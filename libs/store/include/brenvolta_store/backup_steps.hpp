#pragma once

#include <string_view>

// The named steps of writing a backup and of a restore, for the crash tests:
// the backup and restore code calls the observer with a step's name just
// before the step changes anything on disk. The program never sets one;
// a test sets it to stop the process at a chosen step and looks at what is
// left on disk.
namespace brenvolta_store::backup {

using StepObserver = void (*)(std::string_view step);

// Installs `observer` for the whole process (nullptr: none).
void set_step_observer(StepObserver observer);

// Called by the backup and restore code before each step.
void reach_step(std::string_view step);

}  // namespace brenvolta_store::backup
