#pragma once

#include "kit/BarButtonItem.h"

#include <QObject>
#include <QPointer>
#include <QString>

class BarButtonItem;

// What a screen shows in the navigation bar while it is on top of its stack.
// An empty title means the screen's own title.
class NavigationItem : public QObject
{
    Q_OBJECT

public:
    explicit NavigationItem(QObject* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return titleText; }

    // The item takes ownership; nullptr removes the current one.
    void setLeftBarButtonItem(BarButtonItem* item);
    BarButtonItem* leftBarButtonItem() const { return left; }
    void setRightBarButtonItem(BarButtonItem* item);
    BarButtonItem* rightBarButtonItem() const { return right; }
    // The title the NEXT screen's back button shows for this screen ("Back" if empty).
    void setBackButtonTitle(const QString& title);
    QString backButtonTitle() const { return backTitle; }
    void setHidesBackButton(bool hides);
    bool hidesBackButton() const { return hidesBack; }

signals:
    void changed();

private:
    void adopt(QPointer<BarButtonItem>& slot, BarButtonItem* item);

    QString titleText;
    QString backTitle;
    QPointer<BarButtonItem> left;
    QPointer<BarButtonItem> right;
    bool hidesBack = false;
};
