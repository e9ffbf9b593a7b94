/*
 * Draws one pixmap into the widget. paintEvent() clips to the layer's rounded corners if it has
 * them, works out a target size from the content mode and centres that rectangle; the setters just
 * store a value and schedule a repaint.
 */
#include "kit/ImageView.h"

#include "kit/Layer.h"

#include <QPainter>
#include <QPainterPath>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::ImageView(const QPixmap& image, QWidget* parent) : QWidget(parent), pixmap(image)
{
    resize(pixmap.size());
}

void ImageView::setImage(const QPixmap& image)
{
    pixmap = image;
    update();
}

void ImageView::setContentMode(ContentMode value)
{
    mode = value;
    update();
}

QSize ImageView::sizeHint() const
{
    return pixmap.isNull() ? QSize(0, 0) : pixmap.size();
}

void ImageView::paintEvent(QPaintEvent* event)
{
    (void)event;
    if (pixmap.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Layer* layer = Layer::find(this);
    if (layer != nullptr && layer->masksToBounds() && layer->cornerRadius() > 0) {
        // The mask alone leaves jagged edges on round pictures; clip with antialiasing too.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), layer->cornerRadius(), layer->cornerRadius());
        painter.setClipPath(clip);
    }
    QSize size = pixmap.size();
    switch (mode) {
    case ContentMode::ScaleToFill:
        size = this->size();
        break;
    // For a 200 x 100 picture in a 100 x 100 view, AspectFit gives 100 x 50 with bands above and
    // below, while AspectFill keeps 200 x 100 and overflows at the sides.
    case ContentMode::AspectFit:
        size.scale(this->size(), Qt::KeepAspectRatio);
        break;
    case ContentMode::AspectFill:
        size.scale(this->size(), Qt::KeepAspectRatioByExpanding);
        break;
    case ContentMode::Center:
        break;
    }
    // The offset turns negative when the picture is larger than the view: 200 wide in 100 starts
    // at x = -50, so the middle part shows.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, pixmap);
}
