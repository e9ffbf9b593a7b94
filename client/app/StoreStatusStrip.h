#pragma once

#include <QPointer>
#include <QWidget>

class Button;
class Label;
class QTimer;

// The strip along the window's foot that says the store is out of reach. While the app holds
// a session that the store could not confirm because it did not answer, it says so, and asks
// the store again by itself (soon at first, then less often) and at once on "Try Now"; it
// tells when the store answers, and what the answer means for the session is the app's to
// decide. While a signed-in session's stream of changes is lost it is a thin bar that only
// says so: the stream comes back by itself.
class StoreStatusStrip : public QWidget
{
    Q_OBJECT

public:
    static inline const QString unreachableText =
        QStringLiteral("The school's server did not answer. Trying again…");
    static inline const QString checkingText =
        QStringLiteral("Trying to reach the school's server…");
    static inline const QString offlineText =
        QStringLiteral("Offline — changes will show when you're back");

    enum class Cause
    {
        Unconfirmed, // the kept session waits for the store
        Offline      // the session's changes do not reach the app
    };
    // The first pause before asking again, doubled after each silence up to the longest.
    static constexpr double firstPauseSeconds = 2.0;
    static constexpr double longestPauseSeconds = 30.0;

    explicit StoreStatusStrip(Cause cause = Cause::Unconfirmed, QWidget* parent = nullptr);

    Cause cause() const { return shown; }

    // Asks the store now (unless a question is out already).
    void tryAgain();
    // After an answer that still settled nothing: waits, then asks again.
    void keepTrying();

    Label* messageLabel = nullptr;
    Button* tryNowButton = nullptr;

    QSize sizeHint() const override;

signals:
    void storeAnswered();

private:
    void scheduleNext();

    Cause shown;
    QPointer<QTimer> next;
    double pause = firstPauseSeconds;
    bool asking = false;
};
