#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// A button of the navigation bar: a title with an action, or a custom widget (for
// example a 30 x 30 Button with a background image).
class BarButtonItem : public QObject
{
    Q_OBJECT

public:
    enum class SystemItem
    {
        Add,
        Done,
        Cancel,
        Edit,
        Save
    };

    BarButtonItem(const QString& title, std::function<void()> action, QObject* parent = nullptr);
    BarButtonItem(SystemItem item, std::function<void()> action, QObject* parent = nullptr);
    // The bar shows customView as it is; its own signals do the work.
    explicit BarButtonItem(QWidget* customView, QObject* parent = nullptr);
    ~BarButtonItem() override;

    QString title() const { return titleText; }
    void setTitle(const QString& title);
    QWidget* customView() const { return custom; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }

    // Runs the action (the bar calls this on a tap).
    void trigger();

signals:
    void changed();

private:
    QString titleText;
    std::function<void()> action;
    QPointer<QWidget> custom;
    bool enabled = true;
};
