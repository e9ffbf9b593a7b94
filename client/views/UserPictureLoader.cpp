/*
 * Fetches and decodes a user's profile picture, using a counter to tell the newest load from those
 * that load() or cancel() has overtaken.
 */
#include "views/UserPictureLoader.h"

#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QPointer>

UserPictureLoader::UserPictureLoader(QObject* parent) : QObject(parent) {}

bool UserPictureLoader::hasPicture(const Record& user)
{
    return !user.file(Key::profilePic).isNull();
}

void UserPictureLoader::load(const Record& user, std::function<void(const QPixmap&)> landed,
                             std::function<void()> failed)
{
    // Two loads in a row take, say, 1 and 2; when the first answers, its 1 no longer matches
    // generation, so only the second can land.
    const quint64 mine = ++generation;
    // Turns null if the loader is destroyed first.
    QPointer<UserPictureLoader> guard(this);
    ObjectStore::shared().loadFileData(
        user.file(Key::profilePic),
        [guard, mine, landed = std::move(landed),
         failed = std::move(failed)](const QByteArray& bytes, const StoreError& error) {
            if (!guard) {
                return;
            }
            if (mine == guard->generation) {
                QPixmap picture;
                if (!error && !bytes.isEmpty() && picture.loadFromData(bytes)) {
                    landed(picture);
                } else {
                    failed();
                }
            }
            emit guard->finished();
        });
}

void UserPictureLoader::cancel()
{
    ++generation;
}
