#pragma once

#include <QPointer>
#include <QWidget>

class Button;
class Label;
class QTimer;

// The strip along the window's foot while the app holds a session that the store could not
// confirm because it did not answer: says so, and asks the store again by itself (soon at
// first, then less often) and at once on "Try Now". It tells when the store answers; what the
// answer means for the session is the app's to decide.
class StoreStatusStrip : public QWidget
{
    Q_OBJECT

public:
    static inline const QString unreachableText =
        QStringLiteral("The school's server did not answer. Trying again…");
    static inline const QString checkingText =
        QStringLiteral("Trying to reach the school's server…");
    // The first pause before asking again, doubled after each silence up to the longest.
    static constexpr double firstPauseSeconds = 2.0;
    static constexpr double longestPauseSeconds = 30.0;

    explicit StoreStatusStrip(QWidget* parent = nullptr);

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

    QPointer<QTimer> next;
    double pause = firstPauseSeconds;
    bool asking = false;
};
