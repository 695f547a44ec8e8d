#pragma once

#include <QStringView>

#include <optional>

// What a viewer sends: "next SCALE" when it can take one more frame,
// "scale SCALE" when only the scale it wants changed (SCALE device pixels
// per dashboard pixel, put on the grid).
struct ViewerRequest {
    // Qt's painting is exact from a device pixel ratio of 1 up; a smaller
    // viewport shows the 480x320 picture shrunk by the browser.
    static constexpr double MinScale = 1.0;
    static constexpr double MaxScale = 6.0;
    // Scales are kept on a grid of this step: a browser window dragged wider
    // asks for a new scale at every pixel, and each scale kept is a picture and
    // a set of the instruments' pixmaps. A picture is at most half a step off
    // the viewer's box, which the page stretches it to: 3% at scale 1, 1% at 3.
    static constexpr double ScaleStep = 1.0 / 16;

    static double clampScale(double scale);
    // scale clamped and on the grid.
    static double gridScale(double scale);

    // The request, or nothing when the message is anything else. No allocation:
    // it runs on the GUI thread for each message.
    static std::optional<ViewerRequest> fromMessage(QStringView message);

    bool grantsFrame = false;
    double scale = MinScale;
};
