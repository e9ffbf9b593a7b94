#pragma once

#include <QString>

class StoreError;

// Tells a person that a change was not stored and why, in a person's words (no connection,
// no answer in time, refused). The screen stays as it was, so the same button tries again.
class FailureAlert
{
public:
    FailureAlert() = delete;

    // The one row a list shows when its load failed, so that it never looks empty; a tap on
    // it loads the list again.
    static inline const QString retryRowText =
        QStringLiteral("Couldn't load this list. Tap to try again.");

    static QString reason(const StoreError& error);
    static void show(const QString& title, const StoreError& error);
};
