#pragma once

#include <QString>
#include <QVariantMap>

// The outcome of a store operation: default-constructed means "no error". The code is the
// server's stable code ("invalid_credentials", "not_found", ...) or one of the client's own
// ("network", "timeout", "invalid_value", "not_configured", "unsaved_reference", and
// "clear_text" and "untrusted_server" for a store that the app will not send secrets to).
class StoreError
{
public:
    StoreError() = default;
    StoreError(QString code, QString message);
    // An answer from the server that does not have the expected shape.
    static StoreError badAnswer();

    bool isError() const;
    explicit operator bool() const { return isError(); }
    QString code() const;
    // The store's own text, for logs and developers.
    QString message() const;
    // {"error": what happened in a person's words, "code": code}; screens show
    // userInfo()["error"].
    QVariantMap userInfo() const;
    // Whether a write may have been stored although no answer said so: a try of it went
    // without an answer or found it still being written, and no later try settled it.
    bool leavesOutcomeUnknown() const { return outcomeUnknown; }
    StoreError withOutcomeUnknown() const;

private:
    QString personText() const;

    QString errorCode;
    QString errorMessage;
    bool outcomeUnknown = false;
};
