#pragma once

#include "TestServer.h"
#include "model/HandleAccess.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

// People with and without profile pictures in a real store. Pictures are fetched through
// the network: the users are read back after the client has started afresh, so no bytes
// are left in memory from the upload.
class PictureUsers
{
public:
    static QByteArray png(const QColor& colour)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Signs up a user with that full name and, when bytes are given, a stored "profilePic".
    void add(const QString& email, const QString& fullName, const QByteArray& bytes = {})
    {
        Record user = server.signUp(email, "pass-word-1", {{Key::fullName, fullName}});
        if (!bytes.isEmpty()) {
            StoredFile file(FileName::profilePic, bytes);
            bool saved = false;
            bool finished = false;
            ObjectStore::shared().saveFile(file, [&](bool ok, const StoreError&) {
                saved = ok;
                finished = true;
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, TestServer::waitMs));
            ASSERT_TRUE(saved);
            user.set(Key::profilePic, file);
            server.save(user);
        }
        emails.append(email);
    }

    // Starts the client afresh and reads the user back from the store.
    Record fetch(const QString& email)
    {
        if (!restarted) {
            server.restartClient();
            restarted = true;
        }
        const QList<Record> found =
            server.findAll(Query::userQuery().whereEqual(Key::username, email));
        EXPECT_EQ(found.size(), 1) << email.toStdString();
        return found.value(0);
    }

    // A user whose "profilePic" refers to a file the store does not have.
    static Record withMissingPicture(const QString& fullName)
    {
        Record user(Kind::User);
        user.set(Key::fullName, fullName);
        StoredFile missing(FileName::profilePic, {});
        HandleAccess::data(missing)->id = QStringLiteral("no-such-file");
        user.set(Key::profilePic, missing);
        return user;
    }

    // The cells are tested on their own: the people need not share a class.
    TestServer server{TestServer::Rules::Open};
    QStringList emails;
    bool restarted = false;
};
