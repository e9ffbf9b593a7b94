#pragma once

#include "model/StoreError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ChangeWatch;
class ViewController;

// How a screen's list is loaded and kept up to date: a first load shows the loading row until
// it answers, and one that failed leaves the retry row, which loads again when tapped; a
// change the store tells of a kind the list shows, or a reload the store asks for, loads it
// again while it keeps showing (see ChangeWatch). Only the latest load may fill the screen,
// so an answer that comes late never shows an older list; a reload that fails leaves the
// list as it was. An answer that comes while another screen is in front fills the list once
// this one is in front again.
class ListLoader : public QObject
{
    Q_OBJECT
public:
    // Fills the screen from what the load found; run only for the latest load.
    using Fill = std::function<void()>;
    // How a load ends: with the error, or with none and what fills the screen.
    using Finish = std::function<void(const StoreError& error, Fill fill)>;
    // Issues the calls of a load and calls finish once, when the last has answered.
    using Load = std::function<void(Finish finish)>;

    // `changed` runs whenever what the list shows may have changed (the screen reloads its
    // table); `kinds` are the record kinds whose changes concern it.
    ListLoader(ViewController* screen, QStringList kinds, Load load, std::function<void()> changed);

    // A first load, or one the person asked for: the loading row until it answers.
    void load();
    // Loads again while the list keeps showing; a failure shows the retry row.
    void loadKeepingRows();
    // Loads again while the list keeps showing, after a change: a failure leaves it as it was.
    void reload();
    bool isLoaded() const { return state == State::Loaded; }
    bool isFailed() const { return state == State::Failed; }
    // The one row a list shows while it has nothing to show: `loadingText`, or the retry row.
    QString placeholderText(const QString& loadingText) const;
    // A tap on the list: when it shows the retry row, loads again and takes the tap.
    bool retryTapped();

private:
    enum class State
    {
        Loading,
        Loaded,
        Failed
    };

    void start(bool showLoading, bool failureShows);
    bool outOfSight() const;
    void show(const Fill& fill);

    Load issue;
    std::function<void()> changed;
    ChangeWatch* watch;
    State state = State::Loading;
    int generation = 0;
    ViewController* listScreen; // the parent: it outlives this loader
    bool hasAppeared = false;
    Fill heldFill; // a load's answer that came while another screen was in front
};
