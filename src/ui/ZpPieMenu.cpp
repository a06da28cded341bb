// The radial menu: slots and directions, selection from the pointer, sub-pies and their way back, the
// choice on release and the painting of the pie, its labels and the panel of further rows.
#include "ui/ZpPieMenu.h"

#include "app/ZpConnection.h"
#include "common/geometry/ZpGeometry.h"
#include "framework/ZpImageFiles.h"
#include "framework/ZpPreferences.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

ZpPieMenu::ZpPieMenu(ZpConnection* c, QWidget* overlayWidget) : connection(c), overlay(overlayWidget)
{
    // The preferences pointer must be set before init(), which derives the radii from it. Without
    // a connection the pie still builds, on a base radius of 0.
    if (connection)
        preferences = connection->preferences;
    init();
    reset();
}

void ZpPieMenu::init()
{
    child = nullptr;
    parent = nullptr;
    backSlot = -1;
    expandRight = zpReadImage(QStringLiteral("icons/piemenuexpandright.png"));
    expandRightHighlighted = zpReadImage(QStringLiteral("icons/piemenuexpandright_h.png"));
    expandLeft = zpReadImage(QStringLiteral("icons/piemenuexpandleft.png"));
    expandLeftHighlighted = zpReadImage(QStringLiteral("icons/piemenuexpandleft_h.png"));
    backRightHighlighted = zpReadImage(QStringLiteral("icons/backright_h.png"));
    backLeftHighlighted = zpReadImage(QStringLiteral("icons/backleft_h.png"));

    // Screen y grows downwards, so this vector points up. Slot 0 lies there and the slots run
    // clockwise: 2 is right, 4 is down, 6 is left.
    up = Vec3(0.0f, -1.0f, 0.0f);
    axis = Vec3(0.0f, 0.0f, -1.0f);

    font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(60);

    glowInner = QColor(255, 255, 255, 120);
    glowOuter = QColor(255, 255, 255, 0);
    discInner = QColor(255, 255, 255, 30);
    discOuter = QColor(255, 255, 255, 10);
    accentColor = QColor(255, 180, 90, 255);
    textColor = QColor(255, 255, 255, 255);
    checkedTextColor = QColor(10, 10, 10, 255);
    checkedFillColor = QColor(230, 230, 230, 255);
    lineColor = QColor(50, 50, 50, 150);
    lineAccentColor = QColor(255, 180, 90, 150);
    titleBoxColor = QColor(0x29, 0x29, 0x2b, 215);
    highlightFillColor = QColor(20, 20, 20, 255);

    // The radii are taken here and open() does not read the preference again, so a changed
    // piemenuRadius needs another init(). A value of 50 gives a glow of 150, labels at 100 and a
    // disc gradient of 90.
    radius = preferences ? preferences->getInt("piemenuRadius") : 0;
    glowRadius = radius + 100;
    labelRadius = radius + 50;
    discRadius = radius + 40;
}

// Empties the slots and rows and unlinks the pie from its chain. The title and backSlot stay as
// they are; open() sets both anew.
void ZpPieMenu::reset()
{
    for (int i = 0; i < SlotCount; ++i)
        resetItem(i);
    otherItems.clear();
    selected = -1;
    child = nullptr;
    parent = nullptr;
}

Vec3 ZpPieMenu::slotDirection(int slot) const
{
    return normalize(rotate(up, axis, 45.0f * float(slot)));
}

void ZpPieMenu::open(const QPoint& point)
{
    open(point, QString(), nullptr, -1);
}

// Starts a new showing around the point and keeps the items. The gradients are rebuilt because
// they are tied to the centre. With selected at -1, eval() chooses nothing until a calc() has
// found an item, and with calculated false no pointer line or wedge is drawn before then.
void ZpPieMenu::open(const QPoint& point, const QString& pieTitle, ZpPieMenu* parentPie, int back)
{
    title = pieTitle;
    child = nullptr;
    calculated = false;
    highlighted = false;
    center = point;
    glowGradient = QRadialGradient(QPointF(center), qreal(glowRadius));
    glowGradient.setColorAt(0.0, glowInner);
    glowGradient.setColorAt(1.0, glowOuter);
    discGradient = QRadialGradient(QPointF(center), qreal(discRadius));
    discGradient.setColorAt(0.0, discInner);
    discGradient.setColorAt(1.0, discOuter);
    selected = -1;
    parent = parentPie;
    backSlot = back;
    if (overlay) {
        overlay->raise();
        overlay->setFocus(Qt::OtherFocusReason);
    }
}

