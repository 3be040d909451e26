// Load and save of a full position list (the list box's capacity) and the parse rule over it.
// Prints figures; the targets are 50 ms each for load and save.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/position_line.h"
#include "storage/list_file.h"
#include "measure.h"

using namespace tapvane;
using tapvane::bench::measure;
using Clock = std::chrono::steady_clock;


int main() {
    namespace fs = std::filesystem;
    // The clock's tick count in the name keeps separate runs from sharing a folder.
    const fs::path dir =
        fs::temp_directory_path() /
        ("tapvane-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const storage::ProgramFolder folder(dir.string());

    PositionList list;
    for (std::size_t i = 0; i < PositionList::kCapacity; ++i) {
        // The cast comes before the subtraction because an unsigned value would wrap below zero: i
        // = 0 gives -1920 and i = 3839 gives 1919.
        const std::string x = std::to_string(static_cast<int>(i % 3840) - 1920);
        const std::string y = std::to_string(i % 2160);
        // Click types repeat every five lines and hotkeys run from F1 to F10; only odd lines carry
        // text, so both line shapes are measured.
        list.append(fullLayout(x, y, kClickTypes[i % 5],
                               "Ctrl+Shift+F" + std::to_string(i % 10 + 1),
                               i % 2 ? "你好`{Space`}world`{Enter`}" : ""));
    }
    storage::ClickOptions options;
    // Saving once up front gives file_size below a file to measure.
    storage::savePara(folder, list, options);
    std::printf("list of %zu lines, file %ju bytes\n", list.size(),
                static_cast<std::uintmax_t>(fs::file_size(folder.fn())));

    const int runs = 15;
    measure("save (savePara)", runs, [&] { storage::savePara(folder, list, options); });
    PositionList loaded;
    measure("load (init)", runs, [&] { storage::init(folder, loaded, kLeft); });
    // Adds up over all 15 runs, so the printed total is 15 times the fields of one pass.
    std::size_t fields = 0;
    measure("splitLine over every line", runs, [&] {
        for (const std::string& line : list.lines()) {
            fields += splitLine(line).size();
        }
    });
    std::printf("loaded %zu lines, %zu fields split\n", loaded.size(), fields);
    fs::remove_all(dir);
    // Compares line counts only, not the text of the lines.
    return loaded.size() == list.size() ? 0 : 1;
}
