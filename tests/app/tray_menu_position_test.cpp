#include "app/tray_menu_position.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayMenuPosition, BesideTheIconOrTheBestGuessOfIt)
{
    const QRect screen(0, 0, 1440, 900);
    const QSize menu(200, 120);
    struct Case
    {
        const char *name;
        QRect icon;
        QRect available;
        QPoint pointer;
        QPoint expected;
    } cases[] = {
        // A tray at the right end of a bottom panel: above the icon, pushed in from the edge.
        {"bottom panel", {1410, 873, 24, 24}, {0, 0, 1440, 870}, {1, 1}, {1240, 753}},
        {"top panel", {1300, 2, 24, 24}, {0, 28, 1440, 872}, {1, 1}, {1240, 26}},
        {"left panel", {4, 500, 24, 24}, {32, 0, 1408, 900}, {1, 1}, {28, 500}},
        {"right panel, near the bottom",
         {1412, 860, 24, 24},
         {0, 0, 1408, 900},
         {1, 1},
         {1212, 780}},
        // A tray whose icon has no known place: the pointer on the panel is the click.
        {"unknown icon, pointer on the panel", {}, {0, 0, 1440, 856}, {1230, 877}, {1230, 757}},
        // The pointer inside the available area is stale: the far end of the panel instead.
        {"unknown icon, stale pointer", {}, {0, 0, 1440, 856}, {601, 420}, {1240, 736}},
        {"unknown icon, stale pointer, top panel", {}, {0, 30, 1440, 870}, {601, 420}, {1240, 30}},
        {"unknown icon, no panel", {}, screen, {700, 500}, {700, 380}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trayMenuPosition(c.icon, menu, screen, c.available, c.pointer), c.expected)
            << c.name;
}

TEST(TrayMenuPosition, StaysOnAScreenLeftOfThePrimary)
{
    const QRect screen(-1280, 0, 1280, 1024);
    EXPECT_EQ(
        trayMenuPosition({-30, 1000, 24, 24}, {200, 120}, screen, {-1280, 0, 1280, 996}, {0, 0}),
        QPoint(-200, 880));
}

} // namespace
