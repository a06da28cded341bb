// Collapsible panel: the header over a gradient base, the holder and its open and close animation.
#include "ui/ZpDropPanel.h"

#include "app/ZpUtils.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

ZpDropPanel::ZpDropPanel(const QString& n, const QString& t, const QString& tip, QWidget* content, QWidget* parent)
    : QWidget(nullptr), name(n), title(t), toolTip(tip), widget(content)
{
    Q_UNUSED(parent); // the caller adds the panel to a layout, which adopts it
    setObjectName(name);
    expanded = false;
    setContentsMargins(6, 6, 6, 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setStyleSheet(QStringLiteral(" QWidget#baseWidget:pressed{ border:none;} QWidget#baseWidget {border: none; "
                                 "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, "
                                 "stop: 1 %2);};")
                      .arg(QStringLiteral("#353538"), QStringLiteral("#29292b")));

    innerLayout = new QVBoxLayout();
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    baseWidget = new QWidget(this);
    baseWidget->setObjectName(QStringLiteral("baseWidget"));

    dropButton = new QPushButton(title, baseWidget);
    QFont font = dropButton->font();
    font.setWeight(75);
    dropButton->setFont(font);
    dropButton->setObjectName(QStringLiteral("dropButton"));
    // Not a form control: the binding of the panel's owner must leave the header alone.
    dropButton->setProperty("ignoredByInterfaceHandler", true);
    dropButton->setProperty("dropdown", true);
    dropButton->setProperty("dropdowndropped", false);
    dropButton->setLayoutDirection(Qt::LeftToRight);
    dropButton->setContentsMargins(0, 0, 0, 0);
    dropButton->setFlat(true);
    dropButton->setCursor(Qt::PointingHandCursor);
    dropButton->setToolTip(toolTip);
    connect(dropButton, &QPushButton::clicked, this, &ZpDropPanel::slotExpandButtonClicked);
    innerLayout->addWidget(dropButton);

    holder = new QWidget(baseWidget);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    holder->setMinimumHeight(0);
    holder->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(holder);
    baseWidget->setLayout(innerLayout);

    holderLayout = new ZpVBoxLayout();
    holderLayout->setMargin(0);
    holderLayout->setSpacing(0);
    if (widget)
        holderLayout->addWidget(widget);
    holder->setLayout(holderLayout);

    outerLayout = new QVBoxLayout();
    outerLayout->addWidget(baseWidget);
    outerLayout->setMargin(0);
    outerLayout->setSpacing(0);
    setLayout(outerLayout);
}

int ZpDropPanel::openHeight() const
{
    if (!widget)
        return 0;
    const int base = widget->baseSize().height();
    if (base > 0)
        return base;
    // No shipped form sets a base size: opening to 0 would show nothing of the content.
    return qMax(0, widget->sizeHint().height());
}

void ZpDropPanel::animateHolder(int from, int to)
{
    auto* animation = new QPropertyAnimation(holder, "minimumHeight");
    animation->setDuration(70);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZpDropPanel::setDropped(bool dropped)
{
    dropButton->setProperty("dropdowndropped", dropped);
    // Style-sheet rules on the property take effect only after the header is polished again.
    dropButton->style()->unpolish(dropButton);
    dropButton->style()->polish(dropButton);
}

void ZpDropPanel::expand()
{
    animateHolder(0, openHeight());
    setDropped(true);
    expanded = true;
    updateGeometry();
    adjustSize();
    if (layout())
        layout()->update();
}

void ZpDropPanel::contract()
{
    animateHolder(openHeight(), 0);
    setDropped(false);
    expanded = false;
    updateGeometry();
}

void ZpDropPanel::setWidget(QWidget* w)
{
    // The content shown already stays: clearing the holder would delete it.
    if (w && w == widget)
        return;
    widget = w;
    clearLayout(holderLayout, true);
    if (w)
        holderLayout->addWidget(w);
}

void ZpDropPanel::slotExpandButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    if (expanded)
        contract();
    else
        expand();
    emit signalExpandDropPanel(name, expanded);
}
