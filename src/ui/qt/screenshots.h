#pragma once

#include <QString>
#include <optional>

namespace tapvane::qtui {

class FrontEnd;

// The picture modes for the README: the program runs on sample files in a temporary folder,
// shows one window, saves it as PNG and ends.
enum class Screenshot { Main, Dialog, Open };

struct ScreenshotRequest {
    Screenshot what;
    QString file;
};

// "--screenshot-main FILE", "--screenshot-dialog FILE" or "--screenshot-open FILE"; nullopt
// for any other command line.
std::optional<ScreenshotRequest> parseScreenshotRequest(const QStringList& arguments);

// Writes a sample list, settings and three schemes into `folder`.
bool writeSampleFiles(const QString& folder);

// Brings the requested window up once the program has started, grabs it into the file and ends
// the event loop: exit code 0, or 1 when the file could not be written.
void takeScreenshot(FrontEnd& frontEnd, const ScreenshotRequest& request);

}  // namespace tapvane::qtui
