/*
 * Checks how MessageBoxA answers through the handler set with set_message_box_handler: the handler
 * gets caption, text and style and its result is returned, and with no handler the answer is OK.
 */
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
    std::string caption;
    std::string text;
    unsigned style = 0;
};

TEST(MessageBox, WithoutHandlerAnswersOk) {
    platform::set_message_box_handler(nullptr, nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
}

TEST(MessageBox, HandlerSeesTheBoxAndChoosesTheAnswer) {
    Shown shown;
    platform::set_message_box_handler(
        [](const char* caption, const char* text, unsigned style, void* user) {
            *static_cast<Shown*>(user) = {.caption = caption, .text = text, .style = style};
            return 2;
        },
        &shown);

    EXPECT_EQ(MessageBoxA(nullptr, "Open Registry Write", "Tovrin Gauge Error", 0x30), 2);
    EXPECT_EQ(shown.caption, "Tovrin Gauge Error");
    EXPECT_EQ(shown.text, "Open Registry Write");
    EXPECT_EQ(shown.style, 0x30u);

    // A null caption reaches the handler as "Error" and a null text as an empty one.
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_EQ(shown.text, "");
    // The handler holds the address of a local, so it must go before the test returns.
    platform::set_message_box_handler(nullptr, nullptr);
}

} // namespace
