/*
 * Runs timed changes on widgets through Qt's QVariantAnimation. One routine drives a step callback
 * from a start value to an end value, and the move and flip effects build on it with progress from
 * 0 to 1 and their own geometry arithmetic. Both effects hold the widget by guarded pointer and
 * skip their drawing once it is gone.
 */
#include "kit/Animation.h"

#include "kit/Timing.h"

#include <QPointer>
#include <QVariantAnimation>
#include <cmath>
#include <memory>

void Animation::animateValue(QObject* context, double from, double to, double seconds,
                             std::function<void(double)> step, std::function<void()> then)
{
    auto* animation = new QVariantAnimation(context);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(Timing::scaledMilliseconds(seconds));
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                     [step](const QVariant& value) { step(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, animation,
                     [step, to, then = std::move(then)] {
                         // The end value is delivered here before the completion, whatever ticks
                         // came earlier, so a step must tolerate seeing it twice.
                         step(to);
                         if (then) {
                             then();
                         }
                     });
    if (animation->duration() == 0) {
        // A zero-length animation still completes from the event loop, like a real one.
        Timing::after(0, animation, [animation] {
            animation->setCurrentTime(0);
            emit animation->finished();
            // This path never calls start(), so DeleteWhenStopped does not apply and the object
            // has to be released by hand.
            animation->deleteLater();
        });
        return;
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Animation::animateGeometry(QWidget* widget, const QRect& to, double seconds,
                                std::function<void()> then)
{
    const QRect from = widget->geometry();
    QPointer<QWidget> guard(widget);
    animateValue(
        widget, 0.0, 1.0, seconds,
        [guard, from, to](double t) {
            if (!guard) {
                return;
            }
            // Linear blend rounded to whole pixels: from 40 to 100 at t = 0.5 gives 70.
            const auto mix = [t](int a, int b) {
                return static_cast<int>(std::lround(a + (b - a) * t));
            };
            guard->setGeometry(mix(from.x(), to.x()), mix(from.y(), to.y()),
                               mix(from.width(), to.width()), mix(from.height(), to.height()));
        },
        std::move(then));
}

void Animation::flipFromRight(QWidget* widget, double seconds, std::function<void()> change,
                              std::function<void()> then)
{
    // Turning a card over shows it edge-on at the halfway point: narrow to the centre
    // line, swap the content, widen again.
    const QRect full = widget->geometry();
    QPointer<QWidget> guard(widget);
    // The step callback is copied into two connections, so the flag is shared; with a flag per
    // copy, the closing step would run the change a second time.
    auto changed = std::make_shared<bool>(false);
    animateValue(
        widget, 0.0, 1.0, seconds,
        [guard, full, changed, change](double t) {
            if (!guard) {
                return;
            }
            if (t >= 0.5 && !*changed) {
                *changed = true;
                if (change) {
                    change();
                }
            }
            // Scale falls from 1 to 0 at halfway and rises again: a width of 200 at t = 0.25
            // becomes 100, shifted right by 50 to stay centred.
            const double scale = std::abs(1.0 - 2.0 * t);
            const int w = std::max(1, static_cast<int>(std::lround(full.width() * scale)));
            guard->setGeometry(full.x() + (full.width() - w) / 2, full.y(), w, full.height());
        },
        [guard, full, then = std::move(then)] {
            if (guard) {
                guard->setGeometry(full);
            }
            if (then) {
                then();
            }
        });
}