// Passes the position to this pie and the open sub-pies below it, so a parent already has the
// current pointer when its sub-pie leads back. It only stores the position; calc() does the
// selecting.
void ZpPieMenu::setMousePos(int x, int y)
{
    for (ZpPieMenu* pie = this; pie; pie = pie->child)
        pie->mousePos = QPoint(x, y);
}

// Sets only the texts and the filled flag. Check, radio and sub-pie settings left in the slot
// survive, so call resetItem() first when reusing a slot for another kind of item. Slots out of
// range are ignored.
void ZpPieMenu::setItem(int slot, const QString& text, const QString& name)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    items[slot].text = text;
    items[slot].name = name;
    items[slot].filled = true;
}

void ZpPieMenu::resetItem(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    ZpPieMenuItem& item = items[slot];
    item.text.clear();
    item.name.clear();
    item.filled = false;
    item.isCheck = false;
    item.checked = false;
    item.isRadio = false;
    item.isSeparator = false;
    item.radioGroup = 0;
    // Only the link is dropped; the sub-pie itself is not deleted here. The slot's colour is also
    // left as it was.
    item.subPie = nullptr;
}

// Appends a row to the panel below the pie. Rows are addressed after the slots: the first has
// index 8, the third 10. The filled flag is not set, since the row code does not look at it.
void ZpPieMenu::addOtherItem(const QString& text, const QString& name, bool isCheck, bool checked, bool isRadio,
                             const QColor& color, int radioGroup)
{
    ZpPieMenuItem item;
    item.text = text;
    item.name = name;
    item.isCheck = isCheck;
    item.checked = checked;
    item.isRadio = isRadio;
    item.color = color;
    item.radioGroup = radioGroup;
    otherItems.push_back(item);
}

void ZpPieMenu::addOtherItem(const QString& text, const QString& name)
{
    addOtherItem(text, name, false, false, false, ZpPieMenuItem().color, 0);
}

void ZpPieMenu::addSeparator()
{
    ZpPieMenuItem item;
    item.isSeparator = true;
    otherItems.push_back(item);
}

ZpPieMenu* ZpPieMenu::deepest()
{
    ZpPieMenu* pie = this;
    while (pie->child)
        pie = pie->child;
    return pie;
}

// Only the innermost open pie follows the pointer. A sub-pie opened by this call does its own
// first selection in the next one.
void ZpPieMenu::calc()
{
    deepest()->calcHere();
}

void ZpPieMenu::calcHere()
{
    calculated = true;
    highlighted = false;

    Vec3 v(float(mousePos.x() - center.x()), float(mousePos.y() - center.y()), 0.0f);
    distance = len(v);
    // With the pointer exactly on the centre the length is 0 and dividing by it would give no
    // usable direction.
    if (distance != 0.0f)
        v = v / distance;
    angle = float(double(getAngle(v, up, axis)) * 180.0 / M_PI);
    if (angle < 0.0f)
        angle += 360.0f;
    // Each slot covers 45 degrees centred on its direction, hence the half step of 22.5. An angle
    // of 30 gives 52 / 45 = 1; 350 gives 372 / 45 = 8, which the remainder brings back to slot 0.
    selected = (int(angle + 22.5f) / 45) % 8;

    // Inside the radius nothing is selected, and an empty slot counts only when it is the way
    // back.
    const bool reachable = distance > float(radius) && (items[selected].filled || selected == backSlot);
    if (overlay)
        overlay->setCursor(reachable ? Qt::PointingHandCursor : Qt::CrossCursor);
    if (!reachable)
        selected = -1;

    // A row under the pointer overrides the slot in that direction. The rectangles tested here are
    // stored by drawOtherItems(), so rows can be hit only once they have been painted.
    bool onRow = false;
    if (!otherItems.empty() && otherItemsRect.contains(mousePos)) {
        for (size_t j = 0; j < otherItems.size(); ++j) {
            if (otherItems[j].rect.contains(mousePos)) {
                // A separator clears the selection, so releasing on it chooses nothing and the
                // slot behind it is not taken instead.
                selected = otherItems[j].isSeparator ? -1 : int(8 + j);
                onRow = true;
                break;
            }
        }
    }

    // A slot that is also the back slot leads back; it never opens the item it may hold.
    if (!onRow && selected >= 0 && selected < SlotCount && selected != backSlot && items[selected].subPie) {
        ZpPieMenu* sub = items[selected].subPie;
        // The distance keeps the pies from flipping back and forth. With a radius of 50, the
        // sub-pie of slot 2 is centred about 96 to the right. A pointer that opened it at 51 is
        // about 45 from the new centre, inside its disc, so nothing is selected yet. Going back
        // needs a position left of about 46, which is inside the parent's disc again.
        const Vec3 d = slotDirection(selected) * float(2 * radius - 4);
        child = sub;
        // This pie keeps its selected slot while the sub-pie is open: eval() gives up at the first
        // pie in the chain without a selection.
        sub->open(center + QPoint(int(d.x), int(d.y)), items[selected].text, this, opposite[selected]);
        // The sub-pie was not yet linked when setMousePos() ran, so it needs the position handed
        // over.
        sub->mousePos = mousePos;
    }

    if (selected >= 0 && selected == backSlot && parent) {
        // Unlinking makes the parent the innermost pie again; its own selection is renewed by the
        // next calc().
        parent->child = nullptr;
        selected = -1;
        backSlot = -1;
        child = nullptr;
        parent = nullptr;
    }

    highlighted = selected != -1;
}

