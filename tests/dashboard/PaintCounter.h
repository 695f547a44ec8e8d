#pragma once

#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    int paints = 0;
    explicit PaintCounter(std::initializer_list<QWidget*> widgets = {}) {
        for (QWidget* w : widgets) w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Long enough for a repaint that was asked for to go out: the frame clock
// sends one within a frame.
inline void letFramesGo() { QTest::qWait(60); }

// Shows the widget with nothing left to paint.
inline bool showSettled(QWidget& widget) {
    widget.show();
    const bool exposed = QTest::qWaitForWindowExposed(&widget, 5000);
    letFramesGo();
    return exposed;
}
