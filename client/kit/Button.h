#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMap>
#include <QPixmap>

// A tappable control with a title, colours and images per state. clicked() is the
// touch-up-inside action. Tab reaches it (a tap never takes the focus from a field);
// while Tab has it, it shows a ring in its title colour and Return or Space press it.
class Button : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Type
    {
        System,
        Custom
    };
    enum class State
    {
        Normal,
        Highlighted,
        Selected,
        Disabled
    };

    explicit Button(Type type = Type::System, QWidget* parent = nullptr);
    explicit Button(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title, State state = State::Normal);
    QString title(State state = State::Normal) const;
    QString currentTitle() const;
    void setTitleColor(const QColor& color, State state = State::Normal);
    QColor titleColor(State state = State::Normal) const;
    QColor currentTitleColor() const;
    void setTitleFont(const QFont& font);
    QFont titleFont() const { return fontValue; }

    void setImage(const QPixmap& image, State state = State::Normal);
    QPixmap currentImage() const;
    void setBackgroundImage(const QPixmap& image, State state = State::Normal);
    QPixmap currentBackgroundImage() const;

    // The selected state (a toggle the screen manages; taps do not change it).
    void setSelected(bool selected);
    bool isSelected() const { return selected; }
    State state() const;

    void setTag(int tag) { tagValue = tag; }
    int tag() const { return tagValue; }

    QSize sizeHint() const override;
    // Whether the keyboard's focus is shown on it (reached by Tab).
    bool showsFocusRing() const { return showsFocus; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    template <typename T> T forState(const QMap<State, T>& values, State state) const;

    Type type;
    QMap<State, QString> titles;
    QMap<State, QColor> titleColors;
    QMap<State, QPixmap> images;
    QMap<State, QPixmap> backgroundImages;
    QFont fontValue;
    bool selected = false;
    int tagValue = 0;
    bool showsFocus = false;
};
