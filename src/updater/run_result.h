// What an update run, a step of it, or the Database Update command came to: the results the
// programs read from the updater's core. Both are typed so that a 1 or a 0 never means one
// thing here and another in the record engine (where 0 is success).
#pragma once

namespace halv::updater {

// How an update command or run ended. The numbers are the command's own results.
enum class UpdateResult {
  // The run took its course: done, cancelled, stopped, or ended by a fault of the files
  // (the user was told which).
  Ended = 1,
  // No update was found where the user pointed (the user was told "A valid database for
  // the Halvic update cannot be found."); the program shows the source dialog again.
  NoValidUpdate = 2,
};

// How one step of a run (a family loader, a deletion list, the practice refresh) ended.
enum class StepResult {
  Stopped = 0,   // the user confirmed a stop (or a fault of the files stopped the run)
  Finished = 1,  // the step read its input to the end
};

// A step that reports whether it reached its end.
constexpr StepResult StepEnded(bool finished) {
  return finished ? StepResult::Finished : StepResult::Stopped;
}

}  // namespace halv::updater