// Follows the open pies to the innermost one and reports its selected item. On false the three
// outputs are untouched. The check state is changed in the item itself, so it lasts until the item
// is reset, and `checked` returns the new state.
bool ZpPieMenu::eval(QString& name, bool& isCheck, bool& checked)
{
    ZpPieMenu* pie = this;
    for (;;) {
        if (pie->selected == -1)
            return false;
        if (!pie->child)
            break;
        pie = pie->child;
    }
    ZpPieMenuItem* item = pie->getItem(pie->selected);
    if (!item)
        return false;
    isCheck = false;
    if (item->isCheck) {
        isCheck = true;
        if (item->isRadio) {
            // The whole group is cleared first, this item included, and then the item is set, so
            // choosing a radio item that is already on leaves it on.
            pie->uncheckRadioGroup(item->radioGroup);
            item->checked = true;
        } else {
            item->checked = !item->checked;
        }
    }
    name = item->name;
    checked = item->checked;
    return true;
}

// A group may span slots and rows, so both lists are searched for the same number.
void ZpPieMenu::uncheckRadioGroup(int group)
{
    for (ZpPieMenuItem& item : items)
        if (item.filled && item.isRadio && item.radioGroup == group)
            item.checked = false;
    for (ZpPieMenuItem& item : otherItems)
        if (item.isRadio && item.radioGroup == group)
            item.checked = false;
}

// Maps the shared index to an item: slots first, then rows from 8 on, so 10 is row 2. A slot is
// returned even when it is not filled; null means a negative index or one past the last row. The
// literal 8 must agree with SlotCount and with the one in calcHere().
ZpPieMenuItem* ZpPieMenu::getItem(int index)
{
    if (index < 0)
        return nullptr;
    if (index < SlotCount)
        return &items[index];
    const size_t row = size_t(index - 8);
    return row < otherItems.size() ? &otherItems[row] : nullptr;
}

QString ZpPieMenu::getItemText(int index)
{
    const ZpPieMenuItem* item = getItem(index);
    return item ? item->text : QString();
}

QString ZpPieMenu::getItemName(int index)
{
    const ZpPieMenuItem* item = getItem(index);
    return item ? item->name : QString();
}

// --- drawing ----------------------------------------------------------------------------------------------------

void ZpPieMenu::draw(QPainter& painter)
{
    // Parents are not painted while a sub-pie is open.
    deepest()->drawHere(painter);
}

