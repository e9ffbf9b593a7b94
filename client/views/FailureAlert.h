#pragma once

#include <QString>

class StoreError;

// Tells a person that a change was not stored and why, in a person's words (no connection,
// no answer in time, refused), or that the store did not answer and may have stored it. The
// screen stays as it was, so the same button tries again: the same write, which the store
// applies once.
class FailureAlert
{
public:
    FailureAlert() = delete;

    // The one row a list shows when its load failed, so that it never looks empty; a tap on
    // it loads the list again.
    static inline const QString retryRowText =
        QStringLiteral("Couldn't load this list. Tap to try again.");

    static inline const QString unknownOutcomeTitle = QStringLiteral("Not confirmed yet");

    static QString reason(const StoreError& error);
    static void show(const QString& title, const StoreError& error);
    // The words for a change whose answer never came: `whether` names what may have happened
    // ("the reward was saved").
    static QString unknownOutcome(const QString& whether);
    // The title and the text of a failed change: why it was not stored, or, when the store may
    // have stored it, that this is not known yet.
    static QString writeFailureTitle(const QString& title, const StoreError& error);
    static QString writeFailureText(const StoreError& error, const QString& whether);
    // Shows them; after an unknown outcome the screen checks again (StoreRecheck).
    static void showWriteFailure(const QString& title, const StoreError& error,
                                 const QString& whether);
};
