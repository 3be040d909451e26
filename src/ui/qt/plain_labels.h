#pragma once

#include <QLabel>
#include <QWidget>

namespace tapvane::qtui {

// Every label of `window` shows its text as it is. A QLabel left to guess takes a text that
// looks like HTML for HTML: a scheme named "<b>x" would be shown in bold and its "< >" lost, and
// an <img> in a contact read from the settings file would load a local file. The program's own
// texts hold no markup, so no label needs it.
inline void showLabelsAsText(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

}  // namespace tapvane::qtui