void ZpPieMenu::drawHere(QPainter& painter)
{
    painter.save();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int cx = center.x();
    const int cy = center.y();

    painter.setPen(Qt::NoPen);
    painter.setBrush(glowGradient);
    painter.drawEllipse(QRect(center - QPoint(glowRadius, glowRadius), QSize(2 * glowRadius, 2 * glowRadius)));
    painter.setBrush(discGradient);
    // The disc is painted to `radius`, but its gradient runs 40 further, so the fade stops short
    // of discOuter at the rim. With a radius of 60 the alpha there is 18, between 30 and 10.
    painter.drawEllipse(QPointF(center), qreal(radius), qreal(radius));

    if (!title.isEmpty()) {
        const int tw = metrics.horizontalAdvance(title);
        const int th = metrics.height();
        painter.setPen(Qt::NoPen);
        painter.setBrush(titleBoxColor);
        painter.drawRoundedRect(QRectF(cx - tw / 2 - 10, cy - th / 2 - 6, tw + 20, th + 12), 4, 4);
        painter.setPen(accentColor);
        painter.drawText(QRect(cx - tw / 2, cy - th / 2, tw + 2, th), Qt::AlignHCenter | Qt::TextWordWrap, title);
    }

    // The selected slot first, so that its highlight wedge lies under the other items.
    if (selected >= 0 && selected < SlotCount) {
        if (selected == backSlot)
            drawBackItem(painter, selected);
        else
            drawItem(painter, selected);
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (slot == selected)
            continue;
        if (slot == backSlot)
            drawBackItem(painter, slot);
        else
            drawItem(painter, slot);
    }

    drawOtherItems(painter);

    // Comes after drawOtherItems(), which has just updated the panel's rectangle, so the line is
    // left out while the pointer is over the rows.
    if (calculated && !otherItemsRect.contains(mousePos)) {
        painter.setPen(QPen(highlighted ? lineAccentColor : lineColor, 2, Qt::DotLine));
        painter.drawLine(center, mousePos);
    }
    painter.restore();
}

// Places a label box around the anchor at labelRadius, with 10 pixels of padding at the sides and
// 6 above and below. `extra` widens the box for an arrow image. It also stores the direction in
// the slot.
ZpPieMenu::Layout ZpPieMenu::layoutSlot(int slot, const QString& text, int extra, const QFontMetrics& metrics)
{
    Layout l;
    l.h = metrics.height();
    l.w = metrics.horizontalAdvance(text);
    const int b = l.w + extra;
    const int half = b / 2;
    const Vec3 d = slotDirection(slot);
    items[slot].direction = d;
    const float px = float(center.x()) + float(labelRadius) * d.x;
    const float py = float(center.y()) + float(labelRadius) * d.y;
    // Labels straight up, down and to the sides sit half their height off the anchor, diagonal ones less.
    const int degrees = 90 - 45 * slot;
    // The cosine is 1 in size at the sides and about 0.71 on the diagonals, but 0 straight up and
    // down, which is why those two are set to 1. With a text height of 14 the label moves up by 7,
    // or by about 5 on a diagonal.
    const float factor = (degrees == 90 || degrees == -90) ? 1.0f : std::fabs(std::cos(float(degrees) * float(M_PI) / 180.0f));
    const float dy = factor * float(l.h) * 0.5f;
    l.tx = int(px - float(half));
    l.ty = int(py - dy);
    l.box = QRectF(int(px - float(half) - 10.0f), int(py - 6.0f - dy), b + 20, l.h + 12);
    return l;
}

void ZpPieMenu::drawWedge(QPainter& painter, int slot)
{
    if (slot != selected || !calculated)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(glowGradient);
    // Qt measures pie angles anticlockwise from three o'clock, in sixteenths of a degree. Slot 0
    // starts at 427, which is 67 after a full turn, and ends at 112, around the top; slot 2 starts
    // at 337 and spans the right side.
    const int start = int(427.5 - 45.0 * slot);
    painter.drawPie(QRect(center - QPoint(glowRadius, glowRadius), QSize(2 * glowRadius, 2 * glowRadius)), start * 16,
                    45 * 16);
}

void ZpPieMenu::drawItem(QPainter& painter, int slot)
{
    if (slot < 0 || slot >= SlotCount || !items[slot].filled)
        return;
    const ZpPieMenuItem& item = items[slot];
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    // Room for a square arrow of the text's height plus a gap of 10.
    const int s = item.subPie ? h + 10 : 0;
    const Layout l = layoutSlot(slot, item.text, s, metrics);
    const int b = l.w + s;
    const bool isSelected = slot == selected;
    const bool isChecked = item.isCheck && item.checked;

    drawWedge(painter, slot);

    painter.setPen(Qt::NoPen);
    // Being selected wins over being checked, here and for the text colour below, so a checked
    // item looks like any other while the pointer selects it.
    painter.setBrush(isSelected ? highlightFillColor : (isChecked ? checkedFillColor : item.color));
    painter.drawRoundedRect(l.box, 4, 4);

    painter.setPen(isSelected ? accentColor : (isChecked ? checkedTextColor : textColor));
    int x = l.tx;
    // The text is centred in the full width, so shifting it by the arrow's size clears the arrow's
    // end: the right end for slots 0 to 3, the left end for 4 to 7.
    if (item.subPie)
        x = slot < 4 ? l.tx - h : l.tx + h;
    painter.drawText(QRect(x, l.ty, b + 2, h), Qt::AlignHCenter | Qt::TextWordWrap, item.text);

    if (item.subPie) {
        if (slot < 4)
            painter.drawImage(QRect(l.tx + b - h, l.ty, h, h), isSelected ? expandRightHighlighted : expandRight);
        else
            painter.drawImage(QRect(l.tx, l.ty, h, h), isSelected ? expandLeftHighlighted : expandLeft);
    }
}

