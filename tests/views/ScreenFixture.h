#pragma once

#include "kit/Timing.h"
#include "kit/Window.h"

#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// A shown, phone-sized white view for a component to sit in, with the app's timers run
// 100 times faster so that 0.5 s growths and 2.0 s holds take milliseconds.
class ScreenFixture : public ::testing::Test
{
protected:
    static constexpr double testSpeed = 100.0;
    // Tests that look at a component during its 2.0 s hold: 0.4 s of real time.
    static constexpr double holdObservingSpeed = 5.0;

    void SetUp() override
    {
        Timing::setSpeed(testSpeed);
        screen = std::make_unique<QWidget>();
        screen->setGeometry(Window::screenBounds());
        screen->setAutoFillBackground(true);
        QPalette colors = screen->palette();
        colors.setColor(QPalette::Window, Qt::white);
        screen->setPalette(colors);
        screen->show();
    }

    void TearDown() override
    {
        screen.reset();
        Timing::setSpeed(1.0);
    }

    // A position given in points may fall on half a pixel; components round it to one.
    static void expectNear(int actual, double points, const char* what)
    {
        EXPECT_LE(std::abs(actual - points), 0.5) << what << ": " << actual << " vs " << points;
    }

    // Real milliseconds that a span of app time must at least take (timers may fire a
    // little early, never much).
    static qint64 atLeastMilliseconds(double seconds)
    {
        return static_cast<qint64>(Timing::scaledMilliseconds(seconds) * 0.9);
    }

    std::unique_ptr<QWidget> screen;
};
