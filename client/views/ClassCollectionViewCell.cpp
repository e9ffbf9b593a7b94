/*
 * Fills one grid item in either of two modes, an icon with text lines or a message over the whole
 * item. Each set-up cancels the running picture load, sets the mode flag and texts, then lays the
 * labels out from that flag. A person's picture arrives later through the loader and replaces the
 * icon.
 */
#include "views/ClassCollectionViewCell.h"

#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "views/UserPictureLoader.h"

#include <QResizeEvent>

namespace {
constexpr int topMargin = 8;
constexpr int labelGap = 4;
} // namespace

ClassCollectionViewCell::ClassCollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : CollectionViewCell(reuseIdentifier, parent), label(new Label(contentView())),
      detail(new Label(contentView())), icon(new ImageView(contentView())),
      loader(new UserPictureLoader(this))
{
    // The icon keeps one size whatever the item's, so a circle made at set-up stays one.
    icon->resize(iconSide, iconSide);
    icon->setContentMode(ImageView::ContentMode::AspectFill);
    label->setTextFont(Fonts::named("Avenir Book", labelPointSize));
    label->setTextAlignment(Qt::AlignCenter);
    detail->setTextFont(Fonts::named("Avenir Book", 13));
    detail->setTextColor(Palette::gray());
    detail->setTextAlignment(Qt::AlignCenter);
    connect(loader, &UserPictureLoader::finished, this,
            &ClassCollectionViewCell::pictureLoadFinished);
    resize(100, 100);
}

void ClassCollectionViewCell::setUpCellWithLabelText(const QString& text, const QPixmap& image,
                                                     const QColor& textColor, bool circular)
{
    // Cancelling comes first, so that a picture requested for the earlier content can't replace
    // the icon set below.
    loader->cancel();
    // Set before layOutLabel, which reads it to choose the label's frame.
    showsMessage = false;
    label->setNumberOfLines(1);
    label->setText(text);
    label->setTextColor(textColor);
    detail->setText(QString());
    layOutLabel();
    showIcon(image, circular);
}

void ClassCollectionViewCell::setUpMessageCell(const QString& text)
{
    loader->cancel();
    showsMessage = true;
    label->setNumberOfLines(0);
    label->setText(text);
    label->setTextColor(Palette::black());
    detail->setText(QString());
    layOutLabel();
    icon->setImage(QPixmap());
}

void ClassCollectionViewCell::setDetailText(const QString& text)
{
    detail->setText(text);
    layOutLabel();
}

void ClassCollectionViewCell::loadPictureOfUser(const Record& user)
{
    // Without a picture the running load is still cancelled, or its result could replace the
    // placeholder. On failure the empty callback leaves the icon as the set-up made it.
    if (!UserPictureLoader::hasPicture(user)) {
        loader->cancel();
        showIcon(Images::named("noProfPic.png"), true);
        return;
    }
    loader->load(
        user, [this](const QPixmap& image) { showIcon(image, true); }, [] {});
}

void ClassCollectionViewCell::prepareForReuse()
{
    loader->cancel();
    CollectionViewCell::prepareForReuse();
}

void ClassCollectionViewCell::resizeEvent(QResizeEvent* event)
{
    CollectionViewCell::resizeEvent(event);
    const int w = event->size().width();
    // Centres the icon: in an item 100 wide, x is (100 - 64) / 2 = 18.
    icon->move((w - iconSide) / 2, topMargin);
    layOutLabel();
}

void ClassCollectionViewCell::layOutLabel()
{
    if (showsMessage) {
        label->setGeometry(rect());
    } else {
        // The label's top is 8 + 64 + 4 = 76, and the detail line follows at 76 + 22 = 98.
        label->setGeometry(0, topMargin + iconSide + labelGap, width(), labelHeight);
    }
    detail->setGeometry(0, topMargin + iconSide + labelGap + labelHeight, width(), detailHeight);
    // Visibility is worked out here, so any change of mode or detail text must be followed by this
    // method.
    detail->setVisible(!showsMessage && !detail->text().isEmpty());
}

void ClassCollectionViewCell::showIcon(const QPixmap& image, bool circular)
{
    icon->setImage(image);
    if (circular) {
        Layer* look = Layer::of(icon);
        // Half the side, 32 for an icon of 64, turns the square into a circle.
        look->setCornerRadius(icon->width() / 2.0);
        look->setMasksToBounds(true);
    }
}
