// The key and mouse overlay.
#include "app/ZpHelperWidget.h"

#include "framework/ZpImageFiles.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>

namespace {

QLabel* buttonLabel(const QPixmap& image, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(image);
    label->setMargin(0);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    label->setStyleSheet(QStringLiteral("background-color: transparent; margin: 0; padding: 0; border: none"));
    return label;
}

QFont keyFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(15);
    font.setWeight(75);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

} // namespace

// Builds one row: the mouse picture at the left, with three button pictures laid out inside it,
// then a column with the current key above four history rows. The widget starts hidden, and the
// update methods ignore input while it is, so it has to be shown before it records anything.
ZpHelperWidget::ZpHelperWidget(ZpInterface* ui, QWidget* parent) : QWidget(parent), interface(ui)
{
    hide();
    background = zpReadPixmap(QStringLiteral("icons/helper/bg.png"));
    left = zpReadPixmap(QStringLiteral("icons/helper/left.png"));
    middle = zpReadPixmap(QStringLiteral("icons/helper/middle.png"));
    right = zpReadPixmap(QStringLiteral("icons/helper/right.png"));
    leftHover = zpReadPixmap(QStringLiteral("icons/helper/left_hover.png"));
    middleHover = zpReadPixmap(QStringLiteral("icons/helper/middle_hover.png"));
    rightHover = zpReadPixmap(QStringLiteral("icons/helper/right_hover.png"));

    setMouseTracking(false);
    // A child widget that stays on top of its siblings; not a window of its own.
    setWindowFlags(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(500, 100);
    setStyleSheet(QStringLiteral("margin: 0; padding: 0; background-color: transparent;"));
    hide();

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->setContentsMargins(0, 0, 0, 0);

    mouseLabel = new QLabel(this);
    mouseLabel->setPixmap(background);
    mouseLabel->setMargin(0);
    mouseLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mouseLabel->setFixedHeight(100);
    mouseLabel->setFixedWidth(65);
    mouseLabel->setStyleSheet(QStringLiteral("background-color: transparent; margin: 0; padding: 0; border: none; "
                                             "width: 65px; height: 100px;"));
    auto* mouseColumn = new QVBoxLayout(mouseLabel);
    mouseColumn->setSpacing(0);
    mouseColumn->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Children of mouseLabel, so they are drawn over its background picture. updateMouse later
    // swaps only their pixmaps.
    leftLabel = buttonLabel(left, mouseLabel);
    middleLabel = buttonLabel(middle, mouseLabel);
    rightLabel = buttonLabel(right, mouseLabel);
    buttons->addWidget(leftLabel);
    buttons->addWidget(middleLabel);
    buttons->addWidget(rightLabel);
    buttons->addStretch();
    mouseColumn->addLayout(buttons);
    mouseColumn->addStretch();

    auto* keys = new QVBoxLayout();
    currentKeyLabel = new QLabel(this);
    currentKeyLabel->setFont(keyFont(currentKeyLabel->font()));
    currentKeyLabel->setStyleSheet(
        QStringLiteral("color : #fbae51; background-color : rgba(25, 25, 25, 0.7); padding: 4px;"));
    keys->addWidget(currentKeyLabel);
    // Text and background opacity of each history row, newest first, so older keys look fainter:
    // the first row has 0.65 on 0.5, the last 0.35 on 0.2.
    const double fades[4][2] = {{0.65, 0.5}, {0.55, 0.4}, {0.45, 0.3}, {0.35, 0.2}};
    for (const auto& fade : fades) {
        auto* label = new QLabel(this);
        label->setFont(keyFont(label->font()));
        label->setStyleSheet(QStringLiteral("color : rgba(255, 255, 255, %1); background-color : rgba(20, 20, 20, %2); "
                                            "padding: 4px;")
                                 .arg(fade[0], 0, 'g')
                                 .arg(fade[1], 0, 'g'));
        keys->addWidget(label);
        // The order matters: shiftLabels treats the first label as the newest entry and the last
        // as the oldest.
        historyLabels.append(label);
    }
    keys->addStretch();

    top->addWidget(mouseLabel);
    top->addLayout(keys);
    top->addStretch();
    setLayout(top);
    update();
}

// Shows a pressed key together with its modifiers and passes it on to the history. Auto-repeat
// events are dropped, so holding a key down counts as one press.
void ZpHelperWidget::updateKeys(QKeyEvent* event, bool pressed)
{
    if (isHidden() || !event || event->isAutoRepeat())
        return;
    // Any key release empties the current key display, even if other keys are still down; the
    // history rows stay.
    if (!pressed) {
        currentKeyText.clear();
        currentKeyLabel->clear();
        return;
    }
    const int key = event->key();
    const int modifiers = int(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                     | Qt::MetaModifier));
    // When the key is itself a modifier, the text is made from the modifier flags alone, as the
    // key code would name the same modifier a second time.
    const bool modifierKey = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt;
    QString text = modifierKey ? QKeySequence(modifiers).toString(QKeySequence::PortableText)
                               : QKeySequence(key | modifiers).toString(QKeySequence::PortableText);
    if (text.endsWith(QLatin1Char('+')))
        text.chop(1);
    currentKeyText = text;
    currentKeyLabel->setText(text);
    // A modifier on its own is shown but not recorded, so pressing Ctrl and then S adds just
    // "Ctrl+S" to the history.
    if (!modifierKey)
        shiftLabels();
}

// Takes a finished sequence instead of a key event and records it at once. The text stays until
// the next key press, release or sequence replaces or clears it.
void ZpHelperWidget::updateKeys(const QKeySequence& sequence)
{
    if (isHidden())
        return;
    currentKeyText = sequence.toString(QKeySequence::PortableText);
    currentKeyLabel->setText(currentKeyText);
    shiftLabels();
}

void ZpHelperWidget::updateMouse(QMouseEvent* event)
{
    if (isHidden() || !event)
        return;
    // These are the buttons still down after the event, so on a release the released button is
    // already absent and gets its normal picture back.
    const Qt::MouseButtons held = event->buttons();
    leftLabel->setPixmap(held & Qt::LeftButton ? leftHover : left);
    middleLabel->setPixmap(held & Qt::MiddleButton ? middleHover : middle);
    rightLabel->setPixmap(held & Qt::RightButton ? rightHover : right);
    update();
}

// Empties the history rows only; the current key and its text remain. With the first row empty,
// the same key can be recorded again.
void ZpHelperWidget::clear()
{
    for (QLabel* label : historyLabels)
        label->clear();
}

// Pushes the current key onto the history. With rows B, A and two empty ones, a new C gives C, B,
// A and one empty row.
void ZpHelperWidget::shiftLabels()
{
    // A key equal to the newest row is not added again, so repeated presses of one key fill a
    // single row.
    if (isHidden() || currentKeyText.isEmpty() || currentKeyText == historyLabels.first()->text())
        return;
    // Runs from the oldest row upwards so that each text is copied before it is overwritten; the
    // oldest text drops out. Going the other way would fill all rows with the first one's text.
    for (int i = historyLabels.size() - 1; i > 0; --i)
        historyLabels[i]->setText(historyLabels[i - 1]->text());
    historyLabels.first()->setText(currentKeyText);
}
