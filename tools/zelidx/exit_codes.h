// SPDX-License-Identifier: MIT
// The exit codes of zelidx, as its help lists them.
#ifndef ZELIDX_EXIT_CODES_H
#define ZELIDX_EXIT_CODES_H

namespace zelidx {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitOtherFailure = 1,   // a failure of the system, such as exhausted memory
  kExitUsage = 2,          // a bad command line or a bad query
  kExitInput = 3,          // an input of build that cannot be read
  kExitIndex = 4,          // an index that cannot be read, is not one, or is damaged
  kExitOutput = 5,         // an index or result that cannot be written
  kExitInputChanged = 6,   // an input of build changed while it was read; the index was written
  kExitNothingFound = 7,   // query --quiet: no document matches
  kExitInputsLeftOut = 8,  // inputs of build could not be read; the index holds the rest
};

}  // namespace zelidx

#endif  // ZELIDX_EXIT_CODES_H
