// ZpPieMenu: one radial menu as the user sees it: up to eight items in the compass directions around a
// centre, sub-pies that open as soon as the pointer moves into the direction of an item that carries one
// (with a "Back" item that leads back), and a panel of further rows below the pie. The overlay widget
// hands it every pointer position (setMousePos, calc), paints it (draw) and asks for the choice on
// release (eval); the pie only reports the chosen command, it runs nothing. Coordinates are pixels of the
// overlay, y downwards.
#pragma once

#include "common/geometry/ZpVec.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRadialGradient>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QWidget;
class ZpConnection;
class ZpPreferences;
class ZpPieMenu;

// One slot of the pie or one row of the panel below it.
struct ZpPieMenuItem
{
    QString text;
    QString name;
    bool filled = false;
    bool isCheck = false;
    bool checked = false;
    bool isRadio = false;
    int radioGroup = 0;
    bool isSeparator = false;
    // The row as the last paint laid it out (panel rows only).
    QRect rect;
    // Room for an icon; nothing sets one yet.
    QImage icon;
    QImage iconHighlighted;
    bool hasIcon = false;
    // The slot's unit direction, stored by every paint of the slot.
    Vec3 direction;
    QColor color = QColor(0x29, 0x29, 0x2b, 215);
    // Not owned: the pie-menu provider owns every pie.
    ZpPieMenu* subPie = nullptr;
};

class ZpPieMenu
{
public:
    enum Slot
    {
        N,
        NE,
        E,
        SE,
        S,
        SW,
        W,
        NW,
        SlotCount
    };

    ZpPieMenu(ZpConnection* connection, QWidget* overlay);

    void init();
    void reset();
    void open(const QPoint& point);
    void open(const QPoint& point, const QString& title, ZpPieMenu* parent, int backSlot);
    // Stores the pointer in this pie and every pie down its chain of open sub-pies.
    void setMousePos(int x, int y);
    void setItem(int slot, const QString& text, const QString& name);
    void resetItem(int slot);
    void addOtherItem(const QString& text, const QString& name, bool isCheck, bool checked, bool isRadio,
                      const QColor& color, int radioGroup);
    void addOtherItem(const QString& text, const QString& name);
    void addSeparator();
    // Selects from the pointer position on the deepest open pie, opening and closing sub-pies.
    void calc();
    // The chosen item's command and its check state after the choice; false when nothing is chosen.
    bool eval(QString& name, bool& isCheck, bool& checked);
    void uncheckRadioGroup(int group);
    bool inReach() const { return distance > float(radius); }
    // -1: null; 0 to 7: a slot; 8 and above: a panel row.
    ZpPieMenuItem* getItem(int index);
    QString getItemText(int index);
    QString getItemName(int index);

    void draw(QPainter& painter);
    void drawItem(QPainter& painter, int slot);
    void drawBackItem(QPainter& painter, int slot);
    void drawOtherItems(QPainter& painter);

    // The slot's direction: slot 0 straight up, then clockwise in steps of 45 degrees.
    Vec3 slotDirection(int slot) const;

    ZpConnection* connection = nullptr;
    ZpPreferences* preferences = nullptr;
    QWidget* overlay = nullptr;

    QImage expandRight;
    QImage expandRightHighlighted;
    QImage expandLeft;
    QImage expandLeftHighlighted;
    QImage backRightHighlighted;
    QImage backLeftHighlighted;

    QPoint center;
    QString title;
    ZpPieMenuItem items[SlotCount];
    std::vector<ZpPieMenuItem> otherItems;

    int radius = 0;
    int glowRadius = 100;
    int labelRadius = 50;
    int discRadius = 40;

    QPoint mousePos;
    int selected = -1;
    bool highlighted = false;
    bool calculated = false;
    float distance = 0.0f;
    float angle = 0.0f;
    QRect otherItemsRect;

    ZpPieMenu* child = nullptr;
    ZpPieMenu* parent = nullptr;
    int backSlot = -1;

    QFont font;
    QRadialGradient glowGradient;
    QRadialGradient discGradient;

    Vec3 up = Vec3(0.0f, -1.0f, 0.0f);
    Vec3 axis = Vec3(0.0f, 0.0f, -1.0f);
    int opposite[SlotCount] = {4, 5, 6, 7, 0, 1, 2, 3};

    QColor glowInner;
    QColor glowOuter;
    QColor discInner;
    QColor discOuter;
    QColor accentColor;
    QColor textColor;
    QColor checkedTextColor;
    QColor checkedFillColor;
    QColor lineColor;
    QColor lineAccentColor;
    QColor titleBoxColor;
    QColor highlightFillColor;

private:
    void calcHere();
    ZpPieMenu* deepest();
    void drawHere(QPainter& painter);
    // The slot's label anchor and the text box layout shared by the item and the back item.
    struct Layout
    {
        int h = 0;
        int w = 0;
        int tx = 0;
        int ty = 0;
        QRectF box;
    };
    Layout layoutSlot(int slot, const QString& text, int extra, const QFontMetrics& metrics);
    void drawWedge(QPainter& painter, int slot);
};
