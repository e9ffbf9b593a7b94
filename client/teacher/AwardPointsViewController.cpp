/*
 * Takes a signed number of points and a reason for one class member and saves them as a points
 * entry. Pressing Save checks the form, fills `entry` and sends it with store(); success closes
 * the screen, while failure goes through notStored, which opens the form for another try. `saving`
 * blocks a second press while a write is under way, and `entry` outlives a failed attempt so that
 * a retry is the same write. The member and the student have to be set before viewDidLoad, because
 * the layout reads them.
 */
#include "teacher/AwardPointsViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/StoreRecheck.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <limits>

AwardPointsViewController::AwardPointsViewController(QWidget* parent) : ViewController(parent) {}

void AwardPointsViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Give or Take Points"));
    buildLayout();
    setBackgroundTapHandler([this] { endEditing(); });
}

// Returns no value only for text that is not a whole number. A number that is too large still
// gives a value, so showFirstProblem can tell the two mistakes apart.
std::optional<qint64> AwardPointsViewController::amountFromText(const QString& text)
{
    // ASCII digits only: other scripts' digits, separators and decimals are not read.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    // " -5 " gives -5, while "3.5", "1,000", a lone "-" and empty text give no value.
    if (!number.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool fits = false;
    const qint64 value = trimmed.toLongLong(&fits);
    // toLongLong returns 0 when the number does not fit, which would be reported as giving no
    // points. With the extreme value instead, a number of thirty digits gets the message about the
    // largest amount.
    if (!fits) {
        // Too long for any integer: as far out of range as its sign says.
        return trimmed.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                    : std::numeric_limits<qint64>::max();
    }
    return value;
}

void AwardPointsViewController::savePressed()
{
    // `saving` is tested first, so a press during a save does not bring up an alert either.
    if (saving || showFirstProblem()) {
        return;
    }
    // showFirstProblem has just returned false, so the text holds a number within the allowed
    // range and the optional can be read and narrowed to int.
    saveEntry(static_cast<int>(*amountFromText(pointsTextField->text())),
              reasonTextField->text().trimmed());
}

bool AwardPointsViewController::showFirstProblem()
{
    const QString reason = reasonTextField->text().trimmed();
    const std::optional<qint64> amount = amountFromText(pointsTextField->text());
    // Only the first problem found is shown. The missing number has to be handled first, because
    // the next two tests read the value.
    if (!amount) {
        AlertView::showOk(QStringLiteral("Enter the points as a whole number, like 3 or -5."));
    } else if (*amount == 0) {
        // Both limits are themselves allowed. They are compared separately because the smallest
        // qint64, which amountFromText can return, has no positive counterpart to take as an
        // absolute value.
        AlertView::showOk(QStringLiteral("Give or take at least 1 point."));
    } else if (*amount > largestAmount || *amount < -largestAmount) {
        AlertView::showOk(
            QStringLiteral("Give or take at most %1 points at a time.").arg(largestAmount));
    } else if (reason.isEmpty()) {
        AlertView::showOk(QStringLiteral("Please give a reason."));
    } else if (reason.toUcs4().size() > longestReason) {
        // The length is counted in code points, so an emoji that takes two units in a QString
        // counts as one character.
        AlertView::showOk(QStringLiteral("Keep the reason to %1 characters.").arg(longestReason));
    } else {
        return false;
    }
    return true;
}

void AwardPointsViewController::saveEntry(int amount, const QString& reason)
{
    endEditing();
    // The store fills in the rest (class, student, kind of move, who) and moves the balance.
    // Pressed again after an answer that never came, the entry is the same write, which the
    // store applies once; with the input changed it is a write of its own.
    if (entry.isNull() || !entry.isNew()) {
        entry = Record(Kind::PointsEntry);
    }
    // All fields are set again even on a reused entry, so what was changed in the form after a
    // failed try is what gets sent.
    entry.set(Key::member, classMember);
    entry.set(Key::amount, amount);
    entry.set(Key::title, reason);
    store(QStringLiteral("Saving..."));
}

// Sends `entry` as it stands, both for a press on Save and for the recheck after a lost answer,
// which must not read the form again.
void AwardPointsViewController::store(const QString& loadingText)
{
    saving = true;
    auto* overlay = new LoadingView(loadingText, true, view());
    overlay->startLoading();
    // The amount asked for is noted before the save, because afterwards the entry holds the amount
    // the store really moved.
    const qint64 amount = entry.integer(Key::amount);
    QPointer<AwardPointsViewController> guarded = this;
    QPointer<LoadingView> guardedOverlay = overlay;
    ObjectStore::shared().saveRecord(
        entry, [guarded, guardedOverlay, entry = entry, amount](bool ok, StoreError error) {
            // The screen or the overlay may be gone when the answer comes; there is then nothing
            // left to update.
            if (!guarded || !guardedOverlay) {
                return;
            }
            if (!ok) {
                // The form keeps what was typed, so the teacher can try again.
                guardedOverlay->disappearAndPerform([guarded, error] {
                    if (guarded) {
                        guarded->notStored(error);
                    }
                });
                return;
            }
            // The entry as stored: its amount is what the balance really moved.
            const qint64 moved = entry.integer(Key::amount);
            // `saving` stays true on this path, so a press while the screen is closing does not
            // start another save.
            guardedOverlay->displayDoneAndPopToViewController([guarded, amount, moved] {
                if (!guarded) {
                    return;
                }
                // Only a taking can be cut short: with -5 asked and 3 points left, moved is -3 and
                // the teacher is told before the screen closes.
                if (amount < 0 && moved != amount) {
                    guarded->tellWhatWasTaken(static_cast<int>(amount), moved);
                }
                if (guarded->navigationController()) {
                    guarded->navigationController()->popViewControllerAnimated(true);
                }
            });
        });
}

void AwardPointsViewController::notStored(const StoreError& error)
{
    // Cleared first, so the form can be sent again and the recheck below finds no save under way.
    saving = false;
    FailureAlert::showWriteFailure(QStringLiteral("Points not saved"), error,
                                   QStringLiteral("the points were saved"));
    if (error.leavesOutcomeUnknown()) {
        // Sent again under its key, the entry moves the balance once, and the answer says so.
        StoreRecheck::whenAnswering(this, [this] {
            // By the time the store answers, the teacher may have pressed Save again, or the entry
            // may already be stored; in both cases nothing more is sent.
            if (!saving && entry.isNew()) {
                store(QStringLiteral("Checking..."));
            }
        });
    }
}

// Both numbers are negative or zero, hence the minus signs. Asked -5 and taken -3 reads "Only 3
// points taken" and "had 3 points, not 5".
void AwardPointsViewController::tellWhatWasTaken(int asked, qint64 taken) const
{
    const QString name = Common::getFirstNameFromFullName(student.text(Key::fullName));
    if (taken == 0) {
        AlertView::showOk(QStringLiteral("No points taken"),
                          QStringLiteral("%1 had no points left to take.").arg(name));
        return;
    }
    AlertView::showOk(QStringLiteral("Only %1 points taken").arg(-taken),
                      QStringLiteral("%1 had %2 points, not %3: the points stop at 0.")
                          .arg(name)
                          .arg(-taken)
                          .arg(-asked));
}

void AwardPointsViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);

    balanceLabel = new Label(this);
    balanceLabel->setNumberOfLines(0);
    balanceLabel->setTextAlignment(Qt::AlignCenter);
    balanceLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    const QString name = Common::getFirstNameFromFullName(student.text(Key::fullName));
    const Record theClass = classMember.reference(Key::theClass);
    QString where;
    // The class is named only when its data is loaded; otherwise the sentence simply ends after
    // the points.
    if (!theClass.isNull() && theClass.isDataAvailable()) {
        where = QStringLiteral(" in ") + theClass.text(Key::name);
    }
    // The balance is written once, when the layout is built, from the membership as it was then.
    balanceLabel->setText(QStringLiteral("%1 has %2 points%3.")
                              .arg(name)
                              .arg(classMember.integer(Key::pointsEarned))
                              .arg(where));

    pointsTextField = new TextField(this);
    pointsTextField->setPlaceholder(QStringLiteral("Points: 3 to give, -5 to take"));
    reasonTextField = new TextField(this);
    reasonTextField->setPlaceholder(QStringLiteral("Reason, e.g. Helped a classmate"));
    column->addWidget(balanceLabel);
    for (TextField* field : {pointsTextField, reasonTextField}) {
        field->setFixedHeight(40);
        column->addWidget(field);
    }
    saveButton = new Button(QStringLiteral("Save"), this);
    connect(saveButton, &Button::clicked, this, [this] { savePressed(); });
    setDefaultButton(saveButton);
    column->addSpacing(12);
    column->addWidget(saveButton);
    column->addStretch(1);
}
