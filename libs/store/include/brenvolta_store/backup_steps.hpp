#pragma once

#include <string_view>
#include <system_error>

// The named steps of writing a backup and of a restore, for the crash tests:
// the backup and restore code calls the observer with a step's name just
// before the step changes anything on disk. The program never sets one;
// a test sets it to stop the process at a chosen step and looks at what is
// left on disk.
namespace brenvolta_store::backup {

using StepObserver = void (*)(std::string_view step);

// Installs `observer` for the whole process (nullptr: none).
void set_step_observer(StepObserver observer);

// Called by the backup and restore code before each step, on any of its
// threads; the observer is called for one step at a time.
void reach_step(std::string_view step);

// The flushes of the backup and restore code, for the tests that check that
// every file and folder is flushed: the observer sees the descriptor of each
// file or folder just before its fsync, on the thread that flushes it. An
// error it answers stands for a failed fsync: the flush is not made and the
// error is answered in its place. The program never sets one.
using FlushObserver = std::error_code (*)(int fd);

// Installs `observer` for the whole process (nullptr: none).
void set_flush_observer(FlushObserver observer);

}  // namespace brenvolta_store::backup
