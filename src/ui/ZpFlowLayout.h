// ZpFlowLayout: a layout that places its items left to right and wraps onto a new line where the next
// item would pass the right edge, like words of a paragraph. Spacings below 0 take the style's.
#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

class ZpFlowLayout : public QLayout
{
public:
    explicit ZpFlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit ZpFlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~ZpFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

    // Lays the items out in the rectangle (only measures with testOnly); returns the height used.
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;

private:
    QList<QLayoutItem*> itemList;
    int hSpace = -1;
    int vSpace = -1;
};