// Paints the way back in place of whatever item the slot holds, filled or not. Its colours do not
// change on selection; only the wedge shows it.
void ZpPieMenu::drawBackItem(QPainter& painter, int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    const QString text = QStringLiteral("Back");
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    const Layout l = layoutSlot(slot, text, h + 10, metrics);

    drawWedge(painter, slot);

    painter.setPen(Qt::NoPen);
    painter.setBrush(titleBoxColor);
    painter.drawRoundedRect(l.box, 4, 4);
    painter.setPen(accentColor);
    if (slot < 4) {
        painter.drawText(QRect(l.tx - h + 12, l.ty, l.w + 2, h), Qt::AlignHCenter | Qt::TextWordWrap, text);
        painter.drawImage(QRect(l.tx + l.w + 10, l.ty, h, h), backLeftHighlighted);
    } else {
        painter.drawText(QRect(l.tx + h + 10, l.ty, l.w + 2, h), Qt::AlignHCenter | Qt::TextWordWrap, text);
        painter.drawImage(QRect(l.tx, l.ty, h, h), backRightHighlighted);
    }
}

// Lays the rows out as well as painting them: the panel and row rectangles stored here are what
// calcHere() tests the pointer against.
void ZpPieMenu::drawOtherItems(QPainter& painter)
{
    if (otherItems.empty())
        return;
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    const int n = int(otherItems.size());
    int widest = 80;
    for (const ZpPieMenuItem& item : otherItems)
        widest = qMax(widest, metrics.horizontalAdvance(item.text));
    const int g = widest / 2;
    const int cx = center.x();
    // The glow ends at radius + 100, so the panel starts 34 pixels below it.
    const int top = center.y() + radius + 134;
    const int left = cx - g - 16;
    const int rowHeight = h + 12;

    painter.setPen(Qt::NoPen);
    // The first row's colour fills the whole panel; the colours of later rows are not used.
    painter.setBrush(otherItems.front().color);
    const QRectF panel(left, top, widest + 32, n * rowHeight);
    painter.drawRoundedRect(panel, 4, 4);
    otherItemsRect = panel.toRect();

    for (int j = 0; j < n; ++j) {
        ZpPieMenuItem& item = otherItems[size_t(j)];
        // Set for separators too, so that the pointer over one is recognised; they are painted as
        // an empty row.
        item.rect = QRect(left, top + j * rowHeight, widest + 32, rowHeight);
        if (item.isSeparator)
            continue;
        if (item.rect.contains(mousePos)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlightFillColor);
            painter.drawRoundedRect(item.rect, 4, 4);
            painter.setPen(accentColor);
        } else if (item.isCheck && item.checked) {
            // Rounded only where the row meets the panel's own rounded corners.
            QPainterPath fill;
            fill.addRoundedRect(QRectF(item.rect), 4, 4);
            const QRectF r(item.rect);
            if (j > 0)
                fill.addRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2));
            if (j < n - 1)
                fill.addRect(QRectF(r.left(), r.center().y(), r.width(), r.height() / 2));
            // The added halves overlap the rounded shape. The default odd-even rule would leave
            // those overlaps unfilled.
            fill.setFillRule(Qt::WindingFill);
            painter.fillPath(fill, checkedFillColor);
            painter.setPen(checkedTextColor);
        } else {
            painter.setPen(textColor);
        }
        const int w = metrics.horizontalAdvance(item.text);
        // The rectangle is only as wide as this row's text, so the rows line up at the left
        // despite the centring flag.
        painter.drawText(QRect(cx - g, top + 6 + j * rowHeight, w + 2, h), Qt::AlignHCenter | Qt::TextWordWrap,
                         item.text);
    }
}
