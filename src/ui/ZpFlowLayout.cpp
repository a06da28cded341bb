// Flow layout: items in lines that wrap at the right edge.
#include "ui/ZpFlowLayout.h"

#include <QWidget>

// Arranges items in wrapping lines, with one routine, doLayout, both measuring and placing them.
// heightForWidth runs it as a dry run and setGeometry runs it for real, so the promised height and
// the actual placement follow the same rules. The layout owns the items in its list until takeAt
// hands them out.
ZpFlowLayout::ZpFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace(hSpacing), vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

ZpFlowLayout::ZpFlowLayout(int margin, int hSpacing, int vSpacing) : hSpace(hSpacing), vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

// takeAt returns null once the list is empty, which ends the loop.
ZpFlowLayout::~ZpFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ZpFlowLayout::addItem(QLayoutItem* item)
{
    itemList.append(item);
}

int ZpFlowLayout::horizontalSpacing() const
{
    return hSpace >= 0 ? hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int ZpFlowLayout::verticalSpacing() const
{
    return vSpace >= 0 ? vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int ZpFlowLayout::count() const
{
    return itemList.size();
}

QLayoutItem* ZpFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < itemList.size() ? itemList.at(index) : nullptr;
}

QLayoutItem* ZpFlowLayout::takeAt(int index)
{
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

Qt::Orientations ZpFlowLayout::expandingDirections() const
{
    return {};
}

bool ZpFlowLayout::hasHeightForWidth() const
{
    return true;
}

// The height of 0 is no limit: doLayout wraps by width alone and returns the height it reached.
int ZpFlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void ZpFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize ZpFlowLayout::sizeHint() const
{
    return minimumSize();
}

// The largest minimum width and height among the items, not their sum, since each item can have a
// line to itself: minimums of 80 x 20 and 50 x 30 give 80 x 30 plus the margins.
QSize ZpFlowLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (const QLayoutItem* item : itemList)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    return size;
}

int ZpFlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    for (QLayoutItem* item : itemList) {
        const QWidget* w = item->widget();
        int spaceX = horizontalSpacing();
        // Without a spacing of its own or from the parent, the gap two push buttons keep in the item's style.
        if (spaceX == -1 && w)
            spaceX = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && w)
            spaceY = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        // An item without a widget has no style to ask: it keeps no gap.
        spaceX = qMax(spaceX, 0);
        spaceY = qMax(spaceY, 0);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // nextX less the gap is where this item would end. With the right edge at 99, items 40
        // wide and gaps of 6, the second ends at 86 and stays; the third would end at 132 and
        // wraps. lineHeight is 0 at the start of a line, so an item wider than the area doesn't
        // wrap there and leave an empty line.
        if (nextX - spaceX > area.right() && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Subtracting rect.y() turns a position into a height. Margins of 9 and two lines of 20 with a
    // gap of 6 give 9 + 20 + 6 + 20 + 9 = 64.
    return y + lineHeight - rect.y() + bottom;
}

// Returns -1 without a parent, which doLayout takes as the sign to ask the item's own style. A
// parent that isn't a widget must be a layout, so the cast at the end relies on that.
int ZpFlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject* p = parent();
    if (!p)
        return -1;
    if (p->isWidgetType()) {
        auto* pw = static_cast<QWidget*>(p);
        return pw->style()->pixelMetric(pm, nullptr, pw);
    }
    return static_cast<QLayout*>(p)->spacing();
}
