#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

// The look of any widget's rectangle: background, border and rounded corners, drawn
// around the widget's own painting. Layer::of(widget) creates it on first use; the
// layer belongs to the widget.
class Layer : public QObject
{
    Q_OBJECT

public:
    static Layer* of(QWidget* widget);
    // The widget's layer, or nullptr when none was made.
    static Layer* find(const QWidget* widget);

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background; }
    void setBorderColor(const QColor& color);
    QColor borderColor() const { return border; }
    void setBorderWidth(double width);
    double borderWidth() const { return borderW; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return radius; }
    // Clips the widget and its children to the (rounded) bounds.
    void setMasksToBounds(bool masks);
    bool masksToBounds() const { return masks; }

    QWidget* widget() const { return target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Layer(QWidget* widget);
    void paintBelow();
    void paintAbove();
    void updateMask();

    QWidget* target;
    QColor background{0, 0, 0, 0};
    QColor border{0, 0, 0};
    double borderW = 0;
    double radius = 0;
    bool masks = false;
};
