#pragma once

// The command and the server refuse to start when a FRAMEWRIGHT_* setting of the environment has
// a value of the wrong form, rather than run on a default the user did not ask for (the library
// alone falls back to the default and says so in its trace).

namespace fw::command {

// -1 when every setting reads; otherwise prints one line per setting that does not, naming it and
// the form it takes ("framewright: FRAMEWRIGHT_MAX_PIXELS=abc is not a whole number from 1 to
// 2147483648"), and returns the exit status 2.
int RefuseInvalidSettings();

}  // namespace fw::command
