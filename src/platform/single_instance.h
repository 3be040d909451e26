#pragma once

// One program per program folder and user. Each system keeps its own guard (Linux: a Unix socket
// in the user's runtime folder, or in the abstract namespace where there is no private one;
// win32: a named mutex and a marked main window); what a start learns from it is the same on
// both, and both front ends act on it alike.

namespace tapvane::platform {

enum class SingleInstanceOutcome {
    // This is the one program for the folder; it answers later starts.
    First,
    // Another program for the folder runs and was asked to show itself: end this one.
    AskedTheOther,
    // Neither could be settled: run without the guard.
    Unguarded,
};

}  // namespace tapvane::platform
