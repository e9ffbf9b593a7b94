#pragma once

#include <QPixmap>
#include <QWidget>

// Shows one image, scaled to the view; rounded and clipped when its layer says so.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    enum class ContentMode
    {
        ScaleToFill,
        AspectFit,
        AspectFill,
        Center
    };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QPixmap& image, QWidget* parent = nullptr);

    void setImage(const QPixmap& image);
    QPixmap image() const { return pixmap; }
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return mode; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap;
    ContentMode mode = ContentMode::ScaleToFill;
};
