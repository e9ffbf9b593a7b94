#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

// Makes a view grow and shrink with its container, by the same amounts in both
// directions, as a view with a flexible width and height does. The view starts at the
// size it was given (the screen's) whatever its container's size is; only later changes
// of the container carry over.
class ContainerStretch : public QObject
{
    Q_OBJECT

public:
    explicit ContainerStretch(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* newContainer);

    QWidget* view;
    QPointer<QWidget> container;
    QSize containerSize;
};
