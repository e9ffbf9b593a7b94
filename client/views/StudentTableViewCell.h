#pragma once

#include "kit/TableViewCell.h"

#include <QPixmap>
#include <QString>

class ImageView;
class Label;
class Record;
class UserPictureLoader;

// A table row showing one person: a round profile picture, the full name with the first
// name in the heavy face, and a disclosure arrow. The roster dequeues it as "studentCell".
class StudentTableViewCell : public TableViewCell
{
    Q_OBJECT

public:
    static constexpr double namePointSize = 17;
    static constexpr int pictureSide = 44;

    explicit StudentTableViewCell(const QString& reuseIdentifier = QStringLiteral("studentCell"),
                                  QWidget* parent = nullptr);

    // The user's "fullName", styled, and the user's picture: "noProfPic.png" at once when
    // there is none, else the picture once loaded ("noProfPic.png" if the load fails).
    // A picture still loading for an earlier set-up of this cell never lands.
    void setUpCellWithUser(const Record& user);
    // The row shown while the list loads: no picture and "Loading users...".
    void setUpLoadingCell();
    // A row without a person: the text alone.
    void setUpMessageCell(const QString& message);
    // A short text at the row's end, before the arrow ("12 points"); empty shows none.
    void setDetailText(const QString& text);
    Label* detailLabel() const { return detail; }
    // Shows image in the picture view, made a circle.
    void setProfImage(const QPixmap& profImage);
    // The name styled as by setUpCellWithUser; a null image leaves the picture as it is.
    void setName(const QString& fullName, const QPixmap& profImage = QPixmap());

    ImageView* profPicImageView() const { return picture; }
    Label* nameLabel() const { return name; }
    ImageView* arrowImageView() const { return arrow; }

    // A cell handed out again shows someone else: its pending picture must not land.
    void prepareForReuse() override;

signals:
    // A picture load of this cell completed (landed or not); tests wait for it.
    void pictureLoadFinished();

protected:
    void layoutSubviews() override;

private:
    void showStyledName(const QString& fullName);

    ImageView* picture;
    Label* name;
    Label* detail;
    ImageView* arrow;
    UserPictureLoader* loader;
};
