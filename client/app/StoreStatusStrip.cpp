#include "app/StoreStatusStrip.h"

#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/Timing.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"

#include <QHBoxLayout>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int stripHeight = 56;
constexpr int thinStripHeight = 26;

// The answers that say nothing of the session: no answer at all, or a store too busy to
// give one. Anything else, a refusal included, comes from a store that can be asked.
bool isSilence(const StoreError& error)
{
    static const QStringList silent{QStringLiteral("network"), QStringLiteral("timeout"),
                                    QStringLiteral("unavailable"),
                                    QStringLiteral("too_many_requests")};
    return error && silent.contains(error.code());
}

} // namespace

StoreStatusStrip::StoreStatusStrip(Cause cause, QWidget* parent) : QWidget(parent), shown(cause)
{
    setAccessibleName(QStringLiteral("Server status"));
    Layer::of(this)->setBackgroundColor(Palette::rgb(60, 60, 67));
    messageLabel = new Label(cause == Cause::Offline ? offlineText : unreachableText, this);
    messageLabel->setTextColor(Palette::white());
    messageLabel->setNumberOfLines(0);
    auto* row = new QHBoxLayout(this);
    row->addWidget(messageLabel, 1);
    if (cause == Cause::Offline) {
        messageLabel->setTextFont(Fonts::named("Avenir Book", 12));
        messageLabel->setTextAlignment(Qt::AlignCenter);
        row->setContentsMargins(10, 2, 10, 2);
        return;
    }
    messageLabel->setTextFont(Fonts::named("Avenir Book", 14));
    tryNowButton = new Button(QStringLiteral("Try Now"), this);
    tryNowButton->setTitleColor(Palette::navigationBar());
    tryNowButton->setTitleFont(Fonts::named("Avenir-Heavy", 15));
    connect(tryNowButton, &Button::clicked, this, &StoreStatusStrip::tryAgain);
    row->setContentsMargins(14, 6, 10, 6);
    row->addWidget(tryNowButton);
    scheduleNext();
}

QSize StoreStatusStrip::sizeHint() const
{
    return {QWidget::sizeHint().width(), shown == Cause::Offline ? thinStripHeight : stripHeight};
}

void StoreStatusStrip::tryAgain()
{
    if (asking || shown == Cause::Offline) {
        return;
    }
    if (next) {
        next->stop();
    }
    asking = true;
    messageLabel->setText(checkingText);
    tryNowButton->setEnabled(false);
    // Any call shows whether the store answers; a count asks the least of it. Without a
    // session the store refuses it, and a refusal is an answer.
    QPointer<StoreStatusStrip> strip(this);
    ObjectStore::shared().countAll(Query(Kind::Class), [strip](int, StoreError error) {
        if (!strip) {
            return;
        }
        strip->asking = false;
        if (isSilence(error)) {
            strip->keepTrying();
            return;
        }
        emit strip->storeAnswered();
    });
}

void StoreStatusStrip::keepTrying()
{
    if (shown == Cause::Offline) {
        return;
    }
    messageLabel->setText(unreachableText);
    tryNowButton->setEnabled(true);
    scheduleNext();
}

void StoreStatusStrip::scheduleNext()
{
    next = Timing::after(pause, this, [this] { tryAgain(); });
    pause = std::min(pause * 2, longestPauseSeconds);
}
