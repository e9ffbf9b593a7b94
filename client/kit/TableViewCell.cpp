/*
 * Draws one table row: a content widget holds two labels and an optional image, while the cell
 * itself paints the background, separator line and accessory mark. layoutSubviews() places the
 * children by style and runs on a resize or an accessory change, so the accessory's strip stays
 * free of text. A press is accepted so that its release arrives here, and a release inside the
 * cell emits tapped, which the table listens to.
 */
#include "kit/TableViewCell.h"

#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Label.h"
#include "kit/Palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int inset = 15;
constexpr int accessoryWidth = 30;
} // namespace

TableViewCell::TableViewCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), cellStyle(style), identifier(reuseIdentifier), content(new QWidget(this)),
      mainLabel(new Label(content)), detailLabel(new Label(content))
{
    resize(320, 44);
    mainLabel->setTextFont(Fonts::systemFont(style == Style::Value2 ? 12 : 17));
    if (style == Style::Value2) {
        mainLabel->setTextColor(Palette::tint());
        mainLabel->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    detailLabel->setTextFont(Fonts::systemFont(style == Style::Subtitle ? 12 : 17));
    detailLabel->setTextColor(style == Style::Value1 ? Palette::gray() : Palette::black());
    if (style == Style::Value1) {
        detailLabel->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    detailLabel->setVisible(style != Style::Default);
}

ImageView* TableViewCell::imageView() const
{
    // Made on first use, so rows without a picture carry no extra widget; it stays hidden until
    // layoutSubviews() finds an image in it.
    if (image == nullptr) {
        image = new ImageView(content);
        image->setContentMode(ImageView::ContentMode::AspectFit);
        image->hide();
    }
    return image;
}

void TableViewCell::setAccessoryType(Accessory value)
{
    accessory = value;
    layoutSubviews();
    update();
}

void TableViewCell::setSelected(bool value, bool animated)
{
    (void)animated;
    selected = value;
    update();
}

// Clears the texts and the highlight only. The image, accessory and text styling carry over, so
// whoever fills a reused cell has to set those that differ between rows.
void TableViewCell::prepareForReuse()
{
    mainLabel->setText(QString());
    detailLabel->setText(QString());
    setSelected(false);
}

void TableViewCell::layoutSubviews()
{
    const int right = accessory == Accessory::None ? width() : width() - accessoryWidth;
    content->setGeometry(0, 0, right, height());
    int x = inset;
    if (image != nullptr && !image->image().isNull()) {
        const int side = std::max(0, height() - 8);
        image->setGeometry(inset, 4, side, side);
        image->show();
        // right() is the last column inside the picture, hence the + 1: in a 44 high cell the
        // picture is 36 wide and covers 15 to 50, so x becomes 66.
        x = image->geometry().right() + 1 + inset;
    }
    const int w = std::max(0, right - x - inset);
    switch (cellStyle) {
    case Style::Default:
        mainLabel->setGeometry(x, 0, w, height());
        break;
    case Style::Subtitle: {
        // The lines are 22 and 16 high, 38 together; in a 44 high cell they start at 3 and end at
        // 41.
        const int top = (height() - 38) / 2;
        mainLabel->setGeometry(x, top, w, 22);
        detailLabel->setGeometry(x, top + 22, w, 16);
        break;
    }
    case Style::Value1:
        mainLabel->setGeometry(x, 0, w * 2 / 3, height());
        // The detail spans the whole width and is right-aligned, so it shares space with the title
        // and short texts end up at opposite ends.
        detailLabel->setGeometry(x, 0, w, height());
        break;
    case Style::Value2:
        mainLabel->setGeometry(x, 0, 70, height());
        detailLabel->setGeometry(x + 76, 0, std::max(0, w - 76), height());
        break;
    }
}

void TableViewCell::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), selected && selectionStyle == SelectionStyle::Gray
                                 ? Palette::selectedCell()
                                 : Palette::white());
    painter.fillRect(QRect(inset, height() - 1, width() - inset, 1), Palette::separator());
    if (accessory == Accessory::None) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The middle of the accessory strip: (305, 22) in a 320 by 44 cell, which puts the arrow's tip
    // at (308, 22).
    const QPointF middle(width() - accessoryWidth / 2.0, height() / 2.0);
    if (accessory == Accessory::DisclosureIndicator) {
        painter.setPen(QPen(Palette::rgb(199, 199, 204), 2));
        painter.drawPolyline(
            QPolygonF({middle + QPointF(-3, -6), middle + QPointF(3, 0), middle + QPointF(-3, 6)}));
    } else {
        painter.setPen(QPen(Palette::tint(), 2));
        painter.drawPolyline(
            QPolygonF({middle + QPointF(-6, 0), middle + QPointF(-2, 5), middle + QPointF(6, -6)}));
    }
}

void TableViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void TableViewCell::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the cell before letting go cancels the tap.
    if (rect().contains(event->position().toPoint())) {
        emit tapped();
    }
    event->accept();
}
