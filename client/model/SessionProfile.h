#pragma once

#include <QString>

class Record;

// Who the kept session belongs to: the user's id, e-mail, full name and role, kept beside the
// session token in the data folder. Only the store can confirm a session; when it cannot be
// reached at start-up, this is what lets the app open the home of the user's role, named as
// the user is, instead of asking for a log-in that cannot succeed either. A profile counts only
// with the token it was kept with, so another account's session never finds it.
class SessionProfile
{
public:
    QString objectId;
    QString username;
    QString fullName;
    QString role;

    bool isNull() const { return objectId.isEmpty(); }

    // Keeps user's profile with role for the session token the data folder keeps now; false
    // when there is no kept token (nothing to tie it to) or the file cannot be written.
    static bool keep(const QString& dataFolder, const Record& user, const QString& role);
    // The profile kept with the token the data folder keeps now, or a null one.
    static SessionProfile kept(const QString& dataFolder);
    static void forget(const QString& dataFolder);
};
