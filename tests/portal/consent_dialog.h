#pragma once

// The GNOME portal's remote desktop consent dialog, read and answered over the accessibility
// bus (AT-SPI) the way a screen reader would: the dialog is a GTK window of the portal's own,
// with the monitors to share, an "Allow remote interaction" switch (off at first) and the
// buttons Share and Cancel.

#include <string>

namespace tapvane::portaltest {

enum class ConsentAnswer {
    Allow,        // the switch on, then Share: the keyboard and the pointer are granted
    ShareScreen,  // Share alone, the switch left off: the monitors and no input
    Cancel,
};

// Waits (kPatience) for the dialog on the session bus the environment names, answers it, and
// gives "" or what went wrong.
std::string answerConsentDialog(ConsentAnswer answer);

// Whether a consent dialog is open now.
bool consentDialogOpen();

}  // namespace tapvane::portaltest
