#pragma once

#include "app/LaunchSettings.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class EmbeddedStore;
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
    void showLogIn();
    // A session the server refused as ended: back to the log-in screen, whatever shows.
    void returnToLogIn();

    LaunchSettings settings;
    std::unique_ptr<EmbeddedStore> embedded;
    QPointer<Window> mainWindow;
    QString error;
};
