#pragma once

#include <QRect>
#include <QString>

#include <vector>

struct TestScreen
{
    QString name;
    QRect geometry;
};

// Replaces the screens of the offscreen platform at run time, the way a display change would.
// The platform adds new screens in the order of their names, and the first one added to an empty
// set becomes the primary. False on any other platform.
bool setOffscreenScreens(const std::vector<TestScreen> &screens);
