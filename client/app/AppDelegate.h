#pragma once

#include "app/LaunchSettings.h"
#include "model/EventStream.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class EmbeddedStore;
class StoreStatusStrip;
class ViewController;
class Window;

// Starts the app: connects the store client to the store (the hosted one, or one run
// in-process), registers the transitions and shows the log-in screen in the window.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(LaunchSettings settings, QObject* parent = nullptr);
    ~AppDelegate() override;

    // False, with launchError() saying why, when the store cannot be reached or started.
    // Without a kept session the embedded store starts after the window's first frame, in
    // the background (nothing on the log-in screen needs it before someone types); should it
    // fail then, launchFailed says why.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap& launchOptions);
    QString launchError() const { return error; }

    Window* window() const;
    // The in-process store, or nullptr with a hosted one.
    EmbeddedStore* embeddedStore() const { return embedded.get(); }
    QUrl storeUrl() const;
    // Whether the store client is connected to the store (the embedded one started).
    bool storeConnected() const { return clientConnected; }

signals:
    void launchFailed(const QString& reason);

private:
    bool connectStore();
    // Connects the store client to the store, once the store serves.
    void connectClient();
    void embeddedStoreStarted(const QString& failure);
    // Configures the store client, which restores the kept session if the store confirms it.
    void configureStore();
    void showLogIn();
    // A session is kept but the store did not answer to confirm it: the home of the kept
    // role, with the strip that says so and asks again.
    bool sessionUnconfirmed() const;
    void openUnconfirmedSession();
    ViewController* unconfirmedHome() const;
    // The store answered the strip: asks it to confirm the kept session.
    void confirmKeptSession();
    void homeOpened(const QString& role);
    void logInShown();
    void removeStatusStrip();
    // A session the server refused as ended: back to the log-in screen, whatever shows.
    void returnToLogIn();
    // The thin offline bar while the session's stream of changes is lost, unless the strip
    // of an unconfirmed session shows already.
    void streamStatusChanged(EventStream::Status status);

    LaunchSettings settings;
    QVariantMap launchOptions;
    std::unique_ptr<EmbeddedStore> embedded;
    bool startsAfterFirstFrame = false;
    bool clientConnected = false;
    QPointer<Window> mainWindow;
    QPointer<StoreStatusStrip> statusStrip;
    QString error;
};
