#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    // The tests draw offscreen, never on the desktop of whoever runs them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
