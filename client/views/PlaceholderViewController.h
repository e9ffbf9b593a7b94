#pragma once

#include "kit/ViewController.h"
#include "model/Record.h"

#include <QMap>
#include <QString>

class Label;

// Stands in for a screen whose workspace is not built yet: it names its purpose, the
// signed-in user and whatever records it was handed, and a home offers log-out, so
// every transition of the app leads somewhere a user can leave again.
class PlaceholderViewController : public ViewController
{
    Q_OBJECT

public:
    enum class Place
    {
        Home,  // root of a workspace: offers "Log out"
        Screen // reached inside a workspace: the bar's back button leaves it
    };

    explicit PlaceholderViewController(QString purpose, Place place = Place::Screen,
                                       QWidget* parent = nullptr);

    QString purpose() const { return purposeText; }
    // A record handed over by the screen that opened this one, e.g. "myClass".
    void setRecord(const QString& name, const Record& record);
    Record record(const QString& name) const { return records.value(name); }
    // What the screen shows below its purpose (tests read it).
    QString detailText() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void logOutPressed();
    void refresh();

    QString purposeText;
    Place place;
    QMap<QString, Record> records;
    Label* purposeLabel = nullptr;
    Label* detailLabel = nullptr;
};
