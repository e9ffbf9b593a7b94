#pragma once

#include <QAccessibleWidget>

class AlertView;

// An alert as an alert: named by its title, described by its message.
class AccessibleAlert : public QAccessibleWidget
{
public:
    explicit AccessibleAlert(AlertView* alert);

    QString text(QAccessible::Text kind) const override;
};
