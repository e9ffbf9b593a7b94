#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

class BarButtonItem;
class Button;
class Label;
class NavigationItem;

// The 44-point bar at the top of a navigation stack: back button, title, left and
// right items of the top screen's NavigationItem.
class NavigationBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 44;

    explicit NavigationBar(QWidget* parent = nullptr);

    void setBarTintColor(const QColor& color); // the bar's background
    QColor barTintColor() const { return barColor; }
    void setTintColor(const QColor& color); // the bar button items' colour
    QColor tintColor() const { return tint; }
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent; }
    void setTitleFont(const QFont& font);
    QFont titleFont() const { return titleFontValue; }
    void setTitleColor(const QColor& color);
    QColor titleColor() const { return titleColorValue; }

    // What the bar shows now (tests read these).
    QString title() const;
    Label* titleLabel() const { return titleView; }
    // nullptr when that slot is empty.
    QWidget* backButton() const;
    QWidget* leftButton() const;
    QWidget* rightButton() const;

    // Shows a screen's item under title; backTitle empty means no back button.
    void showItem(NavigationItem* item, const QString& title, const QString& backTitle);

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QWidget* widgetFor(BarButtonItem* barItem);
    void layoutContent();

    QColor barColor;
    QColor tint;
    bool translucent = true;
    QFont titleFontValue;
    QColor titleColorValue;
    Label* titleView;
    Button* back;
    QPointer<NavigationItem> item;
    QString titleText;
    QString backTitle;
    QList<QPointer<QWidget>> madeButtons; // buttons the bar made for titled items
    QPointer<QWidget> leftWidget;
    QPointer<QWidget> rightWidget;
};
