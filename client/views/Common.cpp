#include "views/Common.h"

#include "kit/Fonts.h"
#include "kit/Layer.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/ViewController.h"

#include <QRandomGenerator>

namespace {
const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QChar blank = QLatin1Char(' ');
} // namespace

QString Common::randomStringWithLength(int length)
{
    QString result;
    if (length <= 0) {
        return result;
    }
    result.reserve(length);
    // The system generator is seeded by the operating system, so codes cannot be
    // predicted from earlier ones; bounded() draws without modulo bias.
    auto* generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        result.append(alphabet.at(generator->bounded(static_cast<quint32>(alphabet.size()))));
    }
    return result;
}

QString Common::getFirstNameFromFullName(const QString& fullName)
{
    const auto firstBlank = fullName.indexOf(blank);
    return firstBlank < 0 ? fullName : fullName.left(firstBlank);
}

QString Common::getLastNameFromFullName(const QString& fullName)
{
    // The blank is kept on purpose: ordering by this value puts two-part names
    // before one-word names, which the roster relies on.
    const auto lastBlank = fullName.lastIndexOf(blank);
    return lastBlank < 0 ? fullName : fullName.mid(lastBlank);
}

void Common::setBorder(QWidget* view, const QColor& color)
{
    auto* layer = Layer::of(view);
    layer->setMasksToBounds(true);
    layer->setBorderColor(color);
    layer->setBorderWidth(1.0);
}

void Common::setUpNavBar(ViewController* screen)
{
    if (auto* stack = screen->navigationController()) {
        auto* bar = stack->navigationBar();
        bar->setBarTintColor(Palette::rgb(88, 227, 195));
        bar->setTranslucent(false);
        bar->setTitleColor(Palette::white());
        bar->setTitleFont(Fonts::named("Avenir Book", 21));
        bar->setTintColor(Palette::white());
    }
    screen->setTitle("Quillora");
}
