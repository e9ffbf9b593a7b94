/*
 * Carries the result of a store operation as a value in which an empty code is the sole sign of
 * success. The code drives everything else: isError() tests it, and userInfo() looks up the
 * sentence a person reads by it, while the message stays apart as the developers' text. No method
 * changes an existing error; marking one as unsettled yields a copy.
 */
#include "model/StoreError.h"

#include <QHash>
#include <utility>

// A message alone does not make an error: with an empty code the object still tests as success.
StoreError::StoreError(QString code, QString message)
    : errorCode(std::move(code)), errorMessage(std::move(message))
{}

StoreError StoreError::badAnswer()
{
    // This code has no entry in personText(), so a person reads the general sentence there.
    return StoreError(QStringLiteral("bad_answer"),
                      QStringLiteral("The store sent an answer that cannot be read."));
}

StoreError StoreError::withOutcomeUnknown() const
{
    StoreError error = *this;
    // Taken from isError() rather than set to true, so a success passed through here stays
    // settled.
    error.outcomeUnknown = isError();
    return error;
}

bool StoreError::isError() const
{
    return !errorCode.isEmpty();
}

QString StoreError::code() const
{
    return errorCode;
}

QString StoreError::message() const
{
    return errorMessage;
}

QString StoreError::personText() const
{
    // The store's own messages are written for developers ("\"fullName\" does not hold
    // text"); a person reads what happened and what to do.
    static const QHash<QString, QString> texts{
        {QStringLiteral("network"),
         QStringLiteral(
             "The school's server did not answer. Check your connection and try again.")},
        {QStringLiteral("timeout"),
         QStringLiteral("The school's server did not answer in time. Try again.")},
        {QStringLiteral("clear_text"),
         QStringLiteral("This server address is not secure (http://), so your password and session "
                        "were not sent to it. Use the https:// address your school gives you.")},
        {QStringLiteral("untrusted_server"),
         QStringLiteral("The school's server could not be confirmed as genuine, so nothing was "
                        "sent. Check the server address, or ask your school for its "
                        "certificate.")},
        {QStringLiteral("username_taken"), QStringLiteral("That e-mail is already taken.")},
        {QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect e-mail or password.")},
        {QStringLiteral("invalid_session"),
         QStringLiteral("Your session has ended. Please log in again.")},
        {QStringLiteral("too_large"), QStringLiteral("That is too large to store.")},
        {QStringLiteral("conflict"),
         QStringLiteral("This changed meanwhile, maybe on another device. Nothing was stored; "
                        "try again.")},
        {QStringLiteral("unavailable"),
         QStringLiteral("The school's server is busy right now. Try again in a moment.")},
        {QStringLiteral("idempotency_key_reused"),
         QStringLiteral("This was sent again with other content, so nothing new was stored. "
                        "Try again.")},
        {QStringLiteral("too_many_requests"),
         QStringLiteral("Too many tries. Wait a moment and try again.")},
        {QStringLiteral("forbidden"), QStringLiteral("You are not allowed to do that.")},
        {QStringLiteral("not_found"), QStringLiteral("That is no longer there.")},
    };
    // A code without an entry, such as "not_configured", gets this general sentence, so a new code
    // works before it has a text of its own.
    return texts.value(errorCode,
                       QStringLiteral("The school's server could not do that. Try again."));
}

QVariantMap StoreError::userInfo() const
{
    // Without this return a success would be reported as a failure, because the empty code also
    // falls to the general sentence in personText().
    if (!isError()) {
        return {};
    }
    return {{QStringLiteral("error"), personText()}, {QStringLiteral("code"), errorCode}};
}
