#pragma once

#include <QAccessibleWidget>

class Label;

// A Label as a static text: its accessible name is its text, unless the screen named it.
class AccessibleLabel : public QAccessibleWidget
{
public:
    explicit AccessibleLabel(Label* label);

    QString text(QAccessible::Text kind) const override;
};
