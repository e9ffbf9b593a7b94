#pragma once

#include <QString>
#include <QWidget>

// One item of a grid. Subclasses add their widgets to contentView().
class CollectionViewCell : public QWidget
{
    Q_OBJECT

public:
    explicit CollectionViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    QString reuseIdentifier() const { return identifier; }
    QWidget* contentView() const { return content; }
    void setSelected(bool selected) { selectedValue = selected; }
    bool isSelected() const { return selectedValue; }

    // Called before the grid hands the cell out again.
    virtual void prepareForReuse() {}

signals:
    void tapped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString identifier;
    QWidget* content;
    bool selectedValue = false;
};
