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
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap& launchOptions);
    QString launchError() const { return error; }

    Window* window() const;
    // The in-process store, or nullptr with a hosted one.
    EmbeddedStore* embeddedStore() const { return embedded.get(); }
    QUrl storeUrl() const;

private:
    bool connectStore(const QVariantMap& launchOptions);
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
    std::unique_ptr<EmbeddedStore> embedded;
    QPointer<Window> mainWindow;
    QPointer<StoreStatusStrip> statusStrip;
    QString error;
};
