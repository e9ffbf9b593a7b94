#include "app/AppDelegate.h"

#include "app/EmbeddedStore.h"
#include "app/LogInViewController.h"
#include "app/SegueTable.h"
#include "kit/NavigationController.h"
#include "kit/Storyboard.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

AppDelegate::AppDelegate(LaunchSettings launchSettings, QObject* parent)
    : QObject(parent), settings(std::move(launchSettings))
{}

AppDelegate::~AppDelegate()
{
    delete mainWindow;
    if (embedded) {
        // The client lets go of the store before the store goes away.
        ObjectStore::shared().resetForTesting();
        embedded->stop();
    }
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap& launchOptions)
{
    if (!connectStore(launchOptions)) {
        return false;
    }
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
    showLogIn();
    // Queued: the screen whose call was refused finishes its completion first.
    connect(&ObjectStore::shared(), &ObjectStore::sessionEnded, this, &AppDelegate::returnToLogIn,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    return true;
}

bool AppDelegate::connectStore(const QVariantMap& launchOptions)
{
    const bool existed = QFileInfo::exists(settings.dataFolder);
    if (!QDir().mkpath(settings.dataFolder)) {
        error = QString("The data folder %1 could not be created.").arg(settings.dataFolder);
        return false;
    }
    if (!existed) {
        // It holds the session token and the embedded database: the user's alone.
        QFile::setPermissions(settings.dataFolder,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto url = settings.serverUrl;
    auto applicationId = settings.applicationId;
    auto clientKey = settings.clientKey;
    if (settings.usesEmbeddedStore()) {
        embedded = std::make_unique<EmbeddedStore>(settings.dataFolder);
        if (!embedded->start(&error)) {
            embedded.reset();
            return false;
        }
        url = embedded->url();
        applicationId = embedded->applicationId();
        clientKey = embedded->clientKey();
    }
    auto& store = ObjectStore::shared();
    store.enableLocalCaching();
    store.setTimeout(settings.timeout);
    store.setTransportSecurity(settings.security);
    store.configure(url, applicationId, clientKey, settings.dataFolder);
    store.recordAppOpened(launchOptions); // its outcome does not matter to start-up
    return true;
}

void AppDelegate::showLogIn()
{
    mainWindow = new Window();
    mainWindow->setWindowTitle("Quillora");
    mainWindow->setRootViewController(new NavigationController(new LogInViewController()));
    mainWindow->makeKeyAndVisible();
}

void AppDelegate::returnToLogIn()
{
    if (mainWindow) {
        mainWindow->setRootViewController(new NavigationController(new LogInViewController()));
    }
}

Window* AppDelegate::window() const
{
    return mainWindow;
}

QUrl AppDelegate::storeUrl() const
{
    return embedded ? embedded->url() : settings.serverUrl;
}
