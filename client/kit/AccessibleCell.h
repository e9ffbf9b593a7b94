#pragma once

#include <QAccessibleWidget>
#include <functional>

// A table row or grid item as a list item: named by the texts its labels show (main text,
// then detail), unless the screen named it, and pressed like a tap.
class AccessibleCell : public QAccessibleWidget
{
public:
    AccessibleCell(QWidget* cell, std::function<void()> tap);

    QString text(QAccessible::Text kind) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    std::function<void()> tap;
};
