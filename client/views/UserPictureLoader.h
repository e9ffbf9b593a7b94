#pragma once

#include <QObject>
#include <QPixmap>
#include <functional>

class Record;

// Loads a user's profile picture for a view that may show someone else by the time the
// bytes arrive (a reused cell). Each load is tied to the set-up it was started for:
// starting another load or calling cancel() makes every earlier one land nowhere.
class UserPictureLoader : public QObject
{
    Q_OBJECT

public:
    explicit UserPictureLoader(QObject* parent);

    // Whether the user has a "profilePic" to load.
    static bool hasPicture(const Record& user);
    // Loads the user's "profilePic". landed gets the decoded picture; failed runs when the
    // load fails, brings no bytes, or the bytes are not a picture. Neither runs when the
    // load has been overtaken by another, by cancel(), or by the loader's destruction.
    void load(const Record& user, std::function<void(const QPixmap&)> landed,
              std::function<void()> failed);
    void cancel();

signals:
    // A load completed, whether or not it landed.
    void finished();

private:
    quint64 generation = 0;
};
