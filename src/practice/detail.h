// Internals of the practice library: for the database creation and for tests that fork.
#pragma once

#include "store/isam.h"

namespace halv::practice::detail {

// Creates the file set of `def` new and empty under engine numbers free at the moment and
// closes it again. The record store must be started.
int CreateEmptySet(store::FileSetDefinition& def);

// In a forked child: forgets the parent's sessions, handles and record store without
// releasing anything. Locks belong to open file descriptions, which the child shares with
// the parent, so the child must never release them.
void AbandonPracticeAfterFork();

}  // namespace halv::practice::detail
