#pragma once

#include "kit/CollectionViewCell.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class ImageView;
class Label;
class Record;
class UserPictureLoader;

// A grid item: an icon above a label. The student home shows classes and "Join Class"
// with it ("classCell"), the parent home children and "Add Child" ("childCell").
class ClassCollectionViewCell : public CollectionViewCell
{
    Q_OBJECT

public:
    static constexpr int iconSide = 64;
    static constexpr int labelHeight = 22;
    static constexpr int detailHeight = 18;
    static constexpr double labelPointSize = 15;

    explicit ClassCollectionViewCell(const QString& reuseIdentifier = QStringLiteral("classCell"),
                                     QWidget* parent = nullptr);

    // Label text and colour and the icon (a null image clears it); circular makes the icon
    // a circle, while false leaves its rounding as it was. A picture still loading for an
    // earlier set-up of this cell never lands.
    void setUpCellWithLabelText(const QString& text, const QPixmap& image, const QColor& textColor,
                                bool circular);
    // For a person's item (a child on the parent home): the user's "profilePic" as a round
    // icon once it has loaded, nothing if the load fails, or "noProfPic.png" at once when
    // the user has none. Call it after setUpCellWithLabelText.
    void loadPictureOfUser(const Record& user);
    // An item that only says something (a list that could not be loaded): the text over
    // the whole item, wrapped, without an icon. The next setUpCellWithLabelText undoes it.
    void setUpMessageCell(const QString& text);

    // A second, smaller line under the label ("12 points"); empty shows none. Set-ups
    // clear it.
    void setDetailText(const QString& text);
    Label* detailLabel() const { return detail; }

    Label* classNameLabel() const { return label; }
    ImageView* classIconImageView() const { return icon; }

    void prepareForReuse() override;

signals:
    // A picture load of this cell completed (landed or not); tests wait for it.
    void pictureLoadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showIcon(const QPixmap& image, bool circular);
    void layOutLabel();

    Label* label;
    Label* detail;
    ImageView* icon;
    UserPictureLoader* loader;
    bool showsMessage = false;
};
