/*
 * Lays out and fills a table row for one person, or for a plain message. The set-up methods write
 * the name and either set a picture at once or leave it to the loader, whose callbacks end in
 * setProfImage. One loader serves the cell through all its reuses, so paths that settle the
 * picture themselves cancel it first. layoutSubviews works from the right edge inwards, which
 * makes the name's width depend on the detail text.
 */
#include "views/StudentTableViewCell.h"

#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "model/Record.h"
#include "model/Schema.h"
#include "views/PersonName.h"
#include "views/UserPictureLoader.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int sideMargin = 15;
constexpr int gap = 12;
constexpr QSize arrowSize{8, 13};

// The row's disclosure arrow, a thin grey chevron, drawn once for every row.
QPixmap drawChevron()
{
    QPixmap image(arrowSize * 2); // drawn at twice the size for smooth scaling
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(Palette::rgb(199, 199, 204), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    // The points keep 3 pixels from the edge because the pen is 4 wide and reaches 2 to each side.
    // In the 16 by 26 image the stroke runs from (3, 3) to (12, 13) and back to (3, 23).
    path.moveTo(3, 3);
    path.lineTo(image.width() - 4, image.height() / 2.0);
    path.lineTo(3, image.height() - 3);
    painter.drawPath(path);
    return image;
}

const QPixmap& chevron()
{
    // Drawn at the first call, not at program start, since a QPixmap needs the GUI application to
    // exist.
    static const QPixmap image = drawChevron();
    return image;
}
} // namespace

StudentTableViewCell::StudentTableViewCell(const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(Style::Default, reuseIdentifier, parent), picture(new ImageView(contentView())),
      name(new Label(contentView())), detail(new Label(contentView())),
      arrow(new ImageView(chevron(), contentView())), loader(new UserPictureLoader(this))
{
    picture->resize(pictureSide, pictureSide);
    picture->setContentMode(ImageView::ContentMode::AspectFill);
    name->setTextFont(Fonts::systemFont(namePointSize));
    detail->setTextFont(Fonts::systemFont(15));
    detail->setTextColor(Palette::gray());
    detail->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    arrow->resize(arrowSize);
    connect(loader, &UserPictureLoader::finished, this, &StudentTableViewCell::pictureLoadFinished);
    layoutSubviews();
}

void StudentTableViewCell::setUpCellWithUser(const Record& user)
{
    showStyledName(user.text(Key::fullName));
    if (!UserPictureLoader::hasPicture(user)) {
        loader->cancel();
        setProfImage(Images::named("noProfPic.png"));
        return;
    }
    // Until the bytes arrive the picture view keeps what it showed.
    loader->load(
        user, [this](const QPixmap& loaded) { setProfImage(loaded); },
        [this] { setProfImage(Images::named("noProfPic.png")); });
}

void StudentTableViewCell::setUpLoadingCell()
{
    setUpMessageCell(QStringLiteral("Loading users..."));
}

void StudentTableViewCell::setUpMessageCell(const QString& message)
{
    loader->cancel();
    picture->setImage(QPixmap());
    name->setText(message);
    setDetailText(QString());
}

void StudentTableViewCell::setDetailText(const QString& text)
{
    detail->setText(text);
    // The name gives up the room the detail takes, so a new text needs a new layout.
    layoutSubviews();
}

void StudentTableViewCell::setProfImage(const QPixmap& profImage)
{
    picture->setImage(profImage);
    Layer* look = Layer::of(picture);
    // Half the width of a square view makes a circle: 22 for a side of 44.
    look->setCornerRadius(picture->width() / 2.0);
    look->setMasksToBounds(true);
}

void StudentTableViewCell::setName(const QString& fullName, const QPixmap& profImage)
{
    showStyledName(fullName);
    // With a null image a load already running is left to finish, too.
    if (!profImage.isNull()) {
        loader->cancel();
        setProfImage(profImage);
    }
}

void StudentTableViewCell::prepareForReuse()
{
    loader->cancel();
    detail->setText(QString());
    TableViewCell::prepareForReuse();
}

void StudentTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const int h = contentView()->height();
    picture->move(sideMargin, (h - pictureSide) / 2);
    const int arrowX = contentView()->width() - sideMargin - arrowSize.width();
    arrow->move(arrowX, (h - arrowSize.height()) / 2);
    // An empty detail takes neither width nor gap, and the name then reaches almost to the arrow.
    const int detailWidth = detail->text().isEmpty() ? 0 : detail->sizeHint().width();
    const int detailX = arrowX - (detailWidth > 0 ? gap + detailWidth : 0);
    detail->setGeometry(detailX, 0, detailWidth, h);
    const int nameX = sideMargin + pictureSide + gap;
    // In a content view 320 wide the arrow starts at 297 and the name at 71, leaving the name 214;
    // a detail 60 wide starts at 225 and cuts that to 142. The lower bound of 0 keeps a narrow row
    // from giving a negative width.
    name->setGeometry(nameX, 0, std::max(0, detailX - gap - nameX), h);
}

void StudentTableViewCell::showStyledName(const QString& fullName)
{
    PersonName::show(name, fullName, namePointSize);
}
