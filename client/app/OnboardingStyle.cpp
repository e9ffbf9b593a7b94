/*
 * Gives the onboarding screens their common look through static helpers that keep no state of
 * their own. A screen paints its background, asks columnOf() for the column, then passes that
 * column as parent to the logo, field and button helpers, which place each control by the y they
 * are given. The caller picks each y, so rows stay apart only if it steps by rowSpacing.
 */
#include "app/OnboardingStyle.h"

#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/PhoneColumn.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "views/Common.h"

namespace {
// A margin of 40 on both sides takes 80 off the phone's width.
constexpr int columnWidth = Window::screenWidth - 2 * OnboardingStyle::margin;
}

void OnboardingStyle::applyBackground(ViewController* screen)
{
    Layer::of(screen)->setBackgroundColor(Palette::navigationBar());
}

void OnboardingStyle::addLogo(QWidget* screen, int y)
{
    auto* logo = new Label("Quillora", screen);
    logo->setTextFont(Fonts::named("Avenir-Heavy", 44));
    logo->setTextColor(Palette::white());
    logo->setTextAlignment(Qt::AlignCenter);
    logo->setGeometry(margin, y, columnWidth, 60);
}

TextField* OnboardingStyle::makeField(QWidget* screen, int y)
{
    auto* field = new TextField(screen);
    field->setGeometry(margin, y, columnWidth, rowHeight);
    field->setFont(Fonts::named("Avenir Book", 18));
    field->setTextColor(Palette::white());
    field->setTextAlignment(Qt::AlignCenter);
    // The green shows through: the white border and text carry the field.
    field->setFrame(false);
    // Edits a copy of the field's palette, so it has to be set back to take effect.
    auto palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    return field;
}

Button* OnboardingStyle::makeButton(QWidget* screen, const QString& title, int y)
{
    auto* button = new Button(Button::Type::Custom, screen);
    button->setTitle(title);
    button->setTitleColor(Palette::white());
    button->setTitleFont(Fonts::named("Avenir-Heavy", 18));
    button->setGeometry(margin, y, columnWidth, rowHeight);
    Common::setBorder(button, Palette::white());
    return button;
}

QWidget* OnboardingStyle::columnOf(ViewController* screen)
{
    // Looks among direct children only, so a PhoneColumn nested deeper is not taken for the
    // screen's own.
    if (auto* phone = screen->findChild<PhoneColumn*>(QString(), Qt::FindDirectChildrenOnly)) {
        return phone->column();
    }
    auto* phone = new PhoneColumn(screen);
    phone->lower(); // under whatever the screen puts over its whole area
    return phone->column();
}
