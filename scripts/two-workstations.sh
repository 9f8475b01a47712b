#!/usr/bin/env bash
# Two workstations importing into one practice database at the same moment, many rounds
# (default 200) of each case: the same new insurance plan, the same existing plan, two
# different new managed-care plans, the same managed-care plan. Two processes with their
# own settings homes start together each round; afterwards the database must hold one plan
# record, eleven categories, one schedule per plan named once, and both results true
# (tests/link/two_workstations_test.cpp). Prints the rounds per case; exits non-zero when a
# round found damage.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$(nproc 2>/dev/null || echo 2)" --target link_tests
HALV_TWO_WORKSTATION_ROUNDS=$rounds build/dev/tests/link/link_tests \
  --gtest_filter='Imports/TwoWorkstations.*' | grep -E 'rounds$|OK|FAILED'
