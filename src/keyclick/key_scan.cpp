/*
 * Builds the result for one table key from the key states passed in, keeping nothing between
 * calls.
 */
#include "keyclick/key_scan.h"

#include "model/position_line.h"

namespace tapvane {

ScannedKey scanKey(std::string_view keyName, bool keyDown, bool ctrlDown, bool shiftDown) {
    if (!keyDown) {
        return {};
    }
    return {hotkeyName(ctrlDown, shiftDown, keyName), ctrlDown, shiftDown};
}

}  // namespace tapvane
