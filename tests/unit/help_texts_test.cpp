// The help texts the build writes next to the executables: code page 936 with CR LF line ends,
// holding exactly the text of their UTF-8 sources, and readable by the help window.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "help/form4.h"
#include "model/utf8.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "support/recording_views.h"

#if defined(TAPVANE_RUNTIME_DIR) && defined(TAPVANE_RESOURCES_DIR)

using namespace tapvane;

namespace {

// Removes each CR, so two texts can be compared by content while line ends are checked separately.
std::string withoutCr(std::string s) {
    std::erase(s, '\r');
    return s;
}

}  // namespace

TEST(HelpTexts, AreWrittenInCodePage936WithCrLfLineEnds) {
    for (const char* name : {Form4::kHelpFile, Form4::kHotkeyFile}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> source =
            storage::readFile(storage::joinPath(TAPVANE_RESOURCES_DIR, name));
        const std::optional<std::string> built =
            storage::readFile(storage::joinPath(TAPVANE_RUNTIME_DIR, name));
        // Stops here if either file could not be read, because both are dereferenced below.
        ASSERT_TRUE(source && built);
        ASSERT_TRUE(decodeUtf8(*source)) << "the source is kept in UTF-8";

        // Chinese text in code page 936 is made of byte pairs that do not form valid UTF-8. If it
        // decoded, the build would have copied the source unconverted.
        EXPECT_FALSE(decodeUtf8(*built)) << "the Chinese text is not code page 936";
        const std::string text = storage::decodeAnsi(*built);
        // ED B2 and ED B3 begin the UTF-8 forms of U+DC80 to U+DCFF, the lone surrogates that
        // stand for bytes without a character.
        EXPECT_EQ(text.find("\xED\xB2"), std::string::npos) << "bytes that did not decode";
        EXPECT_EQ(text.find("\xED\xB3"), std::string::npos) << "bytes that did not decode";
        EXPECT_EQ(withoutCr(text), withoutCr(*source));
        std::size_t lineEnds = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++lineEnds;
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at " << i;
            }
        }
        // Keeps the loop above from passing on a text that has hardly any lines.
        EXPECT_GT(lineEnds, 10u);
    }
}

TEST(HelpTexts, TheHelpWindowShowsThem) {
    platform::FakePlatform fake;
    tapvane::testing::ScriptedPrompts prompts;
    Form4 form(storage::ProgramFolder(TAPVANE_RUNTIME_DIR), fake.platform(), prompts, Links{},
               "Tapvane");
    form.open();
    // rfind with position 0 looks at the start only, so a result of 0 means that the text begins
    // with this heading.
    EXPECT_EQ(form.shownText().rfind("Tapvanix 使用说明\r\n", 0), 0u)
        << form.shownText().substr(0, 80);
    form.switchTextClick();
    EXPECT_EQ(form.shownText().rfind("Tapvanix 热键一览\r\n", 0), 0u)
        << form.shownText().substr(0, 80);
}

#endif
