/*
 * Builds a title and a text block, and for a home also a log-out button. Records may be handed
 * over before or after the view loads; they are kept by name, and refresh rebuilds the whole text
 * from them and the session user. That happens on each appearance and whenever a record arrives
 * once the view is loaded.
 */
#include "views/PlaceholderViewController.h"

#include "views/Common.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Palette.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QStringList>

namespace {

// The one text that names a record to a person.
QString describe(const Record& record)
{
    // A record whose data isn't available gives an empty text before any field is read.
    if (!record.isDataAvailable()) {
        return {};
    }
    // The first key present wins, in this order, so a record with both a full name and a title
    // shows the full name; the username is the last resort.
    for (const auto& key : {Key::fullName, Key::name, Key::title}) {
        if (record.has(key)) {
            return record.text(key);
        }
    }
    return record.username();
}

} // namespace

PlaceholderViewController::PlaceholderViewController(QString purpose, Place placeOfScreen,
                                                     QWidget* parent)
    : ViewController(parent), purposeText(std::move(purpose)), place(placeOfScreen)
{}

void PlaceholderViewController::setRecord(const QString& name, const Record& record)
{
    records.insert(name, record);
    // refresh writes to detailLabel, which exists only after viewDidLoad; a record set earlier
    // shows at the next appearance.
    if (isViewLoaded()) {
        refresh();
    }
}

QString PlaceholderViewController::detailText() const
{
    return detailLabel ? detailLabel->text() : QString();
}

void PlaceholderViewController::viewDidLoad()
{
    Common::setUpNavBar(this);
    // Must follow setUpNavBar, which sets a title of its own.
    setTitle(purposeText);

    purposeLabel = new Label(purposeText, this);
    purposeLabel->setTextFont(Fonts::named("Avenir-Heavy", 24));
    purposeLabel->setTextAlignment(Qt::AlignCenter);
    purposeLabel->setGeometry(20, 120, Window::screenWidth - 40, 40);

    detailLabel = new Label(this);
    detailLabel->setTextFont(Fonts::named("Avenir-Book", 18));
    detailLabel->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    detailLabel->setNumberOfLines(0);
    detailLabel->setGeometry(20, 180, Window::screenWidth - 40, 200);

    if (place == Place::Home) {
        auto* logOut = new Button("Log out", this);
        logOut->setGeometry(100, 420, Window::screenWidth - 200, 44);
        connect(logOut, &Button::clicked, this, &PlaceholderViewController::logOutPressed);
    }
}

void PlaceholderViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    refresh();
}

void PlaceholderViewController::logOutPressed()
{
    auto& store = ObjectStore::shared();
    // Without a session user there is nothing to log out, but the segue to log-in still runs.
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void PlaceholderViewController::refresh()
{
    QStringList lines;
    const auto user = ObjectStore::shared().sessionUser();
    if (user) {
        lines << "Signed in as " + describe(user);
    }
    // Lines come in the order of the record names, since QMap sorts by key, and null records are
    // skipped.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.value()) {
            lines << it.key() + ": " + describe(it.value());
        }
    }
    lines << "This screen is on its way.";
    detailLabel->setText(lines.join('\n'));
}
