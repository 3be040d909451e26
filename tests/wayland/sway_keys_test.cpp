// The names bindings are made with, and the reader of the compositor's JSON.

#include <gtest/gtest.h>

#include "platform/sway/json.h"
#include "platform/sway/sway_keys.h"

using namespace tapvane::platform;
using namespace tapvane::platform::sway;

// Each range of codes is checked at its edges: 48 and 57 give digits while 58 gives nothing, 65
// and 90 give letters while 64 gives nothing, and 135 is F24 while 136 gives nothing. Letters come
// back in lower case, 65 as "a".
TEST(SwayKeyNames, EveryKeyTheHotkeysUseHasItsXkbName) {
    const struct {
        int vk;
        const char* name;
    } cases[] = {
        {48, "0"},        {57, "9"},        {65, "a"},       {90, "z"},        {112, "F1"},
        {121, "F10"},     {122, "F11"},     {123, "F12"},    {135, "F24"},     {20, "Caps_Lock"},
        {32, "space"},    {33, "Prior"},    {34, "Next"},    {35, "End"},      {36, "Home"},
        {37, "Left"},     {38, "Up"},       {39, "Right"},   {40, "Down"},     {27, "Escape"},
        {13, "Return"},   {9, "Tab"},       {8, "BackSpace"}, {45, "Insert"},  {46, "Delete"},
        {96, "KP_0"},     {107, "KP_Add"},
        // Codes that name no key, and the modifiers themselves, cannot be bound.
        {58, ""},         {64, ""},         {16, ""},        {17, ""},         {136, ""},
        {0, ""},          {-1, ""},         {300, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xkbKeyName(c.vk), c.name) << "vk " << c.vk;
    }
    // The two flags are Ctrl and Shift, in that order, and the prefixes come out in the same
    // order.
    EXPECT_EQ(keyCombo({114, false, false}), "F3");
    EXPECT_EQ(keyCombo({114, true, false}), "Ctrl+F3");
    EXPECT_EQ(keyCombo({33, false, true}), "Shift+Prior");
    // Shift is named as a modifier and leaves the letter in lower case: "q", not "Q".
    EXPECT_EQ(keyCombo({81, true, true}), "Ctrl+Shift+q");
    // Code 60 names no key, so the whole combination is empty rather than a bare "Ctrl+".
    EXPECT_EQ(keyCombo({60, true, false}), "");
}

TEST(SwayJson, ReadsTheCompositorsRepliesAndRefusesBrokenText) {
    const auto event = json::parse(
        R"({"change": "run", "binding": {"command": "nop tapvane:12:114:c:down",)"
        R"( "event_state_mask": ["Ctrl"], "input_code": 0, "symbol": "F3", "x": -1.5e2,)"
        R"( "ok": true, "none": null, "s": "\u4e2d\ud83d\ude00\"\\\n"}})");
    ASSERT_TRUE(event);
    const json::Value* binding = event->get("binding");
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->stringAt("command"), "nop tapvane:12:114:c:down");
    EXPECT_EQ(binding->get("event_state_mask")->array.at(0).string, "Ctrl");
    EXPECT_EQ(binding->get("x")->number, -150);
    EXPECT_TRUE(binding->isTrue("ok"));
    EXPECT_EQ(binding->stringAt("s"), "中\xF0\x9F\x98\x80\"\\\n");
    // An absent key reads as an empty string, so stringAt alone cannot tell it from an empty
    // value.
    EXPECT_EQ(binding->stringAt("missing"), "");

    const auto replies = json::parse(R"([{"success": true}, {"success": false, "error": "x"}])");
    ASSERT_TRUE(replies);
    ASSERT_EQ(replies->array.size(), 2u);
    EXPECT_TRUE(replies->array[0].isTrue("success"));
    EXPECT_FALSE(replies->array[1].isTrue("success"));

    for (const char* broken : {"", "{", R"({"a" 1})", "[1,]", R"("open)", "tru", "[1] 2",
                               R"("\x")", R"("\ud800)"}) {
        EXPECT_FALSE(json::parse(broken)) << broken;
    }
    // The brackets balance, so nesting depth is the only reason to refuse this text.
    EXPECT_FALSE(json::parse(std::string(100, '[') + std::string(100, ']')));  // too deep
}
