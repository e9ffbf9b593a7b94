#include "app/AppDelegate.h"

#include "app/EmbeddedStore.h"
#include "app/LogInViewController.h"
#include "app/SegueTable.h"
#include "app/StoreStatusStrip.h"
#include "kit/FirstFrame.h"
#include "kit/NavigationController.h"
#include "kit/Storyboard.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/SessionFile.h"
#include "model/SessionProfile.h"
#include "parent/ParentHomeViewController.h"
#include "student/StudentHomeViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/ChangeNotifications.h"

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

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap& options)
{
    launchOptions = options;
    if (!connectStore()) {
        return false;
    }
    Storyboard::main().clear();
    // The table outlives this delegate: what it calls back checks that the delegate is there.
    QPointer<AppDelegate> self(this);
    SegueTable::SessionHooks hooks;
    hooks.homeOpened = [self](const QString& role) {
        if (self) {
            self->homeOpened(role);
        }
    };
    hooks.logInShown = [self] {
        if (self) {
            self->logInShown();
        }
    };
    SegueTable::registerAll(Storyboard::main(), hooks);
    new ChangeNotifications(QDir(settings.dataFolder).filePath(QStringLiteral("settings.ini")),
                            this);
    showLogIn();
    if (startsAfterFirstFrame) {
        FirstFrame::then([self](QWidget*) {
            if (self && self->embedded) {
                self->embedded->startInBackground(self, [self](const QString& failure) {
                    if (self) {
                        self->embeddedStoreStarted(failure);
                    }
                });
            }
        });
    }
    // Queued: the screen whose call was refused finishes its completion first.
    connect(&ObjectStore::shared(), &ObjectStore::sessionEnded, this, &AppDelegate::returnToLogIn,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&ObjectStore::shared(), &ObjectStore::streamStatusChanged, this,
            &AppDelegate::streamStatusChanged, Qt::UniqueConnection);
    if (sessionUnconfirmed()) {
        openUnconfirmedSession();
    }
    return true;
}

bool AppDelegate::connectStore()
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
    if (settings.usesEmbeddedStore()) {
        embedded = std::make_unique<EmbeddedStore>(settings.dataFolder);
        if (!embedded->prepare(&error)) {
            embedded.reset();
            return false;
        }
        // A kept session opens its home at once, which reads the store: it starts first.
        startsAfterFirstFrame = SessionFile(settings.dataFolder).read().isEmpty();
        if (startsAfterFirstFrame) {
            return true;
        }
        if (!embedded->serve(&error)) {
            embedded.reset();
            return false;
        }
    }
    connectClient();
    return true;
}

void AppDelegate::connectClient()
{
    auto& store = ObjectStore::shared();
    store.enableLocalCaching();
    store.setTimeout(settings.timeout);
    store.setTransportSecurity(settings.security);
    configureStore();
    store.recordAppOpened(launchOptions); // its outcome does not matter to start-up
    clientConnected = true;
}

void AppDelegate::embeddedStoreStarted(const QString& failure)
{
    if (!failure.isEmpty()) {
        error = failure;
        emit launchFailed(failure);
        return;
    }
    connectClient();
}

void AppDelegate::configureStore()
{
    if (embedded) {
        ObjectStore::shared().configure(embedded->url(), embedded->applicationId(),
                                        embedded->clientKey(), settings.dataFolder);
    } else {
        ObjectStore::shared().configure(settings.serverUrl, settings.applicationId,
                                        settings.clientKey, settings.dataFolder);
    }
}

void AppDelegate::showLogIn()
{
    mainWindow = new Window();
    mainWindow->setWindowTitle("Quillora");
    mainWindow->setRootViewController(new NavigationController(new LogInViewController()));
    mainWindow->makeKeyAndVisible();
}

bool AppDelegate::sessionUnconfirmed() const
{
    // The store removes a token it refused; one still kept without a session user is one the
    // store did not answer for.
    return !ObjectStore::shared().sessionUser() &&
           !SessionFile(settings.dataFolder).read().isEmpty();
}

void AppDelegate::openUnconfirmedSession()
{
    // Log-in stays underneath, as at every start: log-out and a refused session go back to it.
    if (auto* home = unconfirmedHome()) {
        mainWindow->presentViewController(new NavigationController(home), false);
    }
    statusStrip = new StoreStatusStrip();
    // Queued: the session is confirmed after the answer's completion has ended.
    connect(statusStrip, &StoreStatusStrip::storeAnswered, this, &AppDelegate::confirmKeptSession,
            Qt::QueuedConnection);
    mainWindow->setStatusStrip(statusStrip);
}

ViewController* AppDelegate::unconfirmedHome() const
{
    // Without a kept profile (a session kept by an older version, or one that never reached
    // a home) the role is not known: log-in shows, with the strip, until the store answers.
    const SessionProfile profile = SessionProfile::kept(settings.dataFolder);
    if (profile.role == Role::Teacher) {
        auto* home = new TeacherHomeViewController();
        home->keptUser = profile;
        return home;
    }
    if (profile.role == Role::Student) {
        auto* home = new StudentHomeViewController();
        home->keptUser = profile;
        return home;
    }
    if (profile.role == Role::Parent) {
        auto* home = new ParentHomeViewController();
        home->keptUser = profile;
        return home;
    }
    return nullptr;
}

void AppDelegate::confirmKeptSession()
{
    if (!statusStrip) {
        return;
    }
    // Starts the client afresh over the kept token: the screens shown so far asked without a
    // session, and are replaced by what a start with the store answering shows.
    configureStore();
    if (sessionUnconfirmed()) {
        statusStrip->keepTrying(); // silent again before it confirmed anything
        return;
    }
    removeStatusStrip();
    if (!ObjectStore::shared().sessionUser()) {
        SessionProfile::forget(settings.dataFolder); // the store ended the session meanwhile
    }
    // Log-in sends a confirmed session on to its home at once.
    returnToLogIn();
}

void AppDelegate::homeOpened(const QString& role)
{
    const Record user = ObjectStore::shared().sessionUser();
    if (!user) {
        return;
    }
    SessionProfile::keep(settings.dataFolder, user, role);
    // A log-in that reached a home was answered by the store.
    removeStatusStrip();
}

void AppDelegate::logInShown()
{
    if (!statusStrip || statusStrip->cause() != StoreStatusStrip::Cause::Unconfirmed) {
        return;
    }
    // A log-out from a session the store never confirmed: the store cannot be told, but the
    // kept token must go, or the next answer would log the user back in.
    removeStatusStrip();
    SessionFile(settings.dataFolder).remove();
    SessionProfile::forget(settings.dataFolder);
}

void AppDelegate::removeStatusStrip()
{
    if (mainWindow && statusStrip) {
        mainWindow->setStatusStrip(nullptr);
    }
    statusStrip = nullptr;
}

void AppDelegate::returnToLogIn()
{
    if (mainWindow) {
        mainWindow->setRootViewController(new NavigationController(new LogInViewController()));
    }
}

void AppDelegate::streamStatusChanged(EventStream::Status status)
{
    if (!mainWindow ||
        (statusStrip && statusStrip->cause() == StoreStatusStrip::Cause::Unconfirmed)) {
        return;
    }
    if (status == EventStream::Status::Offline) {
        if (!statusStrip) {
            statusStrip = new StoreStatusStrip(StoreStatusStrip::Cause::Offline);
            mainWindow->setStatusStrip(statusStrip);
        }
        return;
    }
    if (status == EventStream::Status::Online || status == EventStream::Status::Stopped) {
        removeStatusStrip();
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
